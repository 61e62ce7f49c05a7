// The sound player: the steps of each sound, looping, and the real player without a device.
#include "foundation/quil_sound.h"

#include <QFile>
#include <QTest>

namespace {
// Writes each call down as text in order, so that a test can compare the whole sequence at once,
// including calls that should not be there.
class RecordingBackend final : public SoundBackend {
public:
    void release() override { steps << QStringLiteral("release"); }
    void setLooping(bool loop) override
    {
        steps << (loop ? QStringLiteral("loop") : QStringLiteral("once"));
    }
    // arg prints a whole qreal without decimals, so 1.0 is recorded as "volume 1".
    void setVolume(qreal v) override { steps << QStringLiteral("volume %1").arg(v); }
    void setSource(const QString &asset) override { steps << asset; }
    void resume() override { steps << QStringLiteral("resume"); }
    void stop() override { steps << QStringLiteral("stop"); }
    QStringList steps;
};
} // namespace

class TestQuilSound : public QObject {
    Q_OBJECT
    RecordingBackend rec;

private slots:
    // Has to stay the first test: Qt Test runs the slots in the order they are declared, and the
    // later tests rely on the initialize call made here.
    void nothingBeforeInitialize()
    {
        QuilSound::useBackend(&rec);
        QuilSound::playMessage();
        QuilSound::stop();
        QVERIFY(rec.steps.isEmpty());
        QVERIFY(!QuilSound::isInitialized());
        QuilSound::initialize();
        QVERIFY(QuilSound::isInitialized());
    }

    void eachSoundRunsTheFiveSteps_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("looping");
        QTest::newRow("message") << 0 << "message.mp3"
                                 << "once";
        QTest::newRow("scan") << 1 << "scan.mp3"
                              << "once";
        QTest::newRow("voice call") << 2 << "talk_call.mp3"
                                    << "loop";
        QTest::newRow("video call") << 3 << "talk_video_call.mp3"
                                    << "loop";
        QTest::newRow("hang-up") << 4 << "talk_cancel.mp3"
                                 << "once";
        // Takes the asset name straight from the caller and loops, as the calls do.
        QTest::newRow("plain play loops") << 5 << "other.mp3"
                                          << "loop";
    }
    void eachSoundRunsTheFiveSteps()
    {
        QFETCH(int, which);
        QFETCH(QString, asset);
        QFETCH(QString, looping);
        rec.steps.clear();
        switch (which) {
        case 0:
            QuilSound::playMessage();
            break;
        case 1:
            QuilSound::playScan();
            break;
        case 2:
            QuilSound::playAudioCall();
            break;
        case 3:
            QuilSound::playVideoCall();
            break;
        case 4:
            QuilSound::playTalkStop();
            break;
        default:
            QuilSound::play(asset);
            break;
        }
        // The order counts as well as the steps: the old sound is released before anything is set,
        // and resume comes last, when the source is in place.
        QCOMPARE(rec.steps,
            (QStringList { "release", looping, "volume 1", QStringLiteral("assets/audio/") + asset,
                "resume" }));
        if (which < 5) {
            QFile f(QStringLiteral(":/assets/audio/") + asset);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(asset));
            QVERIFY(f.size() > 1000);
        }
    }

    // The real player: its plugin, and with it Qt Multimedia, loads on its own thread at the first
    // sound, and it needs no device.
    void realPlayerWorksWithoutAudioDevice()
    {
        // A null backend switches from the recorder back to the real player.
        QuilSound::useBackend(nullptr);
        QuilSound::stop(); // nothing played yet
        QVERIFY(QuilSound::flush(std::chrono::milliseconds(100)));
#ifdef Q_OS_LINUX
        // Holds because the earlier tests played through the recorder, and a stop with nothing
        // playing must not load the library either.
        QVERIFY(!multimediaLoaded());
#endif
        QuilSound::playAudioCall();
        QuilSound::playMessage(); // ends the ring tone
        QuilSound::playScan();
        QuilSound::stop();
        QuilSound::stop();
        // The calls above return before their work is done. The long limit leaves time for loading
        // the plugin.
        QVERIFY(QuilSound::flush(std::chrono::seconds(20)));
#ifdef Q_OS_LINUX
        QVERIFY(multimediaLoaded());
#endif
    }

private:
    // Linux lists the files mapped into the process here, so a loaded library shows by its name.
    static bool multimediaLoaded()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia.so");
    }
};

QTEST_MAIN(TestQuilSound)
#include "tst_quil_sound.moc"
