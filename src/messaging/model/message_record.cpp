#include "messaging/model/message_record.h"

#include "foundation/api_value_parse.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>

namespace MessageRecord {

const QList<MessageStatus> &statuses()
{
    static const QList<MessageStatus> all { MessageStatus::sending, MessageStatus::finish,
        MessageStatus::error, MessageStatus::unread, MessageStatus::read,
        MessageStatus::downloading };
    return all;
}

MessageStatus statusFromStored(const QVariant &stored)
{
    bool ok = false;
    const qlonglong n = stored.toLongLong(&ok);
    if (!ok)
        return MessageStatus::finish;
    switch (n) {
    case 0:
        return MessageStatus::sending;
    case 2:
        return MessageStatus::unread;
    case 3:
        return MessageStatus::read;
    case 4:
        return MessageStatus::error;
    default:
        return MessageStatus::finish;
    }
}

int storedStatus(MessageStatus status)
{
    return int(status);
}

QString statusText(MessageStatus status)
{
    switch (status) {
    case MessageStatus::sending:
        return QStringLiteral("MessageStatus.sending");
    case MessageStatus::finish:
        return QStringLiteral("MessageStatus.finish");
    case MessageStatus::error:
        return QStringLiteral("MessageStatus.error");
    case MessageStatus::unread:
        return QStringLiteral("MessageStatus.unread");
    case MessageStatus::read:
        return QStringLiteral("MessageStatus.read");
    case MessageStatus::downloading:
        return QStringLiteral("MessageStatus.downloading");
    }
    return QString();
}

namespace {
const QStringList &typeNames()
{
    // In the order of MessageType.
    static const QStringList names { QStringLiteral("text"), QStringLiteral("image"),
        QStringLiteral("sound"), QStringLiteral("video"), QStringLiteral("call"),
        QStringLiteral("video_call"), QStringLiteral("voice_call"), QStringLiteral("file"),
        QStringLiteral("doc"), QStringLiteral("map"), QStringLiteral("shop"),
        QStringLiteral("card"), QStringLiteral("error"), QStringLiteral("waring"),
        QStringLiteral("tip"), QStringLiteral("response") };
    return names;
}
} // namespace

const QList<MessageType> &types()
{
    static const QList<MessageType> all = [] {
        QList<MessageType> list;
        for (int i = 0; i < typeNames().size(); ++i)
            list.append(MessageType(i));
        return list;
    }();
    return all;
}

QString typeName(MessageType type)
{
    return typeNames().value(int(type));
}

MessageType typeFromString(const QString &name)
{
    const qsizetype i = typeNames().indexOf(name);
    return i < 0 ? MessageType::text : MessageType(i);
}

bool isMediaType(MessageType type)
{
    switch (type) {
    case MessageType::image:
    case MessageType::sound:
    case MessageType::video:
    case MessageType::file:
    case MessageType::doc:
        return true;
    default:
        return false;
    }
}

int dbFlag(const QVariant &value, int fallback)
{
    if (value.isNull())
        return fallback;
    const int type = value.metaType().id();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (type == QMetaType::QString)
        return value.toString() == QLatin1String("1") ? 1 : 0;
    return apiIsNumberType(type) && value.toDouble() == 1.0 ? 1 : 0;
}

namespace {
std::atomic<qint64> localShift { 0 };

constexpr qint64 noReference = std::numeric_limits<qint64>::min();
// Within this the two clocks agree: the service's times are whole seconds, and late by the way.
constexpr qint64 agreeWithinMs = 2000;
// The service's time less the steady clock's, as its frames tell.
std::atomic<qint64> serviceLessSteady { noReference };

qint64 steadyMSecs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::optional<qint64> localTimeMSecs(const QString &text)
{
    // The times of a burst share their minute: the zone is looked up (a parse and a file check,
    // costly for every frame) once a minute, and the seconds are added to the minute's start.
    thread_local QString minute;
    thread_local qint64 minuteStart = 0;
    const auto digit = [&text](qsizetype i) {
        const char16_t c = text.at(i).unicode();
        return c >= u'0' && c <= u'9' ? int(c - u'0') : -1;
    };
    if (text.size() == 19 && !minute.isEmpty() && QStringView(text).first(16) == minute
        && text.at(16) == u':') {
        const int tens = digit(17);
        const int ones = digit(18);
        if (tens >= 0 && tens <= 5 && ones >= 0)
            return minuteStart + qint64(tens * 10 + ones) * 1000;
    }
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    const qint64 ms = t.toMSecsSinceEpoch();
    if (text.size() == 19) {
        minute = text.first(16);
        minuteStart = ms - qint64(t.time().second()) * 1000;
    }
    return ms;
}

void noteServiceTime(const QString &frameTime)
{
    // Frames of one second read alike: the first of them says the most.
    static QString last;
    if (frameTime.isEmpty() || frameTime == last)
        return;
    last = frameTime;
    const std::optional<qint64> t = localTimeMSecs(frameTime);
    if (!t)
        return;
    const qint64 candidate = *t - steadyMSecs();
    qint64 known = serviceLessSteady.load();
    // A frame reads up to a second behind the service's clock; only a move of that clock (or a
    // better reading) replaces what is known.
    while ((known == noReference || candidate > known || candidate < known - agreeWithinMs)
        && !serviceLessSteady.compare_exchange_weak(known, candidate)) { }
}

qint64 localClockMSecs()
{
    return QDateTime::currentMSecsSinceEpoch() + localShift.load(std::memory_order_relaxed);
}

void shiftLocalClockForTest(qint64 shiftMSecs)
{
    localShift.store(shiftMSecs, std::memory_order_relaxed);
}

qint64 nowMSecs()
{
    const qint64 local = localClockMSecs();
    const qint64 known = serviceLessSteady.load();
    if (known == noReference)
        return local;
    const qint64 service = steadyMSecs() + known;
    return std::abs(local - service) <= agreeWithinMs ? local : service;
}

QString now()
{
    // Made once a second: the local zone is looked up (a file check each time) only then, not
    // for every message of a burst.
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 s = nowMSecs() / 1000;
    if (s != second) {
        text = QDateTime::fromSecsSinceEpoch(s).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        second = s;
    }
    return text;
}

} // namespace MessageRecord
