/*
 * Loads the account's devices, splits them into online and offline entries and draws them as cards
 * of rows. getData() fills the two lists and then calls rebuild(), which replaces the whole body
 * instead of patching single rows. A row's delete menu carries only the list flag and the row's
 * position through confirmDelete() to deleteDevice(), which looks the entry up, asks the service
 * to remove it and loads everything again. Requests and dialogs finish later, when the page may be
 * gone, so the code after them checks a QPointer before it touches the page.
 */
#include "account/devices/devices_page.h"

#include "foundation/api/user_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/variant_text.h"
#include "shell/components/card_box.h"
#include "shell/components/card_divider.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_menu.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/components/styled_label.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

bool isTrue(const QVariant &v)
{
    // QVariant::toBool() also converts other types, so without the type test the number 1 or the
    // text "true" would count as true.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

} // namespace

DevicesPage::DevicesPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("devicesPage"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .borderless()
            .title(lg(QStringLiteral("Logged in device management")))
            .scroll(PageFrame::ScrollFill::body));
    m_host = frame.list;
    // Draws the still empty lists, so the page has its body and online header before the request
    // started next is answered.
    rebuild();
    detached(getData(), "devices", "load");
}

QString DevicesPage::titleOf(const QVariantMap &device)
{
    const QVariant name = device.value(QStringLiteral("device_name"));
    // A missing, non-text or empty name falls through to the system, so "android" fills the %name%
    // place as "Android".
    if (name.typeId() == QMetaType::QString && !name.toString().isEmpty())
        return name.toString();
    QString system = VariantText::textOf(device.value(QStringLiteral("device_system")));
    if (system.isEmpty())
        system = lg(QStringLiteral("Unknown"));
    return lg(QStringLiteral("%name% device"),
        { { QStringLiteral("name"), Global::capitalizeFirst(system) } });
}

bool DevicesPage::isOnline(const QVariantMap &device)
{
    return isTrue(device.value(QStringLiteral("is_online")));
}

bool DevicesPage::isCurrent(const QVariantMap &device)
{
    return isTrue(device.value(QStringLiteral("is_current")));
}

QString DevicesPage::idText(const QVariant &id)
{
    if (id.typeId() == QMetaType::Double) {
        const double d = id.toDouble();
        // 12.0 becomes "12", while 12.5 goes to the branch below. The limit lies under 2^53 (about
        // 9.007e15), up to which a double holds whole numbers exactly, so the cast loses nothing.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        // 17 significant digits tell any two doubles apart, so different ids keep different texts.
        return QString::number(d, 'g', 17);
    }
    return VariantText::textOf(id);
}

QCoro::Task<> DevicesPage::getData()
{
    QPointer<DevicesPage> self(this);
    try {
        const ResponseMap res = co_await UserApi::getDevices();
        if (!self)
            co_return;
        // Data that is not a list is treated as an empty list, which leaves both sections without
        // devices.
        const QVariant data = res.data();
        const QVariantList list
            = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
        // Cleared only once the answer is in: if the request throws, the old lists and the rows
        // drawn from them stay.
        m_online.clear();
        m_offline.clear();
        for (const QVariant &entry : list) {
            if (isOnline(entry.toMap()))
                m_online.append(entry);
            else
                m_offline.append(entry);
        }
        // Must follow every change of the lists, because the menus address entries by their
        // position at drawing time.
        rebuild();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[devices] ====================devices/getData:" << e.what();
    }
}

void DevicesPage::confirmDelete(bool onlineList, int index)
{
    QPointer<DevicesPage> self(this);
    UI::confirm(lg(QStringLiteral("Confirm delete?")), [self, onlineList, index] {
        if (self)
            detached(self->deleteDevice(onlineList, index), "devices", "delete");
    });
}

QCoro::Task<> DevicesPage::deleteDevice(bool onlineList, int index)
{
    QPointer<DevicesPage> self(this);
    // The entry as the list holds it when the deletion runs.
    const QVariantList &list = onlineList ? m_online : m_offline;
    // Returns before the loading indicator is shown, so nothing has to be hidden on this path.
    if (index < 0 || index >= list.size())
        co_return;
    // The id is copied out before the first co_await; the reload below refills the lists, so
    // `list` is not used after it.
    const QString id = idText(list.at(index).toMap().value(QStringLiteral("id")));
    UI::showLoading();
    try {
        co_await UserApi::removeDevice(id);
        // The loading indicator stays up until the reload has finished too. If the page was closed
        // meanwhile, only the indicator is left to take down.
        if (self)
            co_await getData();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[devices] ====================devices/showDeleteSheet:"
                             << e.what();
    }
    UI::hideLoading();
}

void DevicesPage::rebuild()
{
    QVBoxLayout *list = PageFrame::renewBody(m_host, m_body, QStringLiteral("devicesBody"));
    list->setContentsMargins(0, 0, 0, ri(30));
    list->setSpacing(0);
    const AppTheme &theme = AppTheme::current();
    const int pad = ri(Global::pagePadding);
    auto header = [&](const QString &text) {
        QLabel *label = styledLabel(text, theme.bodyMedium);
        label->setContentsMargins(pad, ri(30), pad, ri(10));
        return label;
    };
    QLabel *onlineHeader = header(lg(QStringLiteral("Currently online")));
    onlineHeader->setObjectName(QStringLiteral("onlineHeader"));
    list->addWidget(onlineHeader);
    // The flag must name the same list as the first argument, since deleteDevice() picks the list
    // by it.
    list->addWidget(createList(m_online, true));
    // Shown whenever there is an offline device, so that each keeps its "Delete".
    if (!m_offline.isEmpty()) {
        QLabel *offlineHeader = header(lg(QStringLiteral("Currently not online")));
        offlineHeader->setObjectName(QStringLiteral("offlineHeader"));
        list->addWidget(offlineHeader);
        list->addWidget(createList(m_offline, false));
    }
    list->addStretch(1);
    m_host->addWidget(m_body);
    m_body->show();
}

QWidget *DevicesPage::createList(const QVariantList &devices, bool onlineList)
{
    auto *rows = new QWidget;
    QVBoxLayout *column = PageFrame::bareColumn(rows);
    for (int i = 0; i < devices.size(); ++i) {
        // Dividers go between rows only: three devices get two, a single one gets none.
        if (i > 0)
            column->addWidget(new CardDivider);
        const QVariantMap device = devices.at(i).toMap();
        QWidget *row = item(device);
        // The current device is added without the menu wrapper, so it can't be deleted from here.
        if (isCurrent(device)) {
            column->addWidget(row);
            continue;
        }
        QPointer<DevicesPage> self(this);
        // The entries are built when the menu asks for them, and the coroutine finishes without
        // suspending. It captures the position, not the device.
        auto *menu = new QuilPopMenu(
            [self, onlineList, i]() -> QCoro::Task<QuilMenuEntries> {
                co_return QuilMenuEntries { QuilMenuItem::make(
                    lg(QStringLiteral("Delete")), {}, [self, onlineList, i] {
                        if (self)
                            self->confirmDelete(onlineList, i);
                    }) };
            },
            row, PressType::longPress);
        menu->setObjectName(QStringLiteral("deviceMenu"));
        column->addWidget(menu);
    }
    auto *card = new CardBox(rows);
    card->setObjectName(onlineList ? QStringLiteral("onlineCard") : QStringLiteral("offlineCard"));
    return card;
}

QWidget *DevicesPage::item(const QVariantMap &device)
{
    const AppTheme &theme = AppTheme::current();
    ListCell::Options o;
    o.goNext = false;
    o.enableHover = false;
    QLabel *time = styledLabel(
        VariantText::textOf(device.value(QStringLiteral("last_time"))), theme.bodyMedium);
    time->setObjectName(QStringLiteral("deviceTime"));
    o.subtitle = time;
    if (isCurrent(device)) {
        // A copy of the theme's style, so that recolouring the mark leaves the theme itself
        // unchanged.
        TextStyle mark = theme.bodyMedium;
        mark.color = theme.primary;
        QLabel *current = styledLabel(lg(QStringLiteral("Current device")), mark);
        current->setObjectName(QStringLiteral("currentMark"));
        o.trailing = current;
    }
    auto *cell = new ListCell(titleOf(device), o);
    cell->setObjectName(QStringLiteral("deviceRow"));
    return cell;
}
