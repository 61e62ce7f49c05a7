// The message record's enumerations: delivery status and message type, with their stored forms.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

// Members in declared order; each value is the number stored in the database, so a status bound
// as a statement value is written in its stored form.
enum class MessageStatus {
    sending = 0,
    finish = 1,
    error = 4,
    unread = 2,
    read = 3,
    downloading = 5,
};

enum class MessageType {
    text,
    image,
    sound,
    video,
    call,
    video_call,
    voice_call,
    file,
    doc,
    map,
    shop,
    card,
    error,
    waring,
    tip,
    response,
};

namespace MessageRecord {

// The members in declared order.
const QList<MessageStatus> &statuses();
// 0 sending, 1 finish, 2 unread, 3 read, 4 error; any other value (5 included) reads as finish.
MessageStatus statusFromStored(const QVariant &stored);
int storedStatus(MessageStatus status);
// "MessageStatus." followed by the member's name.
QString statusText(MessageStatus status);

const QList<MessageType> &types();
QString typeName(MessageType type);
// A name that is no member counts as text.
MessageType typeFromString(const QString &name);
// The types whose data is the media content JSON.
bool isMediaType(MessageType type);

// The stored form of a flag: fallback for null; 1 for true, the number 1 and the text "1"; else 0.
int dbFlag(const QVariant &value, int fallback = 0);

// Local time as the database keeps it: "yyyy-MM-dd HH:mm:ss".
QString now();
// The same instant in milliseconds since the epoch: the local clock while it agrees with the
// service's; otherwise the service's time of its last frame carried on by a steady clock, so that
// a jump of the local clock neither places nor hides a message.
qint64 nowMSecs();
// The instant of a local time text "yyyy-MM-dd HH:mm:ss", or nothing when it reads as none.
std::optional<qint64> localTimeMSecs(const QString &text);
// The time ("yyyy-MM-dd HH:mm:ss") of a frame the service just sent.
void noteServiceTime(const QString &frameTime);

// The wall clock of this process, moved by `shiftMSecs` in tests that make the clock jump.
qint64 localClockMSecs();
void shiftLocalClockForTest(qint64 shiftMSecs);

} // namespace MessageRecord
