/*
 * Starts a local service and points the process environment at it, so client code that reads those
 * variables talks to the test's own server. The constructor starts the service, saves the old
 * values and then overwrites them; the destructor puts them back and stops the service. The
 * remaining methods need a started service: they work on its store directly to open sessions, add
 * users and link friends, and callAs also sends a real HTTP request.
 */
#include "support/local_service_fixture.h"

#include "foundation/quil_encrypt.h"
#include "foundation/user_action.h"
#include "support/coro_wait.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

QString LocalServiceFixture::sharedDataDir()
{
    // Created on the first call and removed when the process exits normally, so the directory
    // outlives the single fixtures that use it.
    static QTemporaryDir dir;
    return dir.path();
}

QList<QByteArray> LocalServiceFixture::environmentNames()
{
    // The constructor saves what is listed here but sets the variables by name further down. A
    // variable added there must be added here too, or its old value is not restored.
    return { "CORVALIN_EXTRA_CA", "CORVALIN_SERVICE_PUBLIC_KEY", "CORVALIN_REST_BASE_URL",
        "CORVALIN_WS_URL" };
}

LocalServiceFixture::LocalServiceFixture(LocalService::Options options)
{
    if (options.dataDir.isEmpty())
        options.dataDir = sharedDataDir();
    // Returning before anything is saved leaves the environment untouched and m_savedEnv empty, so
    // the destructor then has nothing to put back.
    if (!m_service.start(options)) {
        qWarning("[service] fixture could not start the service: %s",
            qPrintable(m_service.errorString()));
        return;
    }
    // Must run before the qputenv calls below. qgetenv gives an empty array both for an unset
    // variable and for an empty one, so nullopt marks the unset case and the destructor can tell
    // them apart.
    for (const QByteArray &name : environmentNames()) {
        m_savedEnv.append({ name,
            qEnvironmentVariableIsSet(name.constData())
                ? std::optional<QByteArray>(qgetenv(name.constData()))
                : std::nullopt });
    }
    const QUrl ws = m_service.wsUrl();
    qputenv("CORVALIN_EXTRA_CA", m_service.caPemPath().toUtf8());
    qputenv("CORVALIN_SERVICE_PUBLIC_KEY", m_service.servicePublicKeyPath().toUtf8());
    qputenv("CORVALIN_REST_BASE_URL", m_service.baseUrl().toString().toUtf8());
    qputenv("CORVALIN_WS_URL", ws.toString().toUtf8());
}

LocalServiceFixture::~LocalServiceFixture()
{
    // Fixtures that overlap must be destroyed in reverse order: if B started after A, B saved A's
    // values, and restoring them last would leave the environment pointing at A's stopped service.
    for (const auto &[name, value] : m_savedEnv) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    m_service.stop();
}

QSslConfiguration LocalServiceFixture::sslConfiguration() const
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificate(m_service.caCertificate());
    return conf;
}

QVariant LocalServiceFixture::callAs(qint64 user, const QByteArray &method, const QString &route,
    const QList<QPair<QString, QString>> &fields)
{
    // Declared before the reply, so the reply is destroyed first and detaches itself from the
    // manager, which would otherwise delete it as its child.
    QNetworkAccessManager nam;
    QNetworkRequest req(m_service.apiUrl(route));
    req.setSslConfiguration(sslConfiguration());
    req.setRawHeader(
        "Authorization", "Bearer " + m_service.store().openSession(user, {}, {}).token.toUtf8());
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method, multi));
    // The form must live as long as the upload reads from it; as a child of the reply it is freed
    // together with it.
    multi->setParent(reply.get());
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // A reply that has already finished will not signal again, so waiting on it would use up the
    // full 10 seconds.
    if (!reply->isFinished())
        done.wait(10000);
    // The HTTP status is not looked at. A body that is not JSON, or an object without "data", ends
    // up as an invalid QVariant.
    return QJsonDocument::fromJson(reply->readAll()).toVariant().toMap().value("data");
}

QString LocalServiceFixture::signInClient(
    const ServiceUser &user, const QString &deviceId, const QVariantMap &extraFields)
{
    ServiceStore &store = m_service.store();
    // The id must belong to a user in this service's store, because the result is dereferenced to
    // fetch the key pair.
    ServiceUser *stored = store.user(user.id);
    const auto &keys = store.keysOf(*stored);
    const QString token = store.openSession(user.id, deviceId, {}).token;
    QVariantMap record { { QStringLiteral("id"), user.id },
        { QStringLiteral("username"), user.username } };
    if (!user.name.isEmpty())
        record.insert(QStringLiteral("name"), user.name);
    // Comes last so that a caller's field wins over the ones above: extraFields with a "name"
    // replaces user.name.
    record.insert(extraFields);
    QuilEncrypt::clearUserPem();
    // Blocks until the update has completed, so the client is signed in by the time the token is
    // returned.
    TestUtil::wait(UserAction::update({ { QStringLiteral("token"), token },
        { QStringLiteral("public_key"), QString::fromLatin1(keys.publicPem) },
        { QStringLiteral("private_key"), QString::fromLatin1(keys.privatePem) },
        { QStringLiteral("user"), record } }));
    return token;
}

QList<ServiceUser *> LocalServiceFixture::addFriends(
    const QStringList &accounts, const QString &password)
{
    QList<ServiceUser *> users;
    for (const QString &account : accounts) {
        QString name = account;
        // "alice" becomes "Alice". An empty account has no first character to change, hence the
        // check.
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        // The list holds addresses of users that addUser returns by reference; the caller does not
        // own them.
        users.append(&m_service.addUser(account, password, name));
    }
    // Starting j after i links each pair once and nobody to themselves: three accounts give (0,1),
    // (0,2) and (1,2).
    for (int i = 0; i < users.size(); ++i)
        for (int j = i + 1; j < users.size(); ++j)
            m_service.store().makeFriends(users[i]->id, users[j]->id);
    return users;
}
