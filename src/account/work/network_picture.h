// A picture from an http(s) address through the shared image cache: at a fixed size, or at a
// fixed width with the picture's own proportions. While it is missing or after it failed it
// shows the fallback asset, or nothing (no height in the fixed-width form).
#pragma once

#include <QImage>
#include <QWidget>

class NetworkPicture : public QWidget {
    Q_OBJECT
public:
    enum class Fit { fixedSize, fixedWidth };

    NetworkPicture(const QString &url, QSize box, Fit fit, const QString &fallbackAsset = {},
        QWidget *parent = nullptr);

    bool isLoaded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    QString m_url;
    QSize m_box;
    Fit m_fit;
    QString m_fallback;
    QImage m_image;
};
