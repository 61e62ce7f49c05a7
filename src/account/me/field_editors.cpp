#include "account/me/field_editors.h"

#include "account/pages/login_page.h"
#include "account/register/account_request.h"
#include "account/security/security_parts.h"
#include "foundation/api/user_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "shell/components/input_field.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

FieldEditorPage::FieldEditorPage(
    FieldDescription description, const QString &value, QWidget *parent)
    : QWidget(parent)
    , m_description(std::move(description))
    , m_value(value)
{
    setObjectName(QStringLiteral("fieldEditor"));
}

// Built after the subclass exists, so its input rule is the one in force.
void FieldEditorPage::setUp()
{
    m_done = new SmallButton(
        [this] { detached(onSubmit(), "account", "profile"); }, lg(QStringLiteral("Done")));
    m_done->setObjectName(QStringLiteral("editorDone"));
    QVBoxLayout *column = PageFrame(
        this, SecurityParts::frame(this, lg(QString::fromLatin1(m_description.title)), m_done))
                              .column;

    InputField::Options o;
    o.text = m_value;
    o.showClear = !m_description.multiline;
    if (m_description.multiline) {
        o.maxLines = std::nullopt;
        o.minLines = 3;
        o.keyboardType = InputField::KeyboardType::multiline;
        o.textInputAction = InputField::TextInputAction::newline;
    } else {
        o.autofocus = true;
        o.textInputAction = InputField::TextInputAction::done;
        o.onSubmitted = [this](const QString &t) {
            m_value = t;
            detached(onSubmit(), "account", "profile");
        };
    }
    o.inputFormatters = { [this](const QString &t) { return accept(t); } };
    o.onChanged = [this](const QString &t) { m_value = t; };
    m_field = new InputField(lg(QString::fromLatin1(m_description.hint)), o);
    m_field->setObjectName(QStringLiteral("editorField"));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(18, 12, 18, 18);
    body->addWidget(SecurityParts::box(m_field));
    body->addStretch(1);
    column->addLayout(body, 1);
}

QCoro::Task<> FieldEditorPage::onSubmit()
{
    QPointer<FieldEditorPage> self(this);
    const QString value = m_value;
    const QString field = m_description.field;
    const QString line = QString::fromUtf8(m_description.failureLine);
    auto post = m_description.post;
    auto call = [post, value] { return post(value); };
    const auto res = co_await AccountRequest::run(line, call);
    if (!res)
        co_return;
    co_await UserAction::updateUserData(field, value);
    if (self)
        UI::closePopup(self);
}

EditNamePage::EditNamePage(const QString &value, QWidget *parent)
    : FieldEditorPage(
        { "Set Name", "Please enter a name", QStringLiteral("name"),
            [](QString v) { return UserApi::updateName(v); }, "===================修改名称失败" },
        value, parent)
{
    setUp();
}

EditUsernamePage::EditUsernamePage(const QString &value, QWidget *parent)
    : FieldEditorPage({ "Set username", "Please enter a username", QStringLiteral("username"),
                          [](QString v) { return UserApi::updateUserName(v); },
                          "===================修改用户名失败" },
        value, parent)
{
    setUp();
}

// The same rule as the sign-in page's account field.
QString EditUsernamePage::accept(const QString &typed)
{
    return LoginPage::filterAccount(typed);
}

EditBioPage::EditBioPage(const QString &value, QWidget *parent)
    : FieldEditorPage({ "Set Bio", "Please enter a bio", QStringLiteral("bio"),
                          [](QString v) { return UserApi::updateBio(v); },
                          "===================修改个性签名失败", true },
        value, parent)
{
    setUp();
}

int EditBioPage::visibleLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString EditBioPage::accept(const QString &typed)
{
    // Refused as a whole: the field keeps what it held before the input.
    return visibleLength(typed) > kMaxCharacters ? value() : typed;
}

EditHomePage::EditHomePage(const QString &value, QWidget *parent)
    : FieldEditorPage(
        { "Set home page", "Please enter a website address", QStringLiteral("homepage"),
            [](QString v) { return UserApi::updateHomepage(v); },
            "===================修改个人主页失败" },
        value, parent)
{
    setUp();
}
