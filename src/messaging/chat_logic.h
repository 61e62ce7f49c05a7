// State of the open chat pages; for now the chat key every other part of the engine keys by.
#pragma once

#include <QString>
#include <QVariantMap>

class ChatLogic {
public:
    // group_id, "_", user_id (else id): a one-to-one key starts with "_", a group key ends with
    // it. With neither part present, the map's own uuid (else "_").
    static QString getUUID(const QVariantMap &chat);
};
