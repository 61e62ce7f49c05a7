/*
 * Lets the user tick contacts and appends their mentions to a text field. showMomentMentionPicker
 * makes sure that the contact list belongs to the signed-in user and is not empty, then opens the
 * sheet on a copy of it. Toggling changes the list of selected keys and rebuilds the rows from it;
 * done hands that list to MomentMention, which composes the new text. The picker suspends while
 * contacts reload, so it watches both the page and the field through QPointer.
 */
#include "moments/publish/moment_mention_sheet.h"

#include "contacts/friend_action.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "moments/publish/moment_mention_text.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_check_box.h"
#include "shell/components/quil_font.h"
#include "shell/components/tap_area.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
constexpr qreal kAvatarUnits = 88;

QVariantList readContacts()
{
    QVariantList out;
    // Entries that are not string-keyed maps are left out, so the sheet deals with maps alone.
    for (const QVariant &v : Global::contactList().value()) {
        if (const auto m = apiStringKeyedMap(v))
            out.append(*m);
    }
    return out;
}

QString viewerId()
{
    return apiFirstPresentText(Global::userInfo().value(), { "userDataId", "user_id", "id" })
        .value_or(QString());
}

// A failed update ends here, so the awaiting picker carries on with its own checks of the page and
// the list.
QCoro::Task<> reloadContacts()
{
    try {
        co_await FriendAction::updateList();
    } catch (...) {
        // The picker shows what the list holds.
    }
}
} // namespace

MomentMentionSheet::MomentMentionSheet(QVariantList contacts, InputField *field, QWidget *parent)
    : QWidget(parent)
    , m_contacts(std::move(contacts))
    , m_field(field)
{
    setObjectName(QStringLiteral("momentMentionSheet"));
    PageFrame::paintBackground(this, AppTheme::current().pageBackground);

    QVBoxLayout *column = PageFrame::bareColumn(this);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto *title = new QLabel(lg(QStringLiteral("Mention friends")));
    title->setTextFormat(Qt::PlainText);
    title->setFont(QuilFont::make(16, QFont::DemiBold));
    auto *doneButton = new QPushButton(lg(QStringLiteral("Done")));
    doneButton->setObjectName(QStringLiteral("momentMentionDone"));
    doneButton->setFlat(true);
    doneButton->setCursor(Qt::PointingHandCursor);
    connect(doneButton, &QPushButton::clicked, this, &MomentMentionSheet::done);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(doneButton);
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(16, 0, 16, 16);
    m_rows->setSpacing(8);
    scroll->setWidget(list);
    column->addWidget(scroll);
    // Comes last because it fills m_rows, which has to exist by now.
    rebuildRows();
}

QSize MomentMentionSheet::sizeHint() const
{
    const QWidget *top = window();
    const int limit = top ? int(top->height() * 0.8) : 600;
    // The 16 added to each avatar is the row's 4 + 4 margins plus the spacing of 8. If the avatar
    // comes to 44 pixels, five contacts ask for 60 + 5 * 60 = 360, unless four fifths of the
    // window height is less; the scroll area takes up the rest.
    return QSize(420, qMin(limit, 60 + int(m_contacts.size()) * (qRound(r(kAvatarUnits)) + 16)));
}

void MomentMentionSheet::rebuildRows()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QVariant &v : std::as_const(m_contacts)) {
        QVariantMap contact = v.toMap();
        const QString key = MomentMention::contactKey(contact);
        // Without a key a contact could not be told apart in the selection, so it gets no row.
        if (key.isEmpty())
            continue;
        const auto title = contact.constFind(QStringLiteral("title"));
        if ((title == contact.constEnd() || title->isNull())
            && contact.contains(QStringLiteral("name")))
            contact.insert(QStringLiteral("title"), contact.value(QStringLiteral("name")));
        // The key is captured by value, since the loop's own copy is gone by the time of a tap.
        auto *row = new TapArea([this, key] { toggle(key); });
        row->setObjectName(QStringLiteral("momentMentionRow"));
        row->setProperty("contactKey", key);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(new QuilAvatar(contact, kAvatarUnits));
        auto *label = new QLabel(MomentMention::contactLabel(contact));
        label->setTextFormat(Qt::PlainText); // names are the users' own text
        label->setFont(QuilFont::make(15));
        line->addWidget(label, 1);
        // The tick is read from m_selection when the row is built, which is why toggle rebuilds
        // the rows to show a change.
        auto *box
            = new QuilCheckBox(nullptr, m_selection.contains(key), [this, key] { toggle(key); });
        line->addWidget(box);
        m_rows->addWidget(row);
    }
    // Keeps a short list at the top of the scroll area instead of spreading its rows out.
    m_rows->addStretch();
}

void MomentMentionSheet::toggle(const QString &key)
{
    MomentMention::toggle(m_selection, key);
    rebuildRows();
}

void MomentMentionSheet::done()
{
    // Without a field nothing is written and the sheet just closes.
    if (m_field) {
        const QString text = MomentMention::textWithMentions(
            m_field->controller()->text(), m_selection, m_contacts);
        m_field->controller()->setText(text);
        if (QPlainTextEdit *edit = m_field->textEdit()) {
            // textCursor() returns a copy, so the move takes effect only once it is set back. It
            // follows setText so that the end is that of the new text and typing goes on after the
            // mentions.
            QTextCursor cursor = edit->textCursor();
            cursor.movePosition(QTextCursor::End);
            edit->setTextCursor(cursor);
        }
    }
    UI::closePopup(this);
}

QCoro::Task<> showMomentMentionPicker(QWidget *context, InputField *field)
{
    QPointer<QWidget> page = context;
    QPointer<InputField> target = field;
    const QString viewer = viewerId();
    // A list loaded for another user is reloaded before it is read: with owner "7" and viewer "9"
    // the update runs first. When no viewer id is known the owner is not compared.
    if (!viewer.isEmpty() && FriendAction::contactListOwner.value_or(QString()) != viewer)
        co_await reloadContacts();
    QVariantList contacts = readContacts();
    // The page may have been destroyed during the reload; a null context ends here as well.
    if (!page)
        co_return;
    // An empty list gets one more reload before the user is told that there are no contacts, and
    // the page is checked again after that wait.
    if (contacts.isEmpty()) {
        co_await reloadContacts();
        if (!page)
            co_return;
        contacts = readContacts();
    }
    if (contacts.isEmpty()) {
        ConfirmOptions options;
        options.title = lg(QStringLiteral("No contacts"));
        options.confirmText = lg(QStringLiteral("OK"));
        options.showCancel = false;
        // Not awaited, so the picker completes without waiting for the dialog to be answered.
        UI::confirm(lg(QStringLiteral("Add friends first to mention")), {}, options);
        co_return;
    }
    // If the field was destroyed while contacts were loading, target converts to null and done()
    // skips the writing.
    auto *sheet = new MomentMentionSheet(std::move(contacts), target);
    co_await UI::widgetPopup(sheet);
}
