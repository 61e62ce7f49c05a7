/*
 * Builds the desktop header: product name and connection status on the left, search and "Clear
 * pages" in the middle, user name and avatar menu on the right, then the window buttons. Its empty
 * areas move the window. Global state and language changes arrive as signals that refresh the
 * labels, the pill and the menu entries. Popups come from the replaceable factories in pages(),
 * which are looked up at the moment of the click. The maximised state goes through the controller
 * to the button strip.
 */
#include "shell/pc_page_header.h"

#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/placeholder_page.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "shell/app_window_listener.h"
#include "shell/components/asset_image.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// Font sizes that would fall below 10 px as design units are taken as logical pixels.
constexpr qreal kSearchHintFontPx = 14;
constexpr qreal kMenuFontPx = 16;

// A row with no margins and no spacing.
QHBoxLayout *bareRow(QWidget *w)
{
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

// A label of `source` in the current language, kept so as the language changes.
QLabel *languageLabel(
    const QString &source, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The closure keeps the untranslated source, so each language change translates from the
    // source and not from the text on show.
    AppNotifier::follow(label, [label, source] { label->setText(lg(source)); });
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

WindowManager &windowManager()
{
    return AppWindowListener::getInstance().windowManager();
}

// A plain page that names itself, in a popup it can close.
QWidget *popupPlaceholder(const QString &pageName, QWidget *top = nullptr)
{
    auto *box = new QWidget;
    box->setObjectName(pageName + QStringLiteral("Popup"));
    QVBoxLayout *column = PageFrame::bareColumn(box);
    auto *bar = new QWidget(box);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    barRow->addStretch(1);
    auto *closeText = new QLabel(lg(QStringLiteral("Cancel")), bar);
    closeText->setFont(QuilFont::make(14));
    QPalette pal = closeText->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF448AFF));
    closeText->setPalette(pal);
    // The button sits inside the box it closes, so the captured pointer cannot outlive the box
    // while a click is possible.
    auto *close = new QuilButtonWidget(
        closeText, [box] { UI::closePopup(box); }, bar);
    close->setObjectName(QStringLiteral("popupClose"));
    barRow->addWidget(close);
    column->addWidget(bar);
    // An optional widget between the close bar and the page; the contact picker puts its "Create a
    // group chat directly" cell here.
    if (top)
        column->addWidget(top);
    column->addWidget(new PlaceholderPage(pageName, QString(), {}, box), 1);
    return box;
}

// The default factories. Each call of a page factory builds a new widget. The contact page here
// ignores its callback, so a group can be started only from the header cell, with no contacts
// chosen.
PcPageHeader::Pages placeholderPages()
{
    PcPageHeader::Pages p;
    p.searchPage = [] { return popupPlaceholder(QStringLiteral("SearchPage")); };
    p.searchUserPage = [] { return popupPlaceholder(QStringLiteral("SearchUserPage")); };
    p.contactSelectPage = [](QWidget *headerCell, std::function<void(QVariantList)>) {
        return popupPlaceholder(QStringLiteral("ContactSelectPage"), headerCell);
    };
    p.createGroup = [](QVariantList contacts) -> QCoro::Task<> {
        qInfo().noquote() << "[header] group creation is not available yet;" << contacts.size()
                          << "contacts chosen";
        co_return;
    };
    return p;
}

// Three white dots that grow and shrink in turn, one cycle per 1400 ms; still while hidden.
class ThreeBounce : public QWidget {
public:
    // Read once per instance in the constructor; changing it affects only loaders made afterwards.
    static inline int cycleMs = 1400;

    explicit ThreeBounce(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("statusLoader"));
        setFixedSize(ri(32) + 4, ri(32));
        m_anim.setStartValue(0.0);
        m_anim.setEndValue(1.0);
        m_anim.setDuration(cycleMs);
        // Loops without end, so hideEvent() has to stop it, or it would go on asking for repaints
        // nobody sees.
        m_anim.setLoopCount(-1);
        connect(&m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    bool isRunning() const { return m_anim.state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent *) override { m_anim.start(); }
    void hideEvent(QHideEvent *) override { m_anim.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const qreal t = m_anim.currentValue().toReal();
        const qreal d = height() * 0.42; // the full dot
        // What the three dots leave of the width, split in two. The first and the last dot, at
        // full size, therefore touch the left and right edges.
        const qreal gap = (width() - 3 * d) / 2;
        for (int i = 0; i < 3; ++i) {
            // Each dot runs 0.16 of a cycle behind the one before it. Subtracting the floor wraps
            // negative values: at t = 0 the second dot has -0.16, which becomes 0.84.
            qreal phase = t - i * 0.16;
            phase -= std::floor(phase);
            // Grows during the first 0.4 of the cycle, shrinks until 0.8 and rests after that. At
            // t = 0.5 the first dot has phase 0.5 and scale 0.75, the second has phase 0.34 and
            // scale 0.85.
            const qreal scale = phase < 0.4 ? phase / 0.4 : phase < 0.8 ? (0.8 - phase) / 0.4 : 0;
            // A resting dot keeps a quarter of its diameter and does not vanish; scale 0.75 gives
            // 0.8125 of the full size.
            const qreal s = d * (0.25 + 0.75 * scale);
            const QPointF c(d / 2 + i * (d + gap), height() / 2.0);
            p.drawEllipse(c, s / 2, s / 2);
        }
    }

private:
    QVariantAnimation m_anim;
};

} // namespace

// The connection status in a pill of the primary colour; follows Global::appStatus.
class PcPageHeader::StatusPill : public QWidget {
public:
    explicit StatusPill(QWidget *parent)
        : QWidget(parent)
        , m_text(new QLabel(this))
        , m_loader(new ThreeBounce(this))
    {
        setObjectName(QStringLiteral("statusPill"));
        // The pill hugs its text: it shrinks back when "Refreshing" becomes "Online".
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(ri(16), 1, ri(16), 1);
        row->setSpacing(3);
        m_text->setObjectName(QStringLiteral("statusText"));
        m_text->setFont(QuilFont::fromStyle(AppTheme::current().labelSmall));
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::WindowText, AppTheme::current().labelSmall.color);
        m_text->setPalette(pal);
        row->addWidget(m_text, 0, Qt::AlignVCenter);
        row->addWidget(m_loader, 0, Qt::AlignVCenter);
        // The pill is the receiver, so Qt drops the connection when it is destroyed, although the
        // status object lives on. The call below fills in the state that already holds.
        connect(&Global::appStatus(), &NotifierBase::changed, this, &StatusPill::refresh);
        refresh();
    }

    // Runs on a status change and on a language change alike, so it derives everything anew from
    // the current status. The text and the loader's visibility must be set before the size is
    // worked out, because both decide the width.
    void refresh()
    {
        const AppStatus s = Global::appStatus().value();
        m_text->setText(appStatusTitle(s));
        m_busy = appStatusBusy(s);
        // Showing or hiding the loader also starts or stops its animation.
        m_loader->setVisible(m_busy);
        // A store that fails is a problem to see, not a state to wait out.
        m_failed = s == AppStatus::storeFailed;
        // A longer text than the layout gave room for (the failure's) asks for more.
        updateGeometry();
        adjustSize();
        update();
    }
    QString text() const { return m_text->text(); }
    bool busy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_failed ? QColor(0xFFE5'4D42u) : AppTheme::current().primary);
        // Capped at half the height, which gives half-round ends: a pill 18 pixels high gets a
        // radius of at most 9.
        const qreal radius = qMin(r(40), height() / 2.0);
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    QLabel *m_text;
    ThreeBounce *m_loader;
    bool m_busy = false;
    bool m_failed = false;
};

// One set for the whole program, made on first use. It is returned by reference so that single
// factories can be replaced; a replacement takes effect at the next click, also for headers that
// already exist.
PcPageHeader::Pages &PcPageHeader::pages()
{
    static Pages p = placeholderPages();
    return p;
}

// Drops all replacements at once.
void PcPageHeader::resetPages()
{
    pages() = placeholderPages();
}

// The closure for the double click is made before this object is complete, which is fine because
// it runs only on a later mouse event.
PcPageHeader::PcPageHeader(QWidget *parent)
    : WindowDragArea([this] { toggleWindowMax(); }, parent)
    , m_controller(new PcControlBarController(this))
{
    setObjectName(QStringLiteral("pcPageHeader"));
    // The entries hold translated titles, so the whole list is made again when the language
    // changes.
    AppNotifier::follow(this, [this] { createMenuItem(); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *content = new QWidget(this);
    auto *contentRow = new QHBoxLayout(content);
    // 20 units above, 20 units plus the safe-area inset (none on the desktop) at the sides, and
    // 20 units of free space below.
    contentRow->setContentsMargins(ri(20), ri(20), ri(20), ri(20));
    contentRow->setSpacing(0);
    contentRow->addWidget(createTitle(), 0, Qt::AlignVCenter);
    // This stretch and the one after the search share the free width equally. The search is thus
    // centred between its neighbours, not in the window, when these differ in width.
    contentRow->addStretch(1);
    contentRow->addWidget(createSearch(), 0, Qt::AlignVCenter);
    contentRow->addStretch(1);
    contentRow->addWidget(createUserInfo(), 0, Qt::AlignVCenter);
    row->addWidget(content, 1);

    // Outside the padded content, so the buttons sit right in the top corner. It gets the header's
    // controller, through which it learns of toggles made by a double click on the header.
    m_controlBar = new PcControlBar(m_controller, this);
    row->addWidget(m_controlBar, 0, Qt::AlignTop);

    // Needs the name label and the avatar, which createUserInfo() has made above. The direct call
    // shows the user already known, for whom no signal will come.
    connect(&Global::userInfo(), &NotifierBase::changed, this, &PcPageHeader::userInfoChanged);
    userInfoChanged();
    // Last, because setting the flag notifies listeners and the button strip has registered its
    // own only now; it corrects the glyph if the window starts maximised.
    init();
}

PcPageHeader::~PcPageHeader() = default;

void PcPageHeader::init()
{
    m_controller->setIsMaxWindow(windowManager().isMaximized());
}

QWidget *PcPageHeader::createTitle()
{
    auto *box = new QWidget(this);
    QHBoxLayout *row = bareRow(box);
    const AppTheme &t = AppTheme::current();
    QLabel *name = languageLabel(QStringLiteral("Corvalin"), QuilFont::fromStyle(t.headlineSmall),
        t.headlineSmall.color, box);
    name->setObjectName(QStringLiteral("productName"));
    row->addWidget(name, 0, Qt::AlignVCenter);

    // The dot in the primary colour, 10 units with 10 units of margin on every side.
    auto *dot = new QWidget(box);
    dot->setFixedSize(ri(10) + 2 * ri(10), ri(10) + 2 * ri(10));
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Paints the dot from an event filter, which spares a widget class of its own. Returning true
    // ends the handling of the paint event. The filter is a child of the dot and goes with it, and
    // it reads the primary colour at each paint.
    struct DotPainter : QObject {
        using QObject::QObject;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() != QEvent::Paint)
                return false;
            auto *w = static_cast<QWidget *>(o);
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::current().primary);
            p.drawEllipse(QRectF(ri(10), ri(10), ri(10), ri(10)));
            return true;
        }
    };
    dot->installEventFilter(new DotPainter(dot));
    row->addWidget(dot, 0, Qt::AlignVCenter);

    m_status = new StatusPill(box);
    // The status texts are looked up as they are shown.
    connect(&AppNotifier::instance(), &AppNotifier::changed, m_status, &StatusPill::refresh);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    return box;
}

QWidget *PcPageHeader::createSearch()
{
    auto *group = new QWidget(this);
    QHBoxLayout *row = bareRow(group);

    // The white field with fully rounded ends; a click opens the global search.
    auto *field = new QWidget;
    field->setObjectName(QStringLiteral("headerSearchField"));
    QHBoxLayout *fieldRow = bareRow(field);
    fieldRow->addStretch(1);
    fieldRow->addWidget(
        new AssetImage(QStringLiteral("assets/images/search.png"), QSizeF(r(36), r(36)), field));
    fieldRow->addSpacing(ri(30));
    QLabel *hint = languageLabel(QStringLiteral("Search"), QuilFont::make(kSearchHintFontPx),
        QColor::fromRgba(kSearchHintColor), field);
    hint->setObjectName(QStringLiteral("headerSearchHint"));
    // Clicks on the text fall through to the field and so reach the button.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    fieldRow->addWidget(hint);
    fieldRow->addStretch(1);
    // The page is made anew for each click.
    auto *search = new QuilButtonWidget(
        field, [] { UI::fullScreenPopup(pages().searchPage()); }, group);
    search->setFixedSize(ri(488), ri(68));
    search->setColor(QColor(Qt::white));
    search->setPressedColor(QColor(0xFFFAFAFA));
    search->setRadius(r(68));
    search->setHoverHighlight(false);
    m_search = search;
    row->addWidget(search, 0, Qt::AlignVCenter);
    row->addSpacing(ri(36));

    // "Clear pages": the right pane back to its start page.
    auto *clearColumn = new QWidget;
    auto *col = new QVBoxLayout(clearColumn);
    col->setContentsMargins(4, 0, 4, 0);
    col->setSpacing(ri(5));
    col->addWidget(new AssetImage(QStringLiteral("assets/images/clear.png"), QSizeF(r(44), r(44)),
                       clearColumn),
        0, Qt::AlignHCenter);
    const AppTheme &t = AppTheme::current();
    QLabel *label = languageLabel(QStringLiteral("Clear pages"), QuilFont::fromStyle(t.bodyMedium),
        QColor(0xFF666666), clearColumn);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(label, 0, Qt::AlignHCenter);
    m_clear = new QuilButtonWidget(
        clearColumn, [] { AppRouter::clear(); }, group);
    m_clear->setObjectName(QStringLiteral("clearPages"));
    m_clear->setRadius(6);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    return group;
}

QWidget *PcPageHeader::createUserInfo()
{
    auto *group = new QWidget(this);
    QHBoxLayout *row = bareRow(group);
    const AppTheme &t = AppTheme::current();
    m_name = new QLabel(group);
    m_name->setObjectName(QStringLiteral("headerUserName"));
    // By default QLabel guesses whether a text is rich text; a user name has to appear exactly as
    // it was entered.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(QuilFont::fromStyle(t.headlineSmall));
    QPalette pal = m_name->palette();
    pal.setColor(QPalette::WindowText, t.headlineSmall.color);
    m_name->setPalette(pal);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addSpacing(ri(20));

    m_avatar = new QuilAvatar(Global::userInfo().value(), 40);
    QuilPopMenu::Options options;
    options.position = QuilMenuPosition::bottom;
    options.menuType = QuilMenuType::vertical;
    options.fontSize = kMenuFontPx;
    options.margin = QMarginsF(0, 0, 0, r(5));
    // The menu gets its entries through this function and not as a fixed list, so it picks up the
    // list that createMenuItem() made last.
    m_userMenu = new QuilPopMenu(
        [this]() -> QCoro::Task<QuilMenuEntries> {
            // A copy: co_return of a member would move it out, emptying the next opening.
            QuilMenuEntries entries = m_menuEntries;
            co_return entries;
        },
        m_avatar, PressType::singleClick, options, group);
    m_userMenu->setObjectName(QStringLiteral("userMenu"));
    row->addWidget(m_userMenu, 0, Qt::AlignVCenter);
    return group;
}

void PcPageHeader::createMenuItem()
{
    // The title is the translation source, looked up here while the list is built.
    auto item = [](const char *title, const char *icon, std::function<void()> action) {
        auto entry
            = QuilMenuItem::make(lg(QString::fromLatin1(title)), QString(), std::move(action));
        const QString path = QString::fromLatin1(icon);
        // A factory and not a finished widget, so every call yields an image of its own. The path
        // is captured as a QString by value.
        entry->image = [path] { return new AssetImage(path, QSizeF(r(40), r(40))); };
        return entry;
    };
    m_menuEntries = {
        item("My info", "assets/images/menu_myinfo.png",
            [] { AppRouter::navigateTo(QStringLiteral("/pages/myinfo")); }),
        QuilMenuSeparator::make(),
        item("Create group chat", "assets/images/group_chat.png", [] { openGroupPicker(); }),
        item("Add friend", "assets/images/add_friend.png",
            [] { UI::fullScreenPopup(pages().searchUserPage()); }),
        QuilMenuSeparator::make(),
        item("Logout", "assets/images/menu_logout.png",
            [] {
                // The question is translated when the entry is chosen; the logout is handed over
                // as the callback of the confirmation.
                UI::confirm(lg(QStringLiteral("Are you sure to exit the current account?")),
                    [] { UserAction::logout(); });
            }),
    };
}

void PcPageHeader::openGroupPicker()
{
    // The callback has to exist before the page, because the page is built with it. All copies of
    // the callback share this one slot, which is filled once the page is there. The QPointer
    // inside turns null when the page is destroyed, so a late call does not close a dead popup.
    auto picker = std::make_shared<QPointer<QWidget>>();
    auto create = [picker](QVariantList contacts) {
        // The picker closes before the group is made.
        if (*picker)
            UI::closePopup(*picker);
        // The task is not awaited: a QCoro task starts running when it is called and goes on after
        // its handle is dropped.
        pages().createGroup(std::move(contacts));
    };
    ListCell::Options cellOptions;
    cellOptions.iconPath = QStringLiteral("assets/images/group_chat.png");
    cellOptions.iconSize = 48;
    cellOptions.bottomLineHeight = 1;
    // An empty list stands for a group without chosen contacts.
    cellOptions.onTap = [create] { create({}); };
    auto *cell = new ListCell(lg(QStringLiteral("Create a group chat directly")), cellOptions);
    cell->setObjectName(QStringLiteral("createGroupDirectly"));
    QWidget *page = pages().contactSelectPage(cell, create);
    *picker = page;
    UI::fullScreenPopup(page);
}

void PcPageHeader::toggleWindowMax()
{
    // The window's real state decides the direction. The controller then gets the requested state
    // and passes it to the button strip, whose glyph changes with it.
    WindowManager &wm = windowManager();
    if (wm.isMaximized()) {
        wm.unmaximize();
        m_controller->setIsMaxWindow(false);
    } else {
        wm.maximize();
        m_controller->setIsMaxWindow(true);
    }
}

void PcPageHeader::userInfoChanged()
{
    const QVariantMap user = Global::userInfo().value();
    // A user without a name entry gives an empty label.
    m_name->setText(user.value(QStringLiteral("name")).toString());
    m_avatar->setData(user);
}

QString PcPageHeader::statusText() const
{
    return m_status->text();
}

bool PcPageHeader::statusBusy() const
{
    return m_status->busy();
}

QString PcPageHeader::userName() const
{
    return m_name->text();
}

void PcPageHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kBackground));
    // The border is the bottom pixel row inside the header: at a height of 80 it is row 79.
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(kBorder));
}
