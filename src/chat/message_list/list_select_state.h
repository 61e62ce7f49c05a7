// What the message list needs of the select state of the chat screens: whether select mode is
// open, the last ticked or unticked message, and the delete step it runs after confirmation.
// The list, its rows' ticks and the message menu's "Multiple" go through this, so that the list
// works with whichever select state the page is given (none: no select mode).
#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

#include <qcorotask.h>

class ListSelectState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isOpen() const = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    // The selected item: the message last ticked or unticked (empty when cleared) and its tick.
    virtual QVariantMap selectedData() const = 0;
    virtual bool selectedFlag() const = 0;
    virtual void select(const QVariantMap &message) = 0;
    virtual void cancelSelect(const QVariantMap &message) = 0;
    virtual void clearSelect() = 0;
    // The list's delete step, run once the user confirmed deleting the ticked messages.
    virtual void setDeleteStep(std::function<QCoro::Task<>()> step) = 0;
    // Whether the message shows ticked. By default the tick is the message's `selected`, which
    // the list writes into its rows; a state that keeps the ticks itself says so in keepsTicks()
    // and writes them into the chat's rows before they are deleted.
    virtual bool isTicked(const QVariantMap &message) const
    {
        return message.value(QStringLiteral("selected")).toBool();
    }
    virtual bool keepsTicks() const { return false; }
    virtual void writeTicks(const QString & /*chatKey*/) { }

signals:
    // After every change of the mode or of the selected item.
    void changed();
};
