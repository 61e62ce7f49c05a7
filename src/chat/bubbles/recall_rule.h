// Who may recall a message: its sender always, and a group's administrator every message of the
// group shown on top. There is no time limit.
#pragma once

#include <QVariantMap>

namespace RecallRule {

// `topChat`: the info of the chat page on top (ChatLogic::getLastChatInfo).
bool canRecall(const QVariantMap &message, const QVariantMap &topChat);
// Against the chat page on top.
bool canRecall(const QVariantMap &message);

} // namespace RecallRule
