// A bundled image at a fixed size, drawn from its SVG at the screen's resolution.
#pragma once

#include <QWidget>

class AssetImage : public QWidget {
    Q_OBJECT
public:
    AssetImage(const QString &assetPath, QSizeF size, QWidget *parent = nullptr);

    QString assetPath() const { return m_path; }
    void setAssetPath(const QString &assetPath);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_path;
    QSizeF m_size;
};
