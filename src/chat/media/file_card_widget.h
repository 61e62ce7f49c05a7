// The file card as a widget (the forwarding preview shows it alone).
#pragma once

#include "chat/media/media_painters.h"

#include <QWidget>

#include <functional>

class FileCardWidget : public QWidget {
    Q_OBJECT
public:
    FileCardWidget(MediaPaint::FileCardLook look, std::function<void()> onTap = {}, int width = 250,
        QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    MediaPaint::FileCardLook m_look;
    std::function<void()> m_onTap;
    int m_width;
};
