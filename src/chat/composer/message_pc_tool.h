// One icon button of the composer's tool row: the icon dims while pressed.
#pragma once

#include "shell/components/quil_button_widget.h"

class MessagePcTool : public QuilButtonWidget {
    Q_OBJECT
public:
    static constexpr qreal kIconSize = 48; // design units

    MessagePcTool(std::function<void()> onTap, const QString &iconAsset, QWidget *parent = nullptr);

    QString iconAsset() const { return m_icon; }

private:
    QString m_icon;
};
