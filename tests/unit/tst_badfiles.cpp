// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever is in chars/, the game goes on: a voice it cannot open is reported on each attempt
// and the same letter tried again on the next tick; any voice it can open is played to its end.
// What the player itself says of each kind is in tst_voiceplayer.
#include "testmain.h"

#include "testgame.h"
#include "voicefiles.h"

#include "sound/voiceplayer.h"

#include <QElapsedTimer>
#include <QFile>

using namespace Lepetaika;

class tst_BadFiles : public QObject
{
    Q_OBJECT
private slots:
    void gameGoesOnWhateverTheVoice_data();
    void gameGoesOnWhateverTheVoice();
};

void tst_BadFiles::gameGoesOnWhateverTheVoice_data()
{
    QTest::addColumn<QString>("kind");
    // What each tick did: "v" voiced the letter, "n" drew the next, "r" reported, "-" nothing.
    QTest::addColumn<QString>("ticks");

    const QString reported = QStringLiteral("r r r r");
    for (const char *kind :
         {"missing", "empty", "header cut short", "not a wave file", "8 GiB of nothing",
          "directory", "symlink loop", "rate field 1 Hz", "768 kHz", "8 GiB sparse"})
        QTest::newRow(kind) << kind << reported;
#ifdef Q_OS_UNIX
    QTest::newRow("fifo") << "fifo" << reported;
#endif

    // Nothing to play: no device is opened, and the next letter comes on the same tick.
    QTest::newRow("header only") << "header only"
                                 << "n n n n";
    QTest::newRow("cut mid-sample") << "cut mid-sample"
                                    << "v n v n";
    QTest::newRow("claims far more") << "claims far more"
                                     << "v n v n";
    for (const char *kind : {"8-bit", "24-bit", "32-bit float", "96 kHz", "six channels", "µ-law",
                             "A-law", "IMA ADPCM", "MS ADPCM"})
        QTest::newRow(kind) << kind << "v n v n";
}

void tst_BadFiles::gameGoesOnWhateverTheVoice()
{
    QFETCH(QString, kind);
    QFETCH(QString, ticks);

    GameDir dir([&](const QString &path, int) { return VoiceFiles::make(kind, path); });
    QVERIFY(dir.ok);
    Game game(dir.path());
    ReportRecorder reports;

    QStringList did;
    for (qsizetype i = 0; i < ticks.split(u' ').size(); ++i) {
        const int letter = game.lesson->letterNumber();
        const QString caption = game.window->letterPanel()->text();
        const qsizetype reportsBefore = reports.texts.size();
        QElapsedTimer clock;
        clock.start();
        QString step = game.step();
        QCOMPARE_LT(clock.elapsed(), 1000);

        const qsizetype newReports = reports.texts.size() - reportsBefore;
        QCOMPARE_LE(newReports, 1); // one report per attempt, never more
        if (newReports == 1) {
            QCOMPARE(step, QStringLiteral("-")); // nothing voiced, nothing drawn
            QVERIFY(game.lesson->isVoiceDue()); // the same letter is still due
            step = QStringLiteral("r");
            // The report says which file and why, plainly, in one sentence.
            const QString &text = reports.texts.last();
            QVERIFY2(text.startsWith(
                         QStringLiteral("Cannot open sound file \"%1\": ").arg(dir.voice(letter))),
                     qPrintable(text));
            QVERIFY2(text.endsWith(u'.') && text.size() > dir.voice(letter).size() + 30,
                     qPrintable(text));
            QCOMPARE(game.lesson->letterNumber(), letter);
            QCOMPARE(game.window->letterPanel()->text(), caption);
        }
        did << step;
    }
    QCOMPARE(did.join(u' '), ticks);

    if (!reports.texts.isEmpty()) {
        // Once the voice is put right, the very letter that failed is heard, and no more reports.
        const int letter = game.lesson->letterNumber();
        const QString voice = dir.voice(letter);
        QFile::remove(voice);
        QDir(voice).removeRecursively();
        QVERIFY(WaveWriter::writeTone(voice, VoiceFiles::toneRate));
        const qsizetype reportCount = reports.texts.size();
        QCOMPARE(game.step(), QStringLiteral("v"));
        QCOMPARE(game.player->source(), voice);
        QCOMPARE(game.step(), QStringLiteral("n"));
        QCOMPARE(reports.texts.size(), reportCount);
    }
}

LEPETAIKA_TEST_MAIN(tst_BadFiles)
#include "tst_badfiles.moc"
