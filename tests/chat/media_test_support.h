// Shared by the media tests: a tiny list host for contents, fakes of the audio and video
// stack, and a small HTTP server for downloads.
#pragma once

#include "chat/message_list/bubble_content.h"
#include "chat/message_list/row_state_store.h"
#include "foundation/media_backend_plugin.h"
#include "foundation/units.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

// Lays out a few messages in a column, each through the content of its type, and records what
// the contents asked of it.
class TestHost : public QWidget, public BubbleHost {
public:
    // The message's "type" picks the content that draws it and its "uuid" is the key for lookups;
    // rect is empty until layoutRows() fills it.
    struct Row {
        QVariantMap message;
        bool own = false;
        QRect rect; // the content box
    };
    QList<Row> rows;
    // The uuids in the order of the contents' requests, repeats included; nothing here clears
    // them.
    QStringList updated, relayouts, animated;
    int maxWidth = 300;
    RowStateStore store;

    explicit TestHost(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // Lets a test show() the widget, with its layout and visibility, without a window
        // appearing.
        setAttribute(Qt::WA_DontShowOnScreen);
        resize(360, 200);
    }
    void add(const QVariantMap &message, bool own = false)
    {
        rows.append({ message, own, {} });
        layoutRows();
    }
    // The callers use the result unchecked, so each message added needs a type that has a content.
    BubbleContent *contentOf(const Row &row) const
    {
        return BubbleContents::forType(row.message.value(QStringLiteral("type")).toString());
    }
    // Built anew for each call, so a changed maxWidth counts from the next layout or paint. The
    // casts let const callers such as render() hand out the mutable store and host.
    BubbleContext ctx(const Row &row) const
    {
        BubbleContext c;
        c.uuid = row.message.value(QStringLiteral("uuid")).toString();
        c.own = row.own;
        c.scale = r(1);
        c.maxWidth = maxWidth;
        c.state = const_cast<RowStateStore *>(&store);
        c.host = const_cast<TestHost *>(this);
        return c;
    }
    // Own rows end at x 350 and the others start at x 10, with 10 pixels between rows. An own row
    // of 100x40 followed by one of 60 height gets the rect (250, 10, 100, 40), the second starts
    // at y 60, and the widget becomes 360x130.
    void layoutRows()
    {
        int y = 10;
        int w = 0;
        for (Row &row : rows) {
            const QSize s = contentOf(row)->sizeFor(row.message, ctx(row));
            row.rect = QRect(row.own ? 350 - s.width() : 10, y, s.width(), s.height());
            y += s.height() + 10;
            w = qMax(w, s.width());
        }
        resize(360, y);
        update();
    }
    // Returns the first match or null. The pointer goes into the list, so don't keep it across an
    // add().
    Row *row(const QString &uuid)
    {
        for (Row &r : rows)
            if (r.message.value(QStringLiteral("uuid")).toString() == uuid)
                return &r;
        return nullptr;
    }
    // Replaces the whole map, not single keys. An unknown uuid changes no message, but the rows
    // are still laid out again.
    void setMessage(const QVariantMap &message)
    {
        if (Row *r = row(message.value(QStringLiteral("uuid")).toString()))
            r->message = message;
        layoutRows();
    }
    // Paints every row into an image, as the list would.
    QImage render()
    {
        QImage img(size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(0xFFF6F6F6));
        QPainter p(&img);
        for (const Row &row : rows) {
            p.save();
            // Whatever a content paints outside the size it asked for is cut off.
            p.setClipRect(row.rect);
            contentOf(row)->paint(p, row.rect, row.message, ctx(row));
            p.restore();
        }
        return img;
    }
    // pos counts from the content box's corner, and the uuid must exist. The content is called
    // directly, not through Qt's event delivery. Both events are built before the press is
    // handled, so a relayout during the press doesn't move the release.
    void click(const QString &uuid, QPoint pos)
    {
        Row *r = row(uuid);
        const QPointF global = mapToGlobal(r->rect.topLeft() + pos);
        QMouseEvent press(QEvent::MouseButtonPress, r->rect.topLeft() + pos, global, Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, r->rect.topLeft() + pos, global,
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        contentOf(*r)->mousePress(&press, pos, r->message, ctx(*r));
        contentOf(*r)->mouseRelease(&release, pos, r->message, ctx(*r));
    }

    void updateRow(const QString &uuid) override { updated << uuid; }
    // Lays out every row, since a new height moves all rows below it.
    void relayoutRow(const QString &uuid) override
    {
        relayouts << uuid;
        layoutRows();
    }
    void animateRow(const QString &uuid) override { animated << uuid; }
    QWidget *hostWidget() override { return this; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, render());
    }
};

// The audio player of the tests: states change when told, and the test plays the source out.
class FakeAudioOutput : public MediaAudioOutput {
public:
    QList<QUrl> sources;
    QStringList calls;
    qint64 durationMs = 10'000;
    qint64 position = 0;
    State current = State::Stopped;

    // Rewinds, but leaves the state as it is and reports nothing.
    void setSource(const QUrl &url) override
    {
        sources << url;
        calls << QStringLiteral("source");
        position = 0;
    }
    void play() override
    {
        calls << QStringLiteral("play");
        setState(State::Playing);
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        setState(State::Paused);
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        setState(State::Stopped);
    }
    // Only records the seek; onPositionChanged comes from playTo() alone.
    void setPosition(qint64 ms) override
    {
        calls << QStringLiteral("seek:%1").arg(ms);
        position = ms;
    }
    // Zero while stopped, so the 10 seconds are known only once playing or paused.
    qint64 duration() const override { return current == State::Stopped ? 0 : durationMs; }
    State state() const override { return current; }

    // Reports real changes only: a second play() adds another "play" to the calls but no callback.
    // The state is stored first, so a handler that asks state() sees the new one.
    void setState(State s)
    {
        if (s == current)
            return;
        current = s;
        if (onStateChanged)
            onStateChanged(s);
    }
    // Works in any state and isn't limited to durationMs.
    void playTo(qint64 ms)
    {
        position = ms;
        if (onPositionChanged)
            onPositionChanged(ms);
    }
    // The source running out by itself: no "stop" enters the calls. Stopped is reported before the
    // finish, even if the state was Stopped already, and duration() is 0 in both callbacks.
    void finish()
    {
        current = State::Stopped;
        if (onStateChanged)
            onStateChanged(State::Stopped);
        if (onFinished)
            onFinished();
    }
};

class FakeVideoPlayback : public MediaVideoPlayback {
public:
    // Owned by the fake and deleted with it, so a parent it is placed in must not delete it first.
    QWidget *widget = new QWidget;
    QList<QUrl> sources;
    QStringList calls;
    qint64 durationMs = 0;
    qint64 pos = 0;
    bool playing = false;

    ~FakeVideoPlayback() override { delete widget; }
    QWidget *view() override { return widget; }
    void setSource(const QUrl &url) override { sources << url; }
    void play() override
    {
        calls << QStringLiteral("play");
        setPlaying(true);
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        setPlaying(false);
    }
    void setPosition(qint64 ms) override
    {
        calls << QStringLiteral("seek:%1").arg(ms);
        pos = ms;
    }
    qint64 duration() const override { return durationMs; }
    qint64 position() const override { return pos; }

    void setPlaying(bool p)
    {
        if (p == playing)
            return;
        playing = p;
        if (onPlayingChanged)
            onPlayingChanged(p);
    }
    // The duration is 0 until this runs. It is stored before the callbacks so that they can read
    // it, and buffering ends before the load is reported.
    void load(qint64 duration)
    {
        durationMs = duration;
        if (onBufferingChanged)
            onBufferingChanged(false);
        if (onLoaded)
            onLoaded();
    }
};

class FakeMediaFactory : public MediaBackendFactory {
public:
    // Not owned: valid only as long as the receiver of the latest createVideoPlayback() keeps that
    // playback.
    FakeVideoPlayback *lastVideo = nullptr;
    std::unique_ptr<MediaAudioOutput> createAudioOutput() override
    {
        return std::make_unique<FakeAudioOutput>();
    }
    std::unique_ptr<MediaVideoPlayback> createVideoPlayback() override
    {
        auto v = std::make_unique<FakeVideoPlayback>();
        lastVideo = v.get();
        return v;
    }
    QList<QUrl> probed;
    // Fails every probe, and calls done before returning, so the caller must be ready for the
    // result at once.
    void probeVideo(const QUrl &url, QSize, std::function<void(VideoFrameProbe)> done) override
    {
        probed << url;
        VideoFrameProbe p;
        p.error = QStringLiteral("fake cannot decode");
        done(p);
    }
};

// Answers GET and HEAD on loopback: a path maps to a status and a body; everything else 404.
class TinyHttpServer : public QTcpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };
    QHash<QString, Answer> answers;
    QStringList requests; // "GET /path"

    // No port is given, so the system picks a free one, which url() reads back.
    TinyHttpServer() { listen(QHostAddress::LocalHost); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(fd);
        // On the heap because a request may arrive in several pieces, long after this function
        // returned; the disconnected handler frees it.
        auto *buffer = new QByteArray;
        connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            *buffer += s->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // The blank line that ends the headers isn't here yet, so wait for more.
            if (end < 0)
                return;
            // "GET /a.mp4 HTTP/1.1" gives the method at 0 and the path at 1; value() yields an
            // empty string where a part is missing.
            const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->remove(0, end + 4);
            const QString method = QString::fromLatin1(line.value(0));
            const QString path = QString::fromLatin1(line.value(1));
            requests << method + QLatin1Char(' ') + path;
            // The lookup drops the query while requests keeps it: "/a.mp4?x=1" is answered as
            // "/a.mp4".
            const Answer a = answers.value(QUrl(path).path(), Answer { 404, "missing" });
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Length: "
                + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
            // A HEAD answer still carries the body's Content-Length, so a client learns the size
            // without the data.
            if (method != QLatin1String("HEAD"))
                out += a.body;
            s->write(out);
            // Closes only after the pending bytes are written, as "Connection: close" announces.
            s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
            delete buffer;
            s->deleteLater();
        });
    }
};
