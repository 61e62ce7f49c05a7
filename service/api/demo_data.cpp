// The run command's demo data: a few accounts to sign in with.
#include "service/api/service_api.h"
#include "service/local_service.h"

namespace ServiceApi {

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
        { "bob", "Bob", "13800000002", "" },
        { "carol", "Carol", "13800000003", "" },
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
    // Everybody knows everybody, so any two demo users can chat at once.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (qsizetype j = i + 1; j < ids.size(); ++j)
            service.store().makeFriends(ids.at(i), ids.at(j));
    }
}

} // namespace ServiceApi
