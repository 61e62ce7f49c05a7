/*
 * Collects a text with either images or one video and publishes them as a moment. The choosers and
 * remove buttons change m_images and m_video, and rebuildMedia then redraws the tiles and the
 * video row from those two. submit uploads the media first, since the moment's form carries the
 * remote file names the uploads return, and pops the page once the publish request has succeeded.
 * The choosers and submit are coroutines during which the page may be destroyed, so they check a
 * QPointer before touching it again after a wait. m_publishing keeps a second submit from starting
 * while one runs.
 */
#include "moments/publish/moment_publish_page.h"

#include "chat/files/file_action.h"
#include "foundation/api/chat_api.h"
#include "foundation/api/moment_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/ui.h"
#include "moments/publish/moment_mention_sheet.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_font.h"
#include "shell/components/tap_area.h"
#include "shell/page_frame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// A chosen image, cropped to fill its square, with rounded corners.
class ImageTile : public QWidget {
public:
    // Loads the picture once here, so painting does not read the file again. The close button is a
    // child of the tile and calls onClose; the tile does not remove itself.
    ImageTile(const QString &path, std::function<void()> onClose, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_image(path)
    {
        setObjectName(QStringLiteral("momentPublishImage"));
        setProperty("path", path);
        setFixedSize(MomentPublishPage::kTileSize, MomentPublishPage::kTileSize);
        auto *close = new QPushButton(QStringLiteral("✕"), this);
        close->setObjectName(QStringLiteral("momentPublishImageClose"));
        close->setCursor(Qt::PointingHandCursor);
        close->setFixedSize(34, 34);
        // A radius of 17 on a button of 34 makes it a circle.
        close->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0,0,0,140); color: "
                                            "white; border: none; border-radius: 17px; }"));
        // width() is already the tile size because setFixedSize ran above; the button sits 4
        // pixels in from the top and right edges.
        close->move(width() - 4 - 34, 4);
        connect(close, &QPushButton::clicked, this, std::move(onClose));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 8, 8);
        p.setClipPath(clip);
        p.fillRect(rect(), QColor(0xEE, 0xEE, 0xEE));
        // A file that could not be loaded as a picture still shows as a grey square, with its
        // close button in place.
        if (m_image.isNull())
            return;
        // Scales until the shorter side fills the tile, then centres the rest outside the clip. On
        // a tile of 100, a 400 x 200 picture becomes 200 x 100 and is drawn at x = -50, losing 50
        // on both sides.
        const QPixmap scaled
            = m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
    }

private:
    QPixmap m_image;
};

// The white square with a grey plus that adds images.
class AddTile : public TapArea {
public:
    AddTile(std::function<void()> onTap, QWidget *parent = nullptr)
        : TapArea(std::move(onTap), parent)
    {
        setObjectName(QStringLiteral("momentPublishAddTile"));
        setFixedSize(MomentPublishPage::kTileSize, MomentPublishPage::kTileSize);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
        p.setBrush(Qt::white);
        // The half pixel inset centres the 1 pixel pen on the outermost pixels, so the border is
        // neither blurred nor cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(QPen(QColor(0xAA, 0xAA, 0xAA), 4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(rect()).center();
        p.drawLine(c - QPointF(30, 0), c + QPointF(30, 0));
        p.drawLine(c - QPointF(0, 30), c + QPointF(0, 30));
    }
};

// The box takes ownership of the child through its layout but has no parent itself, so the caller
// has to add it to a layout.
QWidget *whiteBox(QWidget *child, const QMargins &margins)
{
    auto *box = new QWidget;
    PageFrame::paintBackground(box, Qt::white);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(margins);
    l->addWidget(child);
    return box;
}

Form uploadFields()
{
    return { { QStringLiteral("name"), QStringLiteral("file") } };
}

// A request can succeed and still carry the status "error" in its answer; both have to be fine. An
// answer without a status passes.
bool answeredOk(const ResponseMap &res)
{
    return res.isSuccess()
        && res.value(QStringLiteral("status")).toString() != QLatin1String("error");
}

// An empty result is the sign of failure for the callers: it covers an answer without a data map
// as well as a missing or blank file.
QString remoteFileOf(const ResponseMap &res)
{
    const auto data = apiStringKeyedMap(res.data());
    return data ? apiText(data->value(QStringLiteral("file"))).trimmed() : QString();
}
} // namespace

MomentPublishPage::MomentPublishPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MomentPublishPage"));
    setWindowTitle(lg(QStringLiteral("Publish moment")));

    m_trailing = new QPushButton(lg(QStringLiteral("Publish")));
    m_trailing->setObjectName(QStringLiteral("momentPublishSubmit"));
    m_trailing->setFlat(true);
    m_trailing->setCursor(Qt::PointingHandCursor);
    m_trailing->setFont(QuilFont::make(16, QFont::DemiBold));
    m_trailing->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                                  .arg(AppTheme::current().primary.name()));
    connect(m_trailing, &QPushButton::clicked, this,
        [this] { detached(submit(), "moments", "publish"); });
    const PageFrame frame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .trailing(m_trailing)
            .scroll());
    QVBoxLayout *list = frame.list;
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(12);

    InputField::Options fieldOptions;
    fieldOptions.maxLines = 12;
    fieldOptions.minLines = 8;
    fieldOptions.keyboardType = InputField::KeyboardType::multiline;
    fieldOptions.showClear = false;
    m_field = new InputField(lg(QStringLiteral("What's on your mind")), fieldOptions);
    m_field->setObjectName(QStringLiteral("momentPublishText"));
    list->addWidget(whiteBox(m_field, QMargins(12, 8, 12, 8)));

    auto *mention = new QPushButton(QStringLiteral("@  ") + lg(QStringLiteral("Mention friends")));
    mention->setObjectName(QStringLiteral("momentPublishMention"));
    mention->setFlat(true);
    mention->setCursor(Qt::PointingHandCursor);
    mention->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }")
            .arg(AppTheme::current().primary.name()));
    connect(mention, &QPushButton::clicked, this,
        [this] { detached(openMentionPicker(), "moments", "mention"); });
    auto *video = new QPushButton(QStringLiteral("🎥  ") + lg(QStringLiteral("Add video")));
    video->setObjectName(QStringLiteral("momentPublishAddVideo"));
    video->setCursor(Qt::PointingHandCursor);
    video->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; "
                                        "border-radius: 6px; padding: 6px 14px; }")
                             .arg(AppTheme::current().primary.name()));
    connect(video, &QPushButton::clicked, this,
        [this] { detached(pickVideo(), "moments", "pick video"); });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mention);
    buttons->addStretch();
    buttons->addWidget(video);
    list->addLayout(buttons);

    auto *videoRow = new QWidget;
    auto *videoLine = new QHBoxLayout(videoRow);
    videoLine->setContentsMargins(0, 0, 0, 0);
    videoLine->addWidget(new QLabel(QStringLiteral("🎞")));
    m_videoName = new QLabel;
    m_videoName->setObjectName(QStringLiteral("momentPublishVideoName"));
    m_videoName->setTextFormat(Qt::PlainText);
    videoLine->addWidget(m_videoName, 1);
    auto *videoClose = new QPushButton(QStringLiteral("✕"));
    videoClose->setObjectName(QStringLiteral("momentPublishVideoClose"));
    videoClose->setFlat(true);
    connect(videoClose, &QPushButton::clicked, this, &MomentPublishPage::removeVideo);
    videoLine->addWidget(videoClose);
    // The video row is built once and then shown or hidden, unlike the image tiles, which are made
    // anew at each rebuild.
    m_videoTile = whiteBox(videoRow, QMargins(12, 10, 12, 10));
    m_videoTile->setObjectName(QStringLiteral("momentPublishVideoTile"));
    list->addWidget(m_videoTile);

    m_tiles = new QWidget;
    m_grid = new QGridLayout(m_tiles);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kTileGap);
    m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    list->addWidget(m_tiles);
    list->addStretch();
    // Needs the grid, the tile holder and the video widgets made above, so it has to stay at the
    // end.
    rebuildMedia();
}

TextController *MomentPublishPage::textController() const
{
    return m_field->controller();
}

// Images and a video exclude each other, so the add tile goes away when a video is set as well as
// when the images are full.
bool MomentPublishPage::showsAddTile() const
{
    return m_images.size() < kMaxImages && m_video.isEmpty();
}

QString MomentPublishPage::trailingText() const
{
    return m_trailing->text();
}

QString MomentPublishPage::fileNameOf(const QString &path)
{
    // Both separators count, whichever comes last: "a/b\c.mp4" gives "c.mp4". With no separator
    // both searches give -1 and the whole path is returned.
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

void MomentPublishPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The same sum as in rebuildMedia. If the two differed, the comparison below could ask for a
    // rebuild at every resize.
    const int columns = qMax(1, (width() - 32 + kTileGap) / (kTileSize + kTileGap));
    if (columns != m_columns)
        rebuildMedia();
}

void MomentPublishPage::rebuildMedia()
{
    // The 32 is the list's left and right margins. One gap is added because n tiles need only n -
    // 1 gaps: with a tile of 100 and a gap of 8, a width of 400 gives 376 / 108 = 3 columns. A
    // page narrower than one tile still gets one column, which also keeps the division below from
    // dividing by zero.
    m_columns = qMax(1, (width() - 32 + kTileGap) / (kTileSize + kTileGap));
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<QWidget *> tiles;
    for (const QString &path : std::as_const(m_images))
        tiles << new ImageTile(path, [this, path] { removeImage(path); });
    if (showsAddTile())
        tiles << new AddTile([this] { detached(chooseImages(), "moments", "choose images"); });
    // Fills row by row in the order chosen: with 3 columns, tile 4 lands in row 1, column 1, and
    // the add tile comes last.
    for (int i = 0; i < tiles.size(); ++i)
        m_grid->addWidget(tiles.at(i), i / m_columns, i % m_columns);
    m_tiles->setVisible(!tiles.isEmpty());

    m_videoTile->setVisible(!m_video.isEmpty());
    const QString name = fileNameOf(m_video);
    // Leaves 140 pixels of the page width for what surrounds the name, but grants it at least 120:
    // a page 400 wide gives 260. The tooltip below holds the full name.
    m_videoName->setText(
        m_videoName->fontMetrics().elidedText(name, Qt::ElideRight, qMax(120, width() - 140)));
    m_videoName->setToolTip(name);
}

QCoro::Task<> MomentPublishPage::chooseImages()
{
    if (!m_video.isEmpty()) {
        UI::toast(lg(QStringLiteral("Remove video before adding images")));
        co_return;
    }
    if (m_images.size() >= kMaxImages) {
        UI::toast(lg(QStringLiteral("At most 9 images")));
        co_return;
    }
    QPointer<MomentPublishPage> self(this);
    // Asks for no more than still fits: with two images chosen, the count is kMaxImages - 2.
    const QVariantMap options { { QStringLiteral("count"), kMaxImages - int(m_images.size()) },
        { QStringLiteral("sourceType"), QStringList { "album", "camera" } } };
    const QStringList paths = co_await FileAction::chooseImage(options);
    if (!self || paths.isEmpty())
        co_return;
    for (const QString &p : paths) {
        // The limit is checked again for each path, as the chooser may return more than asked or
        // the list may have grown during the wait. Surplus paths are dropped.
        if (m_images.size() >= kMaxImages)
            break;
        m_images.append(p);
    }
    rebuildMedia();
}

QCoro::Task<> MomentPublishPage::pickVideo()
{
    if (!m_images.isEmpty()) {
        UI::toast(lg(QStringLiteral("Remove images before adding video")));
        co_return;
    }
    QPointer<MomentPublishPage> self(this);
    const QVariantMap options { { QStringLiteral("type"), QStringLiteral("video") },
        { QStringLiteral("count"), 1 } };
    const QStringList paths = co_await FileAction::chooseFile(options);
    // An empty answer leaves the present video as it is.
    if (!self || paths.isEmpty())
        co_return;
    // A video picked earlier is replaced, as there is room for just one.
    m_video = paths.first();
    rebuildMedia();
}

void MomentPublishPage::removeImage(const QString &path)
{
    m_images.removeOne(path);
    rebuildMedia();
}

void MomentPublishPage::removeVideo()
{
    // An empty path is what stands for no video; the rebuild then hides the row and brings the add
    // tile back.
    m_video.clear();
    rebuildMedia();
}

QCoro::Task<> MomentPublishPage::openMentionPicker()
{
    co_await showMomentMentionPicker(this, m_field);
}

// Changes the flag that submit tests together with the button's caption, so the two cannot drift
// apart. The button stays enabled, and the flag alone turns further taps away.
void MomentPublishPage::setPublishing(bool publishing)
{
    m_publishing = publishing;
    m_trailing->setText(
        lg(publishing ? QStringLiteral("Publishing...") : QStringLiteral("Publish")));
}

// Uploads one after another, so the remote names come back in the order of the tiles. The first
// file without a remote name throws and ends the publishing; with no images it returns an empty
// list and sends nothing.
QCoro::Task<QStringList> MomentPublishPage::uploadImages()
{
    // A copy, so that removing a tile during an upload does not disturb the loop, and so that no
    // member is read after a wait.
    const QStringList chosen = m_images;
    QStringList remote;
    for (const QString &path : chosen) {
        Form fields = uploadFields();
        const ResponseMap res = co_await ChatApi::uploadChatFile(path, {}, std::move(fields));
        const QString file = remoteFileOf(res);
        // A moment never goes out without media the user chose.
        if (file.isEmpty())
            throw RequestError(lg(QStringLiteral("Publish failed")));
        remote.append(file);
    }
    co_return remote;
}

QCoro::Task<> MomentPublishPage::submit()
{
    // Read before any wait, so what is published is the text at the time of the tap. Text of
    // blanks alone counts as empty.
    const QString text = m_field->controller()->text().trimmed();
    if (text.isEmpty() && m_images.isEmpty() && m_video.isEmpty()) {
        UI::toast(lg(QStringLiteral("Enter moment text or add media")));
        co_return;
    }
    if (m_publishing)
        co_return;
    QPointer<MomentPublishPage> self(this);
    setPublishing(true);
    bool published = false;
    try {
        UI::showLoading(lg(QStringLiteral("Publishing...")));
        // Copied before the first wait, like the image list inside uploadImages. From here to the
        // check of self below the coroutine works on locals, so it can finish the request even if
        // the page is gone.
        const QString video = m_video;
        const QStringList images = co_await uploadImages();
        QString remoteVideo;
        if (!video.isEmpty()) {
            Form fields = uploadFields();
            const ResponseMap res = co_await ChatApi::uploadChatFile(video, {}, std::move(fields));
            remoteVideo = remoteFileOf(res);
            // The same rule as for images: a video that was chosen but did not upload stops the
            // moment.
            if (remoteVideo.isEmpty())
                throw RequestError(lg(QStringLiteral("Publish failed")));
        }
        // The images travel as one JSON text in the form: two files give ["a.png","b.png"], and
        // none gives [].
        const QString imagesJson = QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(images)).toJson(QJsonDocument::Compact));
        Form moment { { QStringLiteral("content"), text }, { QStringLiteral("images"), imagesJson },
            { QStringLiteral("video"), remoteVideo } };
        const ResponseMap res = co_await MomentApi::publishMoment(std::move(moment));
        if (!answeredOk(res))
            throw RequestError(lg(QStringLiteral("Publish failed")));
        UI::hideLoading();
        UI::toast(lg(QStringLiteral("Published")));
        // Set as the last step, so a throw anywhere above leaves it false.
        published = true;
    } catch (...) {
        // Every exception from the uploads or the request ends in this one message; the text
        // carried by the exception is not shown.
        UI::toast(lg(QStringLiteral("Publish failed")));
    }
    // Runs after success and failure alike; otherwise the flag would stay set and block the next
    // try.
    if (self)
        setPublishing(false);
    // On the failure path this is what takes the loading display down, and it does not depend on
    // the page still existing.
    UI::hideLoading();
    // After a failure the page stays open with its text and media, ready for another try. Leaving
    // also needs a navigator, which may not be there.
    if (published && self) {
        if (MyNavigator *nav = MyNavigator::of(self))
            nav->pop(true);
    }
}
