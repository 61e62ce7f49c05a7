// Forwarding a message: the chat picker, then the forward dialog for the chats picked.
#pragma once

#include <QVariantMap>

#include <qcorotask.h>

class ForwardPicker {
public:
    // Completes when the picker closes.
    static QCoro::Task<> show(QVariantMap message);
};
