/*
 * Edits a form map seeded from a profile and sends it when the user is done. Each edit passes
 * through store(), which updates the form and then switches the Done button by comparing the form
 * with the page's own copy of the profile. That copy stays as it was at opening, so it is the
 * fixed side of the comparison. Done and submitting the description both lead to submit(), whose
 * success callback closes the popup with the form that was sent; Cancel closes it without a
 * result.
 */
#include "contacts/profile/remark_page.h"

#include "contacts/friend_action.h"
#include "contacts/profile/profile_values.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/small_button.h"
#include "shell/components/styled_label.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

RemarkPage::RemarkPage(const QVariantMap &profile, QWidget *parent)
    : QWidget(parent)
    , m_profile(profile)
    , m_form(ProfileValues::remarkForm(profile))
{
    setObjectName(QStringLiteral("remarkPage"));
    const AppTheme &theme = AppTheme::current();
    auto *cancelLabel = styledLabel(lg(QStringLiteral("Cancel")), theme.titleMedium, Qt::AutoText);
    auto *cancel = new QuilButtonWidget(cancelLabel, [this] { UI::closePopup(this); });
    m_cancel = cancel;
    // Created ahead of the input fields because store(), which their callbacks run, uses m_done
    // without a null check.
    m_done = new SmallButton([this] { submit(); }, lg(QStringLiteral("Done")));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(theme.pageBackground)
            .leading(cancel)
            .trailing(m_done)
            .borderless()
            .barColor(theme.pageBackground)
            .scroll(PageFrame::ScrollFill::body));
    QVBoxLayout *list = frame.list;
    const int pad = ri(Global::pagePadding);
    list->setContentsMargins(pad, pad, pad, pad);

    auto *title = styledLabel(
        lg(QStringLiteral("Set remarks information")), theme.headlineMedium, Qt::AutoText);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(ri(30), ri(30), ri(30), ri(30));
    list->addWidget(title);

    // An absent value shows as empty text but stays null in m_form until the field reports an
    // edit, so opening the page alone changes nothing.
    auto text = [this](const char *key) { return m_form.value(QLatin1String(key)).toString(); };
    InputField::Options name;
    name.text = text("name");
    name.textInputAction = InputField::TextInputAction::next;
    name.onChanged = [this](const QString &t) { store(QStringLiteral("name"), t); };
    // Submitting the name only stores it again; the phone field below works the same way, and
    // neither sends the form.
    name.onSubmitted = name.onChanged;
    m_name = new InputField(lg(QStringLiteral("Add remark name")), name);

    InputField::Options phone;
    phone.text = text("phone");
    phone.keyboardType = InputField::KeyboardType::phone;
    phone.textInputAction = InputField::TextInputAction::next;
    phone.onChanged = [this](const QString &t) { store(QStringLiteral("phone"), t); };
    phone.onSubmitted = phone.onChanged;
    m_phone = new InputField(lg(QStringLiteral("Add phone number")), phone);

    InputField::Options describe;
    describe.text = text("remark");
    describe.maxLength = kMaxDescribe;
    describe.minLines = 1;
    describe.maxLines = 10;
    describe.keyboardType = InputField::KeyboardType::multiline;
    describe.textInputAction = InputField::TextInputAction::done;
    describe.onChanged = [this](const QString &t) { store(QStringLiteral("remark"), t); };
    // Stores the submitted text first, because submit() reads m_form and not the field.
    describe.onSubmitted = [this](const QString &t) {
        store(QStringLiteral("remark"), t);
        submit();
    };
    m_describe = new InputField(lg(QStringLiteral("Add describe")), describe);

    list->addWidget(inputRow(lg(QStringLiteral("Remark")), m_name));
    list->addSpacing(ri(60));
    list->addWidget(inputRow(lg(QStringLiteral("Phone")), m_phone));
    list->addSpacing(ri(60));
    list->addWidget(inputRow(lg(QStringLiteral("Describe")), m_describe));
    list->addStretch(1);

    // A fresh form equals the profile it was filled from, so Done starts disabled.
    m_done->setDisable(!hasChanged());
}

QWidget *RemarkPage::inputRow(const QString &label, InputField *field)
{
    // Made without a parent: the page's layout takes ownership once the caller adds the row.
    auto *row = new QWidget;
    auto *col = new QVBoxLayout(row);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(ri(30));
    col->addWidget(styledLabel(label, AppTheme::current().bodyLarge, Qt::AutoText));
    auto *box = new QWidget;
    // The name ties the style rule to this box; without the selector, the field inside would get
    // the white background and rounded corners too.
    box->setObjectName(QStringLiteral("remarkBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#remarkBox { background: white; border-radius: %1px; }").arg(ri(10)));
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(ri(20), ri(20), ri(20), ri(20));
    inner->addWidget(field);
    col->addWidget(box);
    return row;
}

bool RemarkPage::hasChanged() const
{
    // Compares values, not whether an edit took place: "Ann" typed to "Anna" and back to "Ann"
    // counts as unchanged.
    return ProfileValues::remarkChanged(m_form, m_profile);
}

void RemarkPage::store(const QString &key, const QString &text)
{
    // The form must be updated before the check below, which reads it.
    m_form.insert(key, text);
    m_done->setDisable(!hasChanged());
}

void RemarkPage::submit()
{
    Form form;
    // No field edits user_id and tag; they travel with the values the profile had.
    for (const char *key : { "user_id", "name", "tag", "phone", "remark" })
        form.append({ QString::fromLatin1(key), m_form.value(QLatin1String(key)) });
    // The page may be destroyed before the answer arrives, so the callback holds a guarded pointer
    // instead of this.
    QPointer<RemarkPage> self(this);
    // A copy, so the popup returns what was sent even if the user goes on typing during the
    // request.
    const QVariantMap sent = m_form;
    detached(FriendAction::remark(form,
                 [self, sent] {
                     if (self)
                         UI::closePopup(self, sent);
                 }),
        "contacts", "remark");
}
