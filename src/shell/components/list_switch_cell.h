// A settings row with a switch; the caller stores the new value and sets it back.
#pragma once

#include <QWidget>
#include <functional>

class ListCell;
class QuilSwitch;

class ListSwitchCell : public QWidget {
    Q_OBJECT
public:
    ListSwitchCell(const QString &title, bool value, std::function<void(bool)> onChanged,
        QWidget *parent = nullptr);

    bool value() const;
    void setValue(bool value);
    ListCell *cell() const { return m_cell; }
    QuilSwitch *toggle() const { return m_switch; }

private:
    ListCell *m_cell;
    QuilSwitch *m_switch;
};
