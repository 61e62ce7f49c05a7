// Composing a new moment: a text with mentions, and up to 9 images or one video, uploaded one
// after another before the moment is posted. Closes with true after a successful publish.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

class InputField;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class TextController;

class MomentPublishPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 9;
    static constexpr int kTileSize = 180;
    static constexpr int kTileGap = 12;

    explicit MomentPublishPage(QWidget *parent = nullptr);

    TextController *textController() const;
    InputField *textField() const { return m_field; }
    const QStringList &imagePaths() const { return m_images; }
    const QString &videoPath() const { return m_video; }
    bool isPublishing() const { return m_publishing; }
    // The add tile shows: fewer than 9 images and no video.
    bool showsAddTile() const;
    QString trailingText() const;

    QCoro::Task<> chooseImages();
    QCoro::Task<> pickVideo();
    // Removes the first entry equal to `path`.
    void removeImage(const QString &path);
    void removeVideo();
    QCoro::Task<> submit();
    QCoro::Task<> openMentionPicker();

    // The part of a path after its last "/" or "\".
    static QString fileNameOf(const QString &path);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QCoro::Task<QStringList> uploadImages();
    void rebuildMedia();
    void setPublishing(bool publishing);

    InputField *m_field = nullptr;
    QPushButton *m_trailing = nullptr;
    QWidget *m_videoTile = nullptr;
    QLabel *m_videoName = nullptr;
    QWidget *m_tiles = nullptr;
    QGridLayout *m_grid = nullptr;
    QStringList m_images;
    QString m_video;
    bool m_publishing = false;
    int m_columns = 0;
};
