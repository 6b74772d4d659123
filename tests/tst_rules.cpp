// SPDX-License-Identifier: GPL-3.0-or-later
// Text rules: the full stop of an error report, the game's directory, the voice file's path.
#include "testmain.h"

#include "game/paths.h"
#include "platform/errortext.h"

class RulesTest : public QObject
{
    Q_OBJECT
private slots:
    void reportEndsWithFullStopAfterLettersOnly_data();
    void reportEndsWithFullStopAfterLettersOnly();
    void directoryOfExecutable_data();
    void directoryOfExecutable();
    void voiceFileIsJoinedAsItStands_data();
    void voiceFileIsJoinedAsItStands();
};

void RulesTest::reportEndsWithFullStopAfterLettersOnly_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("report");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("latin letter") << "No such file"
                                  << "No such file.";
    QTest::newRow("cyrillic letter") << "Нет файла"
                                     << "Нет файла.";
    QTest::newRow("digit") << "error 5"
                           << "error 5.";
    QTest::newRow("slash") << "in /"
                           << "in /.";
    QTest::newRow("colon") << "reason:"
                           << "reason:.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("space") << "trailing "
                           << "trailing ";
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("closing quote") << "file \"x\""
                                   << "file \"x\"";
    QTest::newRow("parenthesis") << "(no device)"
                                 << "(no device)";
    QTest::newRow("newline") << "line\n"
                             << "line\n";
}

void RulesTest::reportEndsWithFullStopAfterLettersOnly()
{
    QFETCH(QString, message);
    QFETCH(QString, report);
    QCOMPARE(errortext::withFullStop(message), report);
}

void RulesTest::directoryOfExecutable_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("directory");
    QTest::newRow("usual") << "/usr/lib/lepetaika/lepetaika"
                           << "/usr/lib/lepetaika";
    QTest::newRow("root") << "/lepetaika"
                          << "/";
    QTest::newRow("doubled separator stays") << "/opt//lepetaika"
                                             << "/opt//";
    QTest::newRow("cyrillic") << "/home/мама/игры/lepetaika"
                              << "/home/мама/игры";
    QTest::newRow("no directory") << "lepetaika"
                                  << "";
}

void RulesTest::directoryOfExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QString, directory);
    QCOMPARE(paths::directoryOf(executable), directory);
}

void RulesTest::voiceFileIsJoinedAsItStands_data()
{
    QTest::addColumn<QString>("baseDir");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("file");
    QTest::newRow("А") << "/usr/lib/lepetaika" << 0 << "/usr/lib/lepetaika/chars/char0.wav";
    QTest::newRow("Ё") << "/g" << 6 << "/g/chars/char6.wav";
    QTest::newRow("Я") << "/g" << 32 << "/g/chars/char32.wav";
    QTest::newRow("root keeps both separators") << "/" << 12 << "//chars/char12.wav";
}

void RulesTest::voiceFileIsJoinedAsItStands()
{
    QFETCH(QString, baseDir);
    QFETCH(int, number);
    QFETCH(QString, file);
    QCOMPARE(paths::soundFileOf(baseDir, uint8_t(number)), file);
}

LEPETAIKA_TEST_MAIN(RulesTest)
#include "tst_rules.moc"
