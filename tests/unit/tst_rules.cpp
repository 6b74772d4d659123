// SPDX-License-Identifier: GPL-3.0-or-later
// Text rules: the full stop of an error report and of the reasons inside it, the game's
// directory, the voice file's path.
#include "testmain.h"

#include "core/errortext.h"
#include "game/paths.h"

using namespace Lepetaika;

// Each rule is checked as a table: Qt Test runs a slot once for every row that its namesake ending
// in _data has added. The link is the name alone, so the two must be renamed together, or the
// QFETCH calls find no columns. The slots only hand text to ErrorText and Paths and compare what
// comes back.
class tst_Rules : public QObject
{
    Q_OBJECT
private slots:
    void reportEndsWithFullStopAfterLettersOnly_data();
    void reportEndsWithFullStopAfterLettersOnly();
    void reasonLosesItsFullStopsOnce_data();
    void reasonLosesItsFullStopsOnce();
    void directoryOfExecutable_data();
    void directoryOfExecutable();
    void voiceFileIsJoinedAsItStands_data();
    void voiceFileIsJoinedAsItStands();
};

void tst_Rules::reportEndsWithFullStopAfterLettersOnly_data()
{
    // Column names must equal the variable names in QFETCH, and the types must match too. Qt Test
    // turns a bare string literal in a row into a QString, so these need no wrapping.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("report");
    // An empty message stays empty: no lone full stop is made of nothing.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("latin letter") << "No such file"
                                  << "No such file.";
    QTest::newRow("cyrillic letter") << "Нет файла"
                                     << "Нет файла.";
    QTest::newRow("digit") << "error 5"
                           << "error 5.";
    // The slash sits just above the full stop in ASCII (0x2F after 0x2E). In this table a last
    // character above the full stop gains one, digits and the colon included; the full stop itself
    // and those below it, such as the hyphen (0x2D), gain nothing.
    QTest::newRow("slash") << "in /"
                           << "in /.";
    QTest::newRow("colon") << "reason:"
                           << "reason:.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    // The very last character decides. The text is not trimmed first, so the letter before the
    // space does not count and the space stays.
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

void tst_Rules::reportEndsWithFullStopAfterLettersOnly()
{
    QFETCH(QString, message);
    QFETCH(QString, report);
    QCOMPARE(ErrorText::withFullStop(message), report);
}

void tst_Rules::reasonLosesItsFullStopsOnce_data()
{
    // A library's text, the reason made of it, and the report that ends in it: one full stop.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("report");
    QTest::newRow("libsndfile") << "Format not recognised."
                                << "Format not recognised"
                                << "Format not recognised.";
    QTest::newRow("libsndfile, system error") << "System error : No such file or directory."
                                              << "System error : No such file or directory"
                                              << "System error : No such file or directory.";
    QTest::newRow("no full stop") << "Connection refused"
                                  << "Connection refused"
                                  << "Connection refused.";
    // Spaces and line ends hide the full stops, so both kinds must go: " Timeout... \r\n" loses
    // its line end, its three stops and its leading space.
    QTest::newRow("several, and spaces") << " Timeout... \r\n"
                                         << "Timeout"
                                         << "Timeout.";
    // Nothing is left of such a text, and the report made of it is empty as well, not a single
    // full stop.
    QTest::newRow("only full stops") << ".."
                                     << ""
                                     << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void tst_Rules::reasonLosesItsFullStopsOnce()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QFETCH(QString, report);
    QCOMPARE(ErrorText::withoutFullStop(text), reason);
    // Reached only when the reason was right, since QCOMPARE leaves the function on a mismatch; a
    // failure here therefore lies in adding the stop back.
    QCOMPARE(ErrorText::withFullStop(ErrorText::withoutFullStop(text)), report);
}

void tst_Rules::directoryOfExecutable_data()
{
    using Paths::Style;
    QTest::addColumn<Style>("style");
    // Paths are bytes, not QString, because a Posix name need not be valid UTF-8 and decoding
    // would lose such bytes. The rows must spell out QByteArray, as a bare literal would become a
    // QString and not fit the column.
    QTest::addColumn<QByteArray>("executable");
    QTest::addColumn<QByteArray>("directory");
    QTest::newRow("usual") << Style::Posix << QByteArray("/usr/lib/lepetaika/lepetaika")
                           << QByteArray("/usr/lib/lepetaika");
    // Cutting at the only separator would leave an empty path, so the root keeps it.
    QTest::newRow("root") << Style::Posix << QByteArray("/lepetaika") << QByteArray("/");
    QTest::newRow("doubled separator stays")
        << Style::Posix << QByteArray("/opt//lepetaika") << QByteArray("/opt//");
    QTest::newRow("cyrillic, UTF-8")
        << Style::Posix << QByteArray("/home/мама/игры/lepetaika") << QByteArray("/home/мама/игры");
    // "Игры" in Windows-1251, as an archive from elsewhere leaves it: no valid UTF-8.
    QTest::newRow("cyrillic, Windows-1251")
        << Style::Posix << QByteArray("/home/\xc8\xe3\xf0\xfb/lepetaika")
        << QByteArray("/home/\xc8\xe3\xf0\xfb");
    // Without a separator the result is empty, not "." or "/".
    QTest::newRow("no directory") << Style::Posix << QByteArray("lepetaika") << QByteArray();
    QTest::newRow("colon is a name's on posix")
        << Style::Posix << QByteArray("/mnt/c:/lepetaika") << QByteArray("/mnt/c:");
    QTest::newRow("windows usual")
        << Style::Windows << QByteArray("C:\\Program Files\\Лепетайка\\lepetaika.exe")
        << QByteArray("C:\\Program Files\\Лепетайка");
    // The separator stays here, because "C:" alone means the current directory of that drive on
    // Windows.
    QTest::newRow("windows drive root")
        << Style::Windows << QByteArray("C:\\lepetaika.exe") << QByteArray("C:\\");
    QTest::newRow("windows doubled separator stays")
        << Style::Windows << QByteArray("D:\\games\\\\lepetaika.exe")
        << QByteArray("D:\\games\\\\");
    QTest::newRow("windows network share")
        << Style::Windows << QByteArray("\\\\server\\games\\lepetaika.exe")
        << QByteArray("\\\\server\\games");
    // Only the backslash splits, so "a/b.exe" is taken as the file's name; splitting at the slash
    // would give "C:\games\a".
    QTest::newRow("slash is no separator on windows")
        << Style::Windows << QByteArray("C:\\games\\a/b.exe") << QByteArray("C:\\games");
}

void tst_Rules::directoryOfExecutable()
{
    QFETCH(Paths::Style, style);
    QFETCH(QByteArray, executable);
    QFETCH(QByteArray, directory);
    QCOMPARE(Paths::directoryOf(executable, style), directory);
}

void tst_Rules::voiceFileIsJoinedAsItStands_data()
{
    using Paths::Style;
    QTest::addColumn<Style>("style");
    QTest::addColumn<QByteArray>("baseDir");
    // An int, to match the plain literals in the rows; the test narrows it to uint8_t, which holds
    // all the numbers used here, 0 to 32.
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("А") << Style::Posix << QByteArray("/usr/lib/lepetaika") << 0
                       << QByteArray("/usr/lib/lepetaika/chars/char0.wav");
    // Ё counts in its alphabetical place, after Е (5), which moves the later letters up by one and
    // brings Я to 32. Numbers are written without leading zeros.
    QTest::newRow("Ё") << Style::Posix << QByteArray("/g") << 6 << QByteArray("/g/chars/char6.wav");
    QTest::newRow("Я") << Style::Posix << QByteArray("/g") << 32
                       << QByteArray("/g/chars/char32.wav");
    // A separator is added whatever the base ends with: "/" plus "/chars/char12.wav". The base "/"
    // is what directoryOf gives for a program in the root.
    QTest::newRow("root keeps both separators")
        << Style::Posix << QByteArray("/") << 12 << QByteArray("//chars/char12.wav");
    QTest::newRow("windows") << Style::Windows << QByteArray("C:\\Program Files\\Лепетайка") << 32
                             << QByteArray("C:\\Program Files\\Лепетайка\\chars\\char32.wav");
    QTest::newRow("windows drive root keeps both separators")
        << Style::Windows << QByteArray("C:\\") << 6 << QByteArray("C:\\\\chars\\char6.wav");
}

void tst_Rules::voiceFileIsJoinedAsItStands()
{
    QFETCH(Paths::Style, style);
    QFETCH(QByteArray, baseDir);
    QFETCH(int, number);
    QFETCH(QByteArray, file);
    QCOMPARE(Paths::soundFileOf(baseDir, uint8_t(number), style), file);
}

LEPETAIKA_TEST_MAIN(tst_Rules)
#include "tst_rules.moc"
