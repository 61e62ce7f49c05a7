// The square icon button of the share sheet.
#pragma once

#include "shell/components/quil_button_widget.h"

class SheetButton : public QuilButtonWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0x329E9E9E;
    static constexpr QRgb kPressedColor = 0x649E9E9E;

    SheetButton(const QString &icon, std::function<void()> onTap, QWidget *parent = nullptr);
    QString icon() const { return m_icon; }

private:
    QString m_icon;
};
