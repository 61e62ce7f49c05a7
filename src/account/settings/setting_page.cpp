/*
 * Draws the account's settings from the groups in the user info and sends each switched value to
 * the service. take() copies the groups into m_groups, and build() makes the rows from that copy.
 * A tap changes the copy at once through apply(), then setNewValue() sends it and puts the old
 * values back if the service refuses. Changes made while the first load runs are noted and applied
 * again to the loaded groups.
 */
#include "account/settings/setting_page.h"

#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "messaging/variant_text.h"
#include "shell/components/list_cell.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/styled_label.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

SettingPage::SettingPage(QWidget *parent)
    : SettingsScaffold("Account settings", parent)
{
    setObjectName(QStringLiteral("settingPage"));
    // A QCoro task runs at once up to its first wait, so the settings already held are drawn
    // before the constructor returns.
    detached(loadSettings(), "account", "settings");
}

QCoro::Task<> SettingPage::loadSettings()
{
    QPointer<SettingPage> self(this);
    take(UserAction::info());
    rebuild();
    // From here to the end of the load, setNewValue() notes its changes in m_changedDuringLoad.
    m_loading = true;
    m_changedDuringLoad.clear();
    co_await UserAction::loadInfo();
    if (!self)
        co_return;
    m_loading = false;
    take(UserAction::info());
    // The loaded groups may be older than a tap made meanwhile: if they still say "0" for a switch
    // just set to "1", this keeps it at "1".
    for (auto it = m_changedDuringLoad.cbegin(); it != m_changedDuringLoad.cend(); ++it)
        apply(it.key(), it.value());
    m_changedDuringLoad.clear();
    rebuild();
    qDebug().noquote() << "[settings]" << m_groups;
}

void SettingPage::take(const QVariantMap &info)
{
    m_groups = info.value(QStringLiteral("settings")).toList();
    // The order has one list of option names per group, matched to m_groups by index.
    m_order = UserAction::settingsOptionOrder();
}

// Writes `value` into every group that has the option `name`, and returns the index and the old
// value for each, which setNewValue() needs to undo the change. A name found nowhere changes
// nothing and gives an empty list.
QList<QPair<int, QString>> SettingPage::apply(const QString &name, const QString &value)
{
    QList<QPair<int, QString>> previous;
    for (int g = 0; g < m_groups.size(); ++g) {
        // toMap() returns a copy, so the changed option has to be put back level by level: into
        // the options, the group and then m_groups.
        QVariantMap group = m_groups.at(g).toMap();
        if (!group.contains(QStringLiteral("options")))
            continue;
        QVariantMap options = group.value(QStringLiteral("options")).toMap();
        if (!options.contains(name))
            continue;
        QVariantMap option = options.value(name).toMap();
        previous.append({ g, VariantText::textOf(option.value(QStringLiteral("value"))) });
        option.insert(QStringLiteral("value"), value);
        options.insert(name, option);
        group.insert(QStringLiteral("options"), options);
        m_groups[g] = group;
    }
    return previous;
}

// The strings are taken by value because they are still used after the wait, when a caller's
// references could be gone.
QCoro::Task<> SettingPage::setNewValue(QString name, QString value)
{
    QPointer<SettingPage> self(this);
    // The switch shows its new state before the service has answered.
    const QList<QPair<int, QString>> previous = apply(name, value);
    if (m_loading)
        m_changedDuringLoad.insert(name, value);
    // Redrawn on the next turn: the tapped switch is part of what a redraw replaces.
    QTimer::singleShot(0, this, [this] { rebuild(); });
    try {
        co_await UserAction::updateSetting(name, value);
    } catch (const std::exception &e) {
        // The REST client has shown why; the switch goes back where it was.
        qWarning().noquote() << "[settings] the setting was not changed:" << e.what();
        if (!self)
            co_return;
        // Forgotten as well, or a load that ends later would apply the refused value again.
        m_changedDuringLoad.remove(name);
        // apply() would write one value everywhere, but the groups may have differed: with "0" in
        // group 0 and "1" in group 2, each gets its own back.
        for (const auto &[g, old] : previous) {
            QVariantMap group = m_groups.at(g).toMap();
            QVariantMap options = group.value(QStringLiteral("options")).toMap();
            QVariantMap option = options.value(name).toMap();
            option.insert(QStringLiteral("value"), old);
            options.insert(name, option);
            group.insert(QStringLiteral("options"), options);
            m_groups[g] = group;
        }
        rebuild();
    }
}

// m_order.value(g) gives an empty list past its end, so a group without a given order is still
// drawn, with its options by name.
void SettingPage::build(QVBoxLayout *column)
{
    // The gaps between groups come from the column's spacing: none after the last.
    for (qsizetype g = 0; g < m_groups.size(); ++g)
        column->addWidget(createOptions(m_groups.at(g).toMap(), m_order.value(g)));
}

QWidget *SettingPage::createOptions(const QVariantMap &group, const QStringList &order)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("settingGroup"));
    QVBoxLayout *column = PageFrame::bareColumn(box);
    const int pad = ri(Global::pagePadding);
    QLabel *header = styledLabel(lg(VariantText::textOf(group.value(QStringLiteral("title")))),
        AppTheme::current().bodyMedium);
    header->setObjectName(QStringLiteral("settingHeader"));
    header->setContentsMargins(pad, 0, pad, ri(10));
    column->addWidget(header);
    QList<QWidget *> rows;
    const QVariantMap options = group.value(QStringLiteral("options")).toMap();
    // The service's order; any option it does not tell of comes after, by name.
    QStringList names;
    // With the order b, x, b and the options a, b, c the rows are b, a, c: the unknown x and the
    // second b are skipped, and the rest follow in the map's key order.
    for (const QString &name : order)
        if (options.contains(name) && !names.contains(name))
            names.append(name);
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        if (!names.contains(it.key()))
            names.append(it.key());
    for (const QString &name : std::as_const(names))
        rows.append(createOptionItem(name, options.value(name).toMap()));
    QWidget *c = card(rows);
    c->setObjectName(QStringLiteral("settingCard"));
    column->addWidget(c);
    return box;
}

QWidget *SettingPage::createOptionItem(const QString &name, const QVariantMap &option)
{
    const QString title = lg(VariantText::textOf(option.value(QStringLiteral("title"))));
    // A "switch" can be changed here; an option of another type becomes a row that just shows its
    // value_title.
    if (VariantText::textOf(option.value(QStringLiteral("type"))) == QLatin1String("switch")) {
        // On means exactly the text "1"; a missing value is off.
        const bool on
            = VariantText::textOf(option.value(QStringLiteral("value"))) == QLatin1String("1");
        // The cell's callback can outlast the page, so it checks before it starts the change.
        QPointer<SettingPage> self(this);
        auto *cell = new ListSwitchCell(title, on, [self, name](bool value) {
            if (self)
                detached(self->setNewValue(name, value ? QStringLiteral("1") : QStringLiteral("0")),
                    "account", "setting");
        });
        cell->setObjectName(QStringLiteral("setting:") + name);
        return cell;
    }
    ListCell::Options o;
    // No arrow and no hover effect, as the row has no tap handler.
    o.goNext = false;
    o.enableHover = false;
    QLabel *value
        = styledLabel(lg(VariantText::textOf(option.value(QStringLiteral("value_title")))),
            AppTheme::current().bodyMedium);
    value->setObjectName(QStringLiteral("settingValue"));
    o.trailing = value;
    auto *cell = new ListCell(title, o);
    // Named like the switch rows, so a row is found by its option name whatever its type.
    cell->setObjectName(QStringLiteral("setting:") + name);
    return cell;
}
