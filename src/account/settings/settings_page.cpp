/*
 * Fills the general settings column with cards of tappable rows. A tap starts its work as a
 * detached task: a route inside the app, a web address, the update check or, after a confirmation,
 * the logout. build makes the cells and keeps them in m_rows, where row finds them again by title.
 */
#include "account/settings/settings_page.h"

#include "foundation/app_router.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_font.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

void open(const QString &path)
{
    // The path is a parameter so that the coroutine copies it into its own frame. A captured path
    // would die with the temporary lambda while the task may still be suspended.
    detached([](QString p) -> QCoro::Task<> { co_await AppRouter::navigateTo(p); }(path), "account",
        "settings");
}

void browse(const QString &url)
{
    detached(AppRouter::goToUrl(url), "account", "settings");
}

} // namespace

SettingsPage::SettingsPage(QWidget *parent)
    : SettingsScaffold("General settings", parent)
{
    setObjectName(QStringLiteral("settingsPage"));
}

QString SettingsPage::versionText(const QVariantMap &info)
{
    return info.value(QStringLiteral("app_version")).toString() + QLatin1Char('(')
        + info.value(QStringLiteral("app_build")).toString() + QLatin1Char(')');
}

// Takes the English title and compares its translation with the text of each cell; null when none
// matches.
ListCell *SettingsPage::row(const QString &title) const
{
    for (ListCell *c : m_rows)
        if (c->title() == lg(title))
            return c;
    return nullptr;
}

void SettingsPage::logout()
{
    UI::confirm(lg(QStringLiteral("Are you sure to exit the current account?")),
        [] { detached(UserAction::logout(), "account", "logout"); });
}

void SettingsPage::build(QVBoxLayout *column)
{
    // rebuild has already deleted the old cells, so the pointers from the last run dangle.
    m_rows.clear();
    const auto cell
        = [this](const char *title, std::function<void()> onTap, ListCell::Options o = {}) {
              o.onTap = std::move(onTap);
              auto *c = new ListCell(lg(QString::fromLatin1(title)), o);
              m_rows.append(c);
              return c;
          };
    column->addWidget(card({ cell("Language", [] { open(QStringLiteral("/pages/language")); }) }));
    column->addWidget(card(
        { cell("Logged in device management", [] { open(QStringLiteral("/pages/devices")); }) }));

    ListCell::Options version;
    version.goNext = false;
    auto *versionLabel = new QLabel(versionText(Global::systemInfo()));
    versionLabel->setObjectName(QStringLiteral("settingsVersion"));
    versionLabel->setFont(QuilFont::make(14));
    version.trailing = versionLabel;
    column->addWidget(card({
        cell(
            "Software version", [] { detached(Global::checkUpdate(), "account", "update"); },
            version),
        cell("User agreement", [] { browse(Config::licenseUrl()); }),
        cell("Privacy policy", [] { browse(Config::privacyUrl()); }),
        cell("Account cancellation", [] { open(QStringLiteral("/pages/remove")); }),
    }));

    // The column's own spacing adds the padding that is subtracted here, so the gap above the
    // logout card comes to ri(60): with a scaled padding of 16, say, 44 + 16 = 60.
    column->addSpacing(ri(60) - ri(Global::pagePadding));
    ListCell::Options logoutRow;
    logoutRow.goNext = false;
    logoutRow.titleColor = QColor(0xFFF44336);
    logoutRow.iconPath = QStringLiteral("assets/images/exit_ico.png");
    column->addWidget(card({ cell(
        "Logout", [this] { logout(); }, logoutRow) }));
}
