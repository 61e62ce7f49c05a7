// The list's select state over the chat screens' process-wide one (ChatMessageController): the
// ticks live there, and every change of it reaches the list and the page.
#pragma once

#include "chat/message_list/list_select_state.h"

class ControllerSelectState : public ListSelectState {
    Q_OBJECT
public:
    explicit ControllerSelectState(QObject *parent = nullptr);
    // Leaves the process-wide state: its listener and delete step go, and select mode closes
    // when this was the page shown.
    ~ControllerSelectState() override;

    bool isOpen() const override;
    void open() override;
    void close() override;
    QVariantMap selectedData() const override;
    bool selectedFlag() const override;
    void select(const QVariantMap &message) override;
    void cancelSelect(const QVariantMap &message) override;
    void clearSelect() override;
    void setDeleteStep(std::function<QCoro::Task<>()> step) override;
    bool isTicked(const QVariantMap &message) const override;
    bool keepsTicks() const override { return true; }
    void writeTicks(const QString &chatKey) override;
};
