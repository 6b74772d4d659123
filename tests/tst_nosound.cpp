// SPDX-License-Identifier: GPL-3.0-or-later
#include "testmain.h"
#include "wavewriter.h"

#include "platform/audiooutput.h"
#include "platform/mediaplayer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

// The real output without a sound server, and with one that comes and goes: this test starts
// and stops its own private server, so it needs no fixture and leaves others' alone.
class TestNoSound : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void noServerGivesAnErrorNamingTheFile();
    void serverStartedLaterIsFoundAndLosingItEndsTheSound();

private:
    bool soundServer(const QString &command, QByteArray *output = nullptr);
    // Opens and fails; returns the message.
    QString failingOpen(TMediaPlayer &player);
    // Polls until Position() == Length(); returns the milliseconds it took, or -1.
    static qint64 msUntilEnd(const TMediaPlayer &player, qint64 limitMs);

    QTemporaryDir m_dir;
    QString m_serverDir;
    QString m_tone;
};

void TestNoSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_serverDir = m_dir.filePath(QStringLiteral("server"));
    m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(wavewriter::writeTone(m_tone, 22050)); // one second

    // Point every client at where the server will be, before SDL first looks for one.
    QByteArray env;
    QVERIFY(soundServer(QStringLiteral("env"), &env));
    for (const QByteArray &line : env.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            qputenv(line.left(equals).constData(), line.mid(equals + 1));
    }
    // A forced driver (dummy, disk) would "play" without any server.
    qunsetenv("SDL_AUDIODRIVER");
}

void TestNoSound::cleanupTestCase()
{
    soundServer(QStringLiteral("stop"));
}

bool TestNoSound::soundServer(const QString &command, QByteArray *output)
{
    QProcess script;
    script.start(QStringLiteral(LEPETAIKA_SOURCE_DIR "/tests/harness/sound-server"),
                 {command, m_serverDir});
    if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        qWarning("sound-server %s: %s", qPrintable(command), script.readAllStandardError().data());
        return false;
    }
    if (output)
        *output = script.readAllStandardOutput();
    return true;
}

QString TestNoSound::failingOpen(TMediaPlayer &player)
{
    QElapsedTimer clock;
    clock.start();
    try {
        player.Open();
    } catch (const EMCIDeviceError &error) {
        if (clock.elapsed() >= 1000)
            qWarning("Open() took %lld ms to fail", clock.elapsed());
        return QString::fromUtf8(error.what());
    }
    return {};
}

qint64 TestNoSound::msUntilEnd(const TMediaPlayer &player, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (player.Position() == player.Length())
            return clock.elapsed();
        QTest::qWait(5);
    }
    return -1;
}

void TestNoSound::noServerGivesAnErrorNamingTheFile()
{
    TMediaPlayer player(makeSystemAudioOutput());
    player.setFileName(m_tone);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        const QString message = failingOpen(player);
        QCOMPARE_LT(clock.elapsed(), 1000);
        qInfo("%s", qPrintable(message));
        const QString start
            = QStringLiteral("Cannot open sound file \"%1\": no audio device (").arg(m_tone);
        QVERIFY2(message.startsWith(start), qPrintable(message));
        // SDL's own words, whatever driver it fell back to.
        QVERIFY2(message.endsWith(u')') && message.size() > start.size() + 5, qPrintable(message));
        QVERIFY(!player.isOpen());
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Length());
    }
}

void TestNoSound::serverStartedLaterIsFoundAndLosingItEndsTheSound()
{
    TMediaPlayer player(makeSystemAudioOutput());
    player.setFileName(m_tone);
    QVERIFY(!failingOpen(player).isEmpty());

    QVERIFY(soundServer(QStringLiteral("start")));
    player.Open();
    QElapsedTimer sincePlay;
    sincePlay.start();
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 2205, 2000);

    const qint64 stopMs = sincePlay.elapsed();
    QVERIFY(soundServer(QStringLiteral("stop")));
    QCOMPARE_GE(msUntilEnd(player, 2000), 0);
    const qint64 lostMs = sincePlay.elapsed();
    qInfo("Server stopped %lld ms into a 1000 ms tone; the tone counted as finished at %lld ms",
          stopMs, lostMs);
    // Well before the tone's own end: SDL goes on pulling the source after losing the server.
    QCOMPARE_LT(lostMs, 800);
    QCOMPARE(player.Position(), player.Length());

    const QString message = failingOpen(player);
    QVERIFY2(message.contains(u"no audio device ("), qPrintable(message));
    QVERIFY(!player.isOpen());

    QVERIFY(soundServer(QStringLiteral("start")));
    player.Open();
    player.Play();
    const qint64 endMs = msUntilEnd(player, 3000);
    qInfo("Once the server was back, a 1000 ms tone ended after %lld ms", endMs);
    QCOMPARE_GE(endMs, 1000);
    QCOMPARE_LE(endMs, 1100);
}

LEPETAIKA_TEST_MAIN(TestNoSound)
#include "tst_nosound.moc"
