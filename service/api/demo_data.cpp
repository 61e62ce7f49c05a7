// The run command's demo data: a few friends, two groups and a few days of history, so a first
// run signs in to a populated client.
#include "service/api/service_api.h"
#include "service/local_service.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace ServiceApi {
namespace {

struct DemoLine {
    QDateTime when;
    qint64 from = 0;
    qint64 to = 0; // one-to-one peer
    QString groupId;
    QString text;
    bool unreadByOthers = false; // still to be read by those it went to
    QString type = QStringLiteral("text");
};

// The same uuid on every start, so a client that keeps its database from an earlier run
// recognises the history and stores nothing twice.
QString demoUuid(int n)
{
    static const QUuid ns(QStringLiteral("{6f1c1a52-4b1e-4cc5-9a55-2d7a3e0b9c41}"));
    return QUuid::createUuidV5(ns, QStringLiteral("demo-message-%1").arg(n))
        .toString(QUuid::WithoutBraces);
}

} // namespace

QByteArray demoPicture(quint32 top, quint32 bottom)
{
    constexpr int side = 96;
    constexpr int rowBytes = side * 3; // already a multiple of four
    const quint32 pixels = rowBytes * side;
    QByteArray bmp;
    auto le = [&bmp](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp.append(char((v >> (8 * i)) & 0xFF));
    };
    bmp.append("BM");
    le(54 + pixels, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(side, 4);
    le(side, 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(pixels, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    for (int y = 0; y < side; ++y) { // bottom row first
        const int t = side - 1 - y;
        auto mix = [&](int shift) {
            const int a = int((top >> shift) & 0xFF), b = int((bottom >> shift) & 0xFF);
            return char(a + (b - a) * t / (side - 1));
        };
        for (int x = 0; x < side; ++x) {
            bmp.append(mix(0));
            bmp.append(mix(8));
            bmp.append(mix(16));
        }
    }
    return bmp;
}

void loadDemo(LocalService &service)
{
    struct Demo {
        const char *username;
        const char *name;
        const char *phone;
        const char *bio;
    };
    static const Demo demo[] = {
        { "alice", "Alice", "13800000001", "Hello from the local service" },
        { "bob", "Bob", "13800000002", "Trails and coffee" },
        { "carol", "Carol", "13800000003", "" },
        { "dave", "Dave", "13800000004", "" },
        // Friends without history, so that the Contacts tab shows its pinyin sections.
        { "zhangwei", "张伟", "13800000005", "" },
        { "lina", "李娜", "13800000006", "" },
        { "wangfang", "王芳", "13800000007", "" },
        { "amy", "Amy", "13800000008", "" },
        { "ball", "8 Ball", "13800000009", "" },
    };
    QList<qint64> ids;
    for (const Demo &d : demo) {
        ServiceUser u;
        u.username = QString::fromLatin1(d.username);
        // Demo accounts sign in with "<username>123"; they exist only on this local service.
        u.password = u.username + QStringLiteral("123");
        u.name = QString::fromUtf8(d.name);
        u.phone = QString::fromLatin1(d.phone);
        u.bio = QString::fromUtf8(d.bio);
        ids << service.addUser(std::move(u)).id;
    }
    ServiceStore &store = service.store();
    // Everybody knows everybody, so any two demo users can chat at once.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (qsizetype j = i + 1; j < ids.size(); ++j)
            store.makeFriends(ids.at(i), ids.at(j));
    }
    // One account with no phone and no friends: the password change without an SMS code.
    {
        ServiceUser u;
        u.username = QStringLiteral("frank");
        u.password = QStringLiteral("frank123");
        u.name = QStringLiteral("Frank");
        service.addUser(std::move(u));
    }
    const qint64 alice = ids[0], bob = ids[1], carol = ids[2], dave = ids[3];
    store.user(alice)->money = QStringLiteral("1234.50");
    store.user(alice)->frozen = QStringLiteral("12");

    auto group = [&](const char *title, qint64 creator, const QList<qint64> &members) {
        ServiceGroup g;
        g.title = QString::fromUtf8(title);
        g.creator = creator;
        for (qint64 m : members) {
            ServiceGroup::Member member;
            member.userId = m;
            g.members.append(member);
        }
        return store.addGroup(std::move(g)).id;
    };
    const QString hikers = group("Weekend hikers", alice, { alice, bob, carol, dave });
    const QString books = group("Book club", bob, { bob, alice, carol });

    // Past days at fixed times of day; today a few minutes ago.
    const QDateTime now = QDateTime::currentDateTime();
    auto daysAgo = [&](int days, int hour, int minute) {
        return QDateTime(now.date().addDays(-days), QTime(hour, minute));
    };
    auto minutesAgo = [&](int minutes) { return now.addSecs(-60 * minutes); };
    auto chat = [](QDateTime when, qint64 from, qint64 to, const char *text, bool unread = false) {
        return DemoLine { when, from, to, QString(), QString::fromUtf8(text), unread };
    };
    auto said = [](QDateTime when, qint64 from, const QString &groupId, const char *text,
                    bool unread = false) {
        return DemoLine { when, from, 0, groupId, QString::fromUtf8(text), unread };
    };
    // The service pages open only by paths the service gives: a tip of the group every demo user
    // is in leads to the notices and the work screen, and those lead to the rest.
    const QString servicePages = QString::fromStdString(ServiceJson {
        { "text", "The service pages of this account: %notices% and %work%" },
        { "params",
            { { "notices", { { "text", "System notices" }, { "link", "/pages/system_notify" } } },
                { "work", { { "text", "Work screen" }, { "link", "/pages/smart_screen" } } } } } }
                                                            .dump());
    QList<DemoLine> lines = {
        said(daysAgo(4, 19, 2), bob, books, "Next month we read something short. Suggestions?"),
        said(daysAgo(4, 19, 10), alice, books, "How about a collection of short stories?"),
        said(daysAgo(4, 19, 14), carol, books, "+1, something we can finish in two weeks."),
        said(daysAgo(4, 19, 20), bob, books, "Short stories it is. I will pick three."),
        chat(daysAgo(3, 10, 30), dave, alice, "Hi Alice, it's Dave. Found you here at last."),
        chat(daysAgo(3, 10, 41), alice, dave, "Hi Dave! Good to have you on board."),
        chat(daysAgo(2, 9, 12), bob, alice, "Morning! Are we still on for the hike on Saturday?"),
        chat(daysAgo(2, 9, 15), alice, bob, "Yes! I'll bring the map and some snacks."),
        chat(daysAgo(2, 9, 16), bob, alice, "Great. Carol said she might join too."),
        chat(daysAgo(1, 14, 30), carol, alice, "Can you send me the slides from Tuesday?"),
        chat(daysAgo(1, 14, 36), alice, carol, "Sure, sending them tonight."),
        chat(daysAgo(1, 14, 37), carol, alice, "Thanks a lot!"),
        said(daysAgo(1, 18, 0), alice, hikers,
            "Saturday plan: meet at the north trailhead at 8:00."),
        said(daysAgo(1, 18, 4), carol, hikers, "Count me in!"),
        said(daysAgo(1, 18, 9), dave, hikers, "I'll drive, three seats free."),
        chat(daysAgo(1, 20, 5), alice, bob, "Weather looks good for Saturday."),
        DemoLine { minutesAgo(50), alice, 0, hikers, servicePages, false, QStringLiteral("tip") },
        said(minutesAgo(42), bob, hikers, "Photos from the last trip are up, have a look.", true),
        chat(minutesAgo(38), bob, alice, "Did you see the photos from last time?", true),
        chat(minutesAgo(37), bob, alice, "I put them in the group.", true),
        said(minutesAgo(9), carol, hikers, "Don't forget water bottles!", true),
    };
    std::stable_sort(lines.begin(), lines.end(),
        [](const DemoLine &a, const DemoLine &b) { return a.when < b.when; });

    int n = 0, tips = 0;
    for (const DemoLine &line : std::as_const(lines)) {
        ServiceMessage m;
        // Tips take numbers of their own: the texts keep the uuids of earlier runs.
        m.uuid = line.type == QLatin1String("tip") ? demoUuid(1000 + ++tips) : demoUuid(++n);
        m.from = line.from;
        m.to = line.to;
        m.groupId = line.groupId;
        m.time = line.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        m.data = ServiceJson::object();
        m.data["type"] = line.type.toStdString();
        m.data["data"] = line.text.toStdString();
        m.data["action"] = "send";
        m.data["uuid"] = m.uuid.toStdString();
        m.data["user_id"] = line.groupId.isEmpty() ? QString::number(line.to).toStdString() : "";
        m.data["group_id"] = line.groupId.toStdString();
        // Everything before today has been read; today's lines wait for their readers.
        if (!line.unreadByOthers) {
            if (line.groupId.isEmpty()) {
                m.readBy.insert(line.to);
            } else if (const ServiceGroup *g = store.group(line.groupId)) {
                for (const ServiceGroup::Member &member : g->members)
                    if (member.userId != line.from)
                        m.readBy.insert(member.userId);
            }
        }
        store.addMessage(std::move(m));
    }

    // A few moments with pictures, so profiles show their recent photos.
    auto picture = [&](qint64 owner, quint32 top, quint32 bottom, int n) {
        ServiceFile f;
        f.name = QStringLiteral("moment%1.bmp").arg(n);
        f.contentType = "image/bmp";
        f.data = demoPicture(top, bottom);
        f.owner = owner;
        return ServiceStore::filePath(store.addFile(std::move(f)));
    };
    struct DemoMoment {
        qint64 user;
        int daysAgo;
        const char *text;
        QList<QPair<quint32, quint32>> colours;
    };
    const QList<DemoMoment> moments = {
        { bob, 6, "Sunrise at the lake.", { { 0xFFB74D, 0x4FC3F7 }, { 0xFF8A65, 0x7986CB } } },
        { alice, 5, "New trail map is ready.", { { 0x81C784, 0x2E7D32 } } },
        { bob, 3, "Coffee break on the ridge.",
            { { 0x8D6E63, 0xD7CCC8 }, { 0x4DB6AC, 0x00695C }, { 0xBA68C8, 0x4A148C } } },
        { carol, 4,
            "Notes from the workshop: we walked through the new release plan, agreed on the "
            "order of the next three milestones, split the work between the two teams and set "
            "the date for the review. Thanks to everyone who stayed late to finish the slides, "
            "and to Dave for the coffee. The recording and the notes are in the shared folder; "
            "questions go to the group chat.",
            {} },
        { dave, 4, "Nine shots from the weekend.",
            { { 0xE57373, 0xFFCDD2 }, { 0xBA68C8, 0xE1BEE7 }, { 0x64B5F6, 0xBBDEFB },
                { 0x4DB6AC, 0xB2DFDB }, { 0xAED581, 0xDCEDC8 }, { 0xFFD54F, 0xFFF9C4 },
                { 0xFF8A65, 0xFFCCBC }, { 0xA1887F, 0xD7CCC8 }, { 0x90A4AE, 0xCFD8DC } } },
        { carol, 2, "Slides are done.", {} },
        { alice, 1, "Wild flowers by the path.",
            { { 0xF06292, 0xFFF176 }, { 0x9575CD, 0xE1BEE7 } } },
    };
    int pictures = 0;
    QList<qint64> momentIds;
    for (const DemoMoment &d : moments) {
        ServiceMoment m;
        m.userId = d.user;
        m.content = QString::fromUtf8(d.text);
        m.time = daysAgo(d.daysAgo, 8, 30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (const auto &[top, bottom] : d.colours)
            m.images << picture(d.user, top, bottom, ++pictures);
        momentIds << store.addMoment(std::move(m)).id;
    }

    // Likes and comments on them, in the order given (the ids rise in this order).
    struct DemoReaction {
        int moment; // index into `moments`
        qint64 user;
        int hoursLater;
        const char *comment; // none: a like
        int repliesTo = -1; // index into this list of the comment answered
    };
    const QList<DemoReaction> reactions = {
        { 0, carol, 2, nullptr },
        { 2, alice, 1, nullptr },
        { 2, alice, 2, "Which ridge is this?" },
        { 2, bob, 3, "The east one, an hour from the hut.", 2 },
        { 3, alice, 1, nullptr },
        { 3, bob, 2, "Thanks for the notes." },
        { 4, alice, 2, nullptr },
        { 4, bob, 3, nullptr },
        { 5, bob, 4, "Great work!" },
        { 6, bob, 1, nullptr },
        { 6, carol, 2, nullptr },
        { 6, carol, 3, "Beautiful colours!" },
        { 6, alice, 4, "Thanks, Carol!", 11 },
    };
    QHash<int, QPair<qint64, qint64>> commentOf; // reaction index -> comment id, its author
    for (qsizetype i = 0; i < reactions.size(); ++i) {
        const DemoReaction &r = reactions.at(i);
        ServiceMoment *m = store.moment(momentIds.at(r.moment));
        const QString time = daysAgo(moments.at(r.moment).daysAgo, 8 + r.hoursLater, 30)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!r.comment) {
            m->likes.append({ store.nextMomentLikeId(), r.user, time });
            continue;
        }
        ServiceMoment::Comment c;
        c.id = store.nextMomentCommentId();
        c.userId = r.user;
        c.content = QString::fromUtf8(r.comment);
        c.time = time;
        if (r.repliesTo >= 0) {
            c.replyCommentId = commentOf.value(r.repliesTo).first;
            c.replyUserId = commentOf.value(r.repliesTo).second;
        }
        commentOf.insert(int(i), { c.id, c.userId });
        m->comments.append(c);
    }
}

} // namespace ServiceApi
