// A client signed in to the local service as a benchmark runs it: two users on the service
// (the client's own and a peer), the client's files in a directory of the benchmark, its REST
// client pointed at the service and its session and keys kept; the user's database open.
#pragma once

#include "support/service_thread.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace Bench {

struct SignedIn {
    qint64 userId = 0;
    qint64 peerId = 0;
    QString token;
    QByteArray publicPem;
    QByteArray privatePem;
};

// `beforeSession` runs after the files are set and before the session is kept (where the
// messaging engine is set up).
SignedIn signIn(
    ServiceThread &service, const QString &dir, const std::function<void()> &beforeSession = {});

} // namespace Bench
