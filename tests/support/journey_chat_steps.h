// Steps of the chat journeys that more than one journey takes: the open chat's list and texts,
// a tap on a shown button or named widget, and the peers' command that sends several texts in turn.
#pragma once

#include "support/journey.h"

#include "chat/chat_page.h"
#include "chat/composer/file_tool.h"
#include "chat/files/file_dialogs.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_list.h"

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QWheelEvent>

#include <memory>
#include <optional>

namespace JourneyChat {

inline ChatMessageView *shownView(JourneyClient &c)
{
    ChatPage *page = c.chatPage();
    return page && page->messageList() ? page->messageList()->view() : nullptr;
}

// One notch of the mouse wheel upwards over the middle of the message list, as a user turns it.
inline void wheelUpNotch(ChatMessageView *view)
{
    const QPoint at(view->viewport()->width() / 2, view->viewport()->height() / 2);
    QWheelEvent e(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &e);
    QCoreApplication::processEvents();
}

// The texts (`data`) of shown messages, in their order.
inline QStringList shownTexts(const QList<QVariantMap> &messages)
{
    QStringList texts;
    for (const QVariantMap &m : messages)
        texts << m.value("data").toString();
    return texts;
}

// Taps the shown button of that object name (and text, when given) once it shows.
template<typename Button> void tapButton(const QString &objectName, const QString &text = {})
{
    Button *found = nullptr;
    const bool shownButton = Journey::waitFor([&] {
        for (Button *b : Journey::shown<Button>())
            if (b->objectName() == objectName && (text.isEmpty() || b->text() == text)) {
                found = b;
                return true;
            }
        return false;
    });
    if (!shownButton)
        throw Journey::Failure("no button " + objectName.toStdString() + " " + text.toStdString());
    Journey::tap(found);
}

// Taps the shown widget of that object name once it shows, on what lies under the pointer at its
// middle, as a user's click lands.
inline void tapNamed(const QString &objectName)
{
    QWidget *found = nullptr;
    Journey::waitFor([&] {
        for (QWidget *w : Journey::shown<QWidget>())
            if (w->objectName() == objectName)
                found = w;
        return found != nullptr;
    });
    if (!found)
        throw Journey::Failure("nothing shown named " + objectName.toStdString());
    const QPoint middle = found->rect().center();
    QWidget *under = found->childAt(middle);
    if (under)
        Journey::tapAt(under, under->mapFrom(found, middle));
    else
        Journey::tap(found);
}

// The demo service, Bob's client signed in in a process of its own and Alice's in this one; what
// went wrong, or nothing.
inline QString startAliceAndBob(
    std::unique_ptr<JourneyService> &svc, std::unique_ptr<JourneyPeer> &bob)
{
    svc = std::make_unique<JourneyService>();
    if (!svc->isStarted())
        return svc->errorString();
    bob = std::make_unique<JourneyPeer>(QStringLiteral("bob"));
    if (!bob->start() || !bob->signIn(QStringLiteral("bob"), QStringLiteral("bob123")))
        return bob->lastError();
    if (!JourneyClient::instance().signIn(QStringLiteral("alice"), QStringLiteral("alice123")))
        return QStringLiteral("Alice's sign-in did not reach the home shell");
    return {};
}

// The open-file dialog, answered with a pick made beforehand.
class PickedFiles : public FileDialogs {
public:
    QStringList pick;
    QStringList openFiles(const QString &, bool) override { return pick; }
    std::optional<QString> saveFile(const QString &) override { return std::nullopt; }
};

// Sends these files in the open chat as one pick: the composer's file button, then the dialog's
// confirmation.
inline void sendPickedFiles(const QStringList &paths)
{
    PickedFiles dialogs;
    dialogs.pick = paths;
    FileDialogs::install(&dialogs);
    auto *tool = Journey::shownOne<FileTool>();
    if (!tool) {
        FileDialogs::install(nullptr);
        throw Journey::Failure("no file button in the composer");
    }
    Journey::tap(tool);
    try {
        tapButton<QPushButton>(QStringLiteral("uiDialogConfirm"));
    } catch (...) {
        FileDialogs::install(nullptr);
        throw;
    }
    FileDialogs::install(nullptr);
}

// "sendTexts" {texts}: each text typed and sent in the open chat, in turn.
inline bool addSendTextsCommand()
{
    JourneyCommands::add(QStringLiteral("sendTexts"), [](JourneyClient &c, const QJsonObject &a) {
        for (const QJsonValue &t : a.value("texts").toArray())
            if (!c.sendText(t.toString()))
                throw Journey::Failure("a text did not show in the chat");
        return QJsonValue(true);
    });
    return true;
}

} // namespace JourneyChat
