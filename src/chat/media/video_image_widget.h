// A video's thumbnail as a widget: the stored one, else one made on this machine (handed to
// `onThumb`), with the play mark and the duration.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class VideoImageWidget : public QWidget {
    Q_OBJECT
public:
    VideoImageWidget(QString file, QString thumbFile, std::optional<qint64> time,
        std::function<void(QString)> onThumb, std::function<void()> onError = {},
        bool sending = false, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void generate();

    QString m_file;
    QString m_path;
    std::optional<qint64> m_time;
    std::function<void(QString)> m_onThumb;
    std::function<void()> m_onError;
    bool m_sending;
    QTimer m_tick;
    int m_ms = 0;
};
