// A plain full-window image view: the picture fitted on black; a click closes it.
#pragma once

#include <QLabel>
#include <QPixmap>

class ImagePreviewView : public QLabel {
    Q_OBJECT
public:
    explicit ImagePreviewView(const QString &path, QWidget *parent = nullptr);
    bool hasImage() const { return !m_pixmap.isNull(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fit();
    QPixmap m_pixmap;
};
