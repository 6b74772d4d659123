// SPDX-License-Identifier: GPL-3.0-or-later
// Text rules: the full stop of an error report, the game's directory, the voice file's path.
#include "testmain.h"

#include "game/paths.h"
#include "platform/errortext.h"

// Runs three table-driven checks of pure functions, with no sound output or game window involved.
// Qt Test pairs each slot with the one of the same name plus `_data`: the latter fills a table,
// then the former runs once per row, fetches the columns by name and compares one call's result.
// Renaming a slot or a column therefore means renaming its counterpart too.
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
    // A bare literal in a row is stored as a QString decoded from UTF-8, so both columns must be
    // QString.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("report");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("latin letter") << "No such file"
                                  << "No such file.";
    QTest::newRow("cyrillic letter") << "Нет файла"
                                     << "Нет файла.";
    // Digits, the slash and the colon gain a stop just as letters do. Every row that changes ends
    // in a character coded 0x2F ('/') or above; the unchanged ones end at 0x2E ('.') or below, or
    // are empty.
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
    // Paths are bytes, not QString, because a file name need not be valid UTF-8 and decoding could
    // alter it. The rows need explicit QByteArray values to match the column type.
    QTest::addColumn<QByteArray>("executable");
    QTest::addColumn<QByteArray>("directory");
    QTest::newRow("usual") << QByteArray("/usr/lib/lepetaika/lepetaika")
                           << QByteArray("/usr/lib/lepetaika");
    // The separator is the whole directory here, so it is kept; dropping it would leave an empty
    // path.
    QTest::newRow("root") << QByteArray("/lepetaika") << QByteArray("/");
    // The last separator is dropped only when no other stands before it:
    // "/usr/lib/lepetaika/lepetaika" loses it, "/opt//lepetaika" keeps both.
    QTest::newRow("doubled separator stays")
        << QByteArray("/opt//lepetaika") << QByteArray("/opt//");
    QTest::newRow("cyrillic, UTF-8")
        << QByteArray("/home/мама/игры/lepetaika") << QByteArray("/home/мама/игры");
    // "Игры" in Windows-1251, as an archive from elsewhere leaves it: no valid UTF-8.
    QTest::newRow("cyrillic, Windows-1251")
        << QByteArray("/home/\xc8\xe3\xf0\xfb/lepetaika") << QByteArray("/home/\xc8\xe3\xf0\xfb");
    // A null QByteArray compares equal to an empty one, so either result passes.
    QTest::newRow("no directory") << QByteArray("lepetaika") << QByteArray();
}

void RulesTest::directoryOfExecutable()
{
    QFETCH(QByteArray, executable);
    QFETCH(QByteArray, directory);
    QCOMPARE(paths::directoryOf(executable), directory);
}

void RulesTest::voiceFileIsJoinedAsItStands_data()
{
    QTest::addColumn<QByteArray>("baseDir");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("А") << QByteArray("/usr/lib/lepetaika") << 0
                       << QByteArray("/usr/lib/lepetaika/chars/char0.wav");
    // Numbers count from zero in alphabet order, with Ё seventh, and are written without padding.
    QTest::newRow("Ё") << QByteArray("/g") << 6 << QByteArray("/g/chars/char6.wav");
    QTest::newRow("Я") << QByteArray("/g") << 32 << QByteArray("/g/chars/char32.wav");
    // "/chars/" is appended even to a base ending in a separator.
    QTest::newRow("root keeps both separators")
        << QByteArray("/") << 12 << QByteArray("//chars/char12.wav");
    QTest::newRow("bytes kept as they are")
        << QByteArray("/\xc8\xe3\xf0\xfb") << 1 << QByteArray("/\xc8\xe3\xf0\xfb/chars/char1.wav");
}

void RulesTest::voiceFileIsJoinedAsItStands()
{
    QFETCH(QByteArray, baseDir);
    QFETCH(int, number);
    QFETCH(QByteArray, file);
    // The column is int, so a row's number must lie within 0 to 255 or the cast would wrap it.
    QCOMPARE(paths::soundFileOf(baseDir, uint8_t(number)), file);
}

LEPETAIKA_TEST_MAIN(RulesTest)
#include "tst_rules.moc"
