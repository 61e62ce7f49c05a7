/*
 * Puts a switch into the trailing slot of a list cell with goNext and hover turned off, and
 * forwards value reads and writes straight to that switch, so the row keeps no copy of the state.
 */
#include "shell/components/list_switch_cell.h"

#include "shell/components/list_cell.h"
#include "shell/components/quil_switch.h"

#include <QVBoxLayout>

ListSwitchCell::ListSwitchCell(
    const QString &title, bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent)
{
    // Made before the cell, because the cell takes it through its options at construction.
    m_switch = new QuilSwitch(value, std::move(onChanged));
    ListCell::Options o;
    o.trailing = m_switch;
    o.goNext = false;
    o.enableHover = false;
    m_cell = new ListCell(title, o, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_cell);
}

bool ListSwitchCell::value() const
{
    return m_switch->value();
}

void ListSwitchCell::setValue(bool value)
{
    m_switch->setValue(value);
}
