// Avatars: generated badges, bundled assets, and pictures over http with the cache; other
// addresses never load.
#include "shell/components/avatar_image_loader.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QAbstractNetworkCache>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// Serves one picture over plain HTTP and counts the requests; any other path answers 404.
class PictureServer : public QTcpServer {
public:
    // Draws the picture and encodes it before listening, so the first request already finds its
    // bytes. The image is a blue square of 64 pixels with a yellow disc centred on (32, 28), which
    // gives the tests a known colour to look for.
    PictureServer()
    {
        QImage img(64, 64, QImage::Format_ARGB32);
        img.fill(QColor(0xFF3A8DF5));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xFFFFD54F));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(16, 12, 32, 32));
        // The painter must be finished before the image is saved.
        p.end();
        // The buffer writes into the member, so the bytes outlive the constructor and are there
        // for each later reply.
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                // Each readyRead is taken as one whole request. Splitting "GET /a.png HTTP/1.1" at
                // the spaces puts the path at index 1; text without a space gives an empty path
                // there and so a 404.
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray req = s->readAll();
                    const QByteArray path = req.split(' ').value(1);
                    requests.append(QString::fromLatin1(path));
                    if (path == "/a.png") {
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: "
                                 "max-age=3600\r\n"
                                 "Content-Length: "
                            + QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n");
                        s->write(png);
                    } else {
                        s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: "
                                 "close\r\n\r\n");
                    }
                    // Closes only after the written bytes have gone out, in line with the
                    // Connection: close header.
                    s->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one; url() reads it back.
        listen(QHostAddress::LocalHost);
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
    QByteArray png;
    QStringList requests;
};
} // namespace

// The slots run in the order declared and share one loader instance, so what one test leaves in it
// can meet the next.
class TstGuiAvatar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Comes first so that standard locations looked up from here on are the test ones, not the
        // user's own.
        QStandardPaths::setTestModeEnabled(true);
        QuilFont::installAppFont();
        // A picture cached by an earlier run on the same port would skip the request.
        AvatarImageLoader::instance().network()->cache()->clear();
    }
    void badges();
    void assetNeverTouchesNetwork();
    void networkPictureLoadsOnce();
    void failedPictureKeepsBadge();
    void unsafeAddressesShowBadge();
};

void TstGuiAvatar::badges()
{
    QWidget row;
    auto *h = new QHBoxLayout(&row);
    h->setSpacing(10);
    // The records cover both keys, Latin and Chinese text, a first character that takes two UTF-16
    // units, and a record with no keys at all.
    const QList<QVariantMap> records {
        { { "name", "abc" } },
        { { "name", "Team" } },
        { { "title", QStringLiteral("测试") } },
        { { "name", "ab" } },
        { { "name", QStringLiteral("小明") } },
        { { "title", QString::fromUcs4(U"\U0001F600 fans") } },
        {},
    };
    for (const QVariantMap &r : records)
        h->addWidget(new QuilAvatar(r, 40));
    h->addWidget(new QuilAvatar({ { "name", "Zoe" } }, 80));
    h->addWidget(new QuilAvatar({ { "name", "Zoe" } }, 20));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    const auto avatars = row.findChildren<QuilAvatar *>();
    QCOMPARE(avatars.first()->size(), QSize(40, 40));
    // The badge fills the circle: the centre is the gradient or the white letter, the corner is
    // clear.
    const QImage img = avatars.first()->grab().toImage();
    QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
    // A point near the top centre is inside the circle but above the letter, so it shows the
    // gradient alone. Red may run from 74 to 84 and blue from 250 up.
    const QColor mid = img.pixelColor(20, 3);
    QVERIFY(qAbs(mid.red() - 79) < 6 && qAbs(mid.blue() - 255) < 6);
    TestUtil::grab(&row, "avatar_badges");
    TestUtil::grabHiDpi(&row, "avatar_badges");
}

void TstGuiAvatar::assetNeverTouchesNetwork()
{
    PictureServer server;
    QuilAvatar a({ { "name", "Bot" }, { "avatar", "assets/images/share_0.png" } }, 40);
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    QVERIFY(a.showsPicture());
    // The picture is up, yet the loader has no state for its path: a bundled asset does not go
    // through the loader.
    QCOMPARE(AvatarImageLoader::instance().state("assets/images/share_0.png"),
        AvatarImageLoader::State::none);
    // A missing asset falls back to the badge.
    QuilAvatar missing({ { "name", "Bot" }, { "avatar", "assets/images/nope.png" } }, 40);
    QVERIFY(!missing.showsPicture());
    QVERIFY(server.requests.isEmpty());
}

void TstGuiAvatar::networkPictureLoadsOnce()
{
    PictureServer server;
    AvatarImageLoader::instance().clearMemory();
    const QString url = server.url("/a.png");
    QWidget row;
    auto *h = new QHBoxLayout(&row);
    auto *first = new QuilAvatar({ { "name", "Net" }, { "avatar", url } }, 40);
    auto *second = new QuilAvatar({ { "name", "Net" }, { "avatar", url } }, 56);
    h->addWidget(first);
    h->addWidget(second);
    row.show();
    QTRY_VERIFY(first->showsPicture());
    // No second wait: the one load has to serve both avatars, although their sizes differ.
    QVERIFY(second->showsPicture());
    QCOMPARE(server.requests, QStringList { "/a.png" });
    // Scaled from 64 to 40 pixels, the avatar's (20, 20) is the picture's (32, 32), 4 pixels from
    // the disc's centre and well inside its radius of 16. The grab is repeated until the colour
    // appears.
    QTRY_COMPARE(first->grab().toImage().pixelColor(20, 20).rgb(), QColor(0xFFFFD54F).rgb());
    TestUtil::grab(&row, "avatar_network");
    // A changed record shows its new picture state on the next build.
    first->setData({ { "name", "Net" } });
    QVERIFY(!first->showsPicture());
}

void TstGuiAvatar::failedPictureKeepsBadge()
{
    PictureServer server;
    QuilAvatar a({ { "name", "Gone" }, { "avatar", server.url("/missing.png") } }, 40);
    a.show();
    QTRY_COMPARE(AvatarImageLoader::instance().state(server.url("/missing.png")),
        AvatarImageLoader::State::failed);
    QVERIFY(!a.showsPicture());
    // Not asked again at once.
    QuilAvatar again({ { "name", "Gone" }, { "avatar", server.url("/missing.png") } }, 40);
    // Runs the event loop so that a second request, if one were made, could reach the server
    // before the count.
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), 1);
}

void TstGuiAvatar::unsafeAddressesShowBadge()
{
    // One address of each refused form: a file URL, an absolute path, two spellings of a resource
    // path, and an asset path that climbs out of its folder.
    for (const QString &avatar : { QStringLiteral("file:///etc/passwd"),
             QStringLiteral("/tmp/a.png"), QStringLiteral("qrc:/assets/images/radio_1.svg"),
             QStringLiteral(":/assets/images/radio_1.svg"),
             QStringLiteral("assets/../../etc/passwd") }) {
        QuilAvatar a({ { "name", "X" }, { "avatar", avatar } }, 40);
        QVERIFY2(!a.showsPicture(), qPrintable(avatar));
        // The state is none rather than failed, so the address was turned away without a load
        // being recorded.
        QCOMPARE(AvatarImageLoader::instance().state(avatar), AvatarImageLoader::State::none);
    }
}

QTEST_MAIN(TstGuiAvatar)
#include "tst_gui_avatar.moc"
