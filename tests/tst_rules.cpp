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
    using paths::Style;
    QTest::addColumn<Style>("style");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("directory");
    QTest::newRow("usual") << Style::Posix << "/usr/lib/lepetaika/lepetaika"
                           << "/usr/lib/lepetaika";
    QTest::newRow("root") << Style::Posix << "/lepetaika"
                          << "/";
    QTest::newRow("doubled separator stays") << Style::Posix << "/opt//lepetaika"
                                             << "/opt//";
    QTest::newRow("cyrillic") << Style::Posix << "/home/мама/игры/lepetaika"
                              << "/home/мама/игры";
    QTest::newRow("no directory") << Style::Posix << "lepetaika"
                                  << "";
    QTest::newRow("colon is a name's on posix") << Style::Posix << "/mnt/c:/lepetaika"
                                                << "/mnt/c:";
    QTest::newRow("windows usual")
        << Style::Windows << "C:\\Program Files\\Лепетайка\\lepetaika.exe"
        << "C:\\Program Files\\Лепетайка";
    QTest::newRow("windows drive root") << Style::Windows << "C:\\lepetaika.exe"
                                        << "C:\\";
    QTest::newRow("windows doubled separator stays")
        << Style::Windows << "D:\\games\\\\lepetaika.exe"
        << "D:\\games\\\\";
    QTest::newRow("windows network share") << Style::Windows << "\\\\server\\games\\lepetaika.exe"
                                           << "\\\\server\\games";
    QTest::newRow("slash is no separator on windows") << Style::Windows << "C:\\games\\a/b.exe"
                                                      << "C:\\games";
}

void RulesTest::directoryOfExecutable()
{
    QFETCH(paths::Style, style);
    QFETCH(QString, executable);
    QFETCH(QString, directory);
    QCOMPARE(paths::directoryOf(executable, style), directory);
}

void RulesTest::voiceFileIsJoinedAsItStands_data()
{
    using paths::Style;
    QTest::addColumn<Style>("style");
    QTest::addColumn<QString>("baseDir");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("file");
    QTest::newRow("А") << Style::Posix << "/usr/lib/lepetaika" << 0
                       << "/usr/lib/lepetaika/chars/char0.wav";
    QTest::newRow("Ё") << Style::Posix << "/g" << 6 << "/g/chars/char6.wav";
    QTest::newRow("Я") << Style::Posix << "/g" << 32 << "/g/chars/char32.wav";
    QTest::newRow("root keeps both separators")
        << Style::Posix << "/" << 12 << "//chars/char12.wav";
    QTest::newRow("windows") << Style::Windows << "C:\\Program Files\\Лепетайка" << 32
                             << "C:\\Program Files\\Лепетайка\\chars\\char32.wav";
    QTest::newRow("windows drive root keeps both separators")
        << Style::Windows << "C:\\" << 6 << "C:\\\\chars\\char6.wav";
}

void RulesTest::voiceFileIsJoinedAsItStands()
{
    QFETCH(paths::Style, style);
    QFETCH(QString, baseDir);
    QFETCH(int, number);
    QFETCH(QString, file);
    QCOMPARE(paths::soundFileOf(baseDir, uint8_t(number), style), file);
}

LEPETAIKA_TEST_MAIN(RulesTest)
#include "tst_rules.moc"
