// SPDX-License-Identifier: GPL-3.0-or-later
// The game's own words in the user's language, loaded as the game loads them: Russian under a
// Russian locale, English otherwise, and the system's part of a report in the same language,
// whatever the C library would say. CTest runs this under LANG=ru_RU.UTF-8, LANG=C, uk_UA (no
// translation: English), uk_UA with LANGUAGE=uk:ru (Russian) and ru_RU.KOI8-R;
// LEPETAIKA_EXPECTED_LANGUAGE names the row of the table that the environment must bring.
#include "support/testsupport.h"
#include "testmain.h"

#include "testgame.h"

#include "app/translations.h"
#include "core/errortext.h"
#include "sound/audiooutput.h"
#include "ui/numberlabel.h"

#include <cerrno>

using namespace Lepetaika;

namespace {
struct Language
{
    const char *name; // LEPETAIKA_EXPECTED_LANGUAGE
    QString installed; // what Translations::install says it installed
    QString report; // %1: the voice that cannot be opened
    QString letterNumber; // %1: the letter's number
};

const Language languages[] = {
    {"ru", QStringLiteral("ru"),
     QStringLiteral("Не удаётся открыть звуковой файл «%1»: Нет такого файла или каталога."),
     QStringLiteral("Буква номер %1")},
    {"en", QString(), QStringLiteral("Cannot open sound file \"%1\": No such file or directory."),
     QStringLiteral("Letter number %1")},
};

using TestSupport::accessibleName;
} // namespace

class tst_Language : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ownTextsFollowTheLocale();
    void soundFailuresAreToldInTheUsersLanguage_data();
    void soundFailuresAreToldInTheUsersLanguage();
    void systemErrorsAreInTheGamesLanguage_data();
    void systemErrorsAreInTheGamesLanguage();

private:
    const Language *m_language = nullptr;
};

void tst_Language::initTestCase()
{
    const QByteArray expected = qgetenv("LEPETAIKA_EXPECTED_LANGUAGE");
    for (const Language &candidate : languages)
        if (expected == candidate.name)
            m_language = &candidate;
    QVERIFY2(m_language, "set LEPETAIKA_EXPECTED_LANGUAGE to a language of the table");

    // As the game's entry does, from where the build puts the translations beside the game.
    QCOMPARE(Translations::install(*qApp, QStringLiteral(LEPETAIKA_BIN_DIR "/translations")),
             m_language->installed);
}

void tst_Language::ownTextsFollowTheLocale()
{

    QTemporaryDir dir; // no chars/ in it
    QVERIFY(dir.isValid());
    Game game(dir.path());
    ReportRecorder reports;
    game.tick();
    const int number = game.lesson->letterNumber();
    const QString voice = dir.path() + QStringLiteral("/chars/char%1.wav").arg(number);
    QCOMPARE(reports.texts, QStringList {m_language->report.arg(voice)});
    QCOMPARE(accessibleName(game.window->numberLabel()), m_language->letterNumber.arg(number));

    // The game's own name for the end of the lesson is the same in every language.
    game.end();
    QCOMPARE(game.window->letterPanel()->text(), QStringLiteral("Game over"));
}

// Every kind of sound failure has its words in each language, the same on every output; only
// the sound system's own words pass as they are.
void tst_Language::soundFailuresAreToldInTheUsersLanguage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("ru");

    using Kind = AudioError::Kind;
    const auto row = [](const char *name, Kind kind, const QString &systemText, const char *en,
                        const char *ru) {
        QTest::newRow(name) << int(kind) << systemText << QString::fromUtf8(en)
                            << QString::fromUtf8(ru);
    };
    row("no server", Kind::NoServer, {}, "no sound server", "нет звукового сервера");
    row("server not answering", Kind::ServerNotAnswering, {}, "the sound server does not answer",
        "звуковой сервер не отвечает");
    row("server lost", Kind::ServerLost, {}, "the connection to the sound server was lost",
        "связь со звуковым сервером потеряна");
    row("no device", Kind::NoDevice, {}, "no audio output device", "нет устройства вывода звука");
    row("device not answering", Kind::DeviceNotAnswering, {}, "the audio device does not answer",
        "звуковое устройство не отвечает");
    row("device lost", Kind::DeviceLost, {}, "the audio device was lost",
        "звуковое устройство пропало");
    row("device failed", Kind::DeviceFailed, {}, "the audio device failed",
        "сбой устройства вывода звука");
    row("not allowed", Kind::NotAllowed, {}, "the browser does not let the page play sound",
        "браузер не даёт странице играть звук");
    row("unsupported format", Kind::UnsupportedFormat, {}, "unsupported sample format",
        "неподдерживаемый формат звука");
    row("not open", Kind::NotOpen, {}, "no sound is open", "звук не открыт");
    row("no sound thread", Kind::NoSoundThread, {}, "cannot start the sound thread",
        "не удаётся запустить звуковой поток");
    row("no sound system", Kind::NoSoundSystem, {}, "cannot reach the sound system",
        "нет связи со звуковой системой");
    row("system's words", Kind::SystemError, QStringLiteral("Access denied"), "Access denied",
        "Access denied");
    row("system's number", Kind::SystemErrorCode, QStringLiteral("7"), "waveOut error 7",
        "ошибка waveOut 7");
}

void tst_Language::soundFailuresAreToldInTheUsersLanguage()
{
    QFETCH(int, kind);
    QFETCH(QString, systemText);
    QFETCH(QString, en);
    QFETCH(QString, ru);

    const AudioError error(AudioError::Kind(kind), systemText);
    QCOMPARE(int(error.kind()), kind);
    QCOMPARE(error.text(), m_language->installed == u"ru" ? ru : en);
}

void tst_Language::systemErrorsAreInTheGamesLanguage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("ru");
    QTest::newRow("no such file") << ENOENT << "No such file or directory"
                                  << "Нет такого файла или каталога";
    QTest::newRow("permission denied") << EACCES << "Permission denied"
                                       << "Отказано в доступе";
    QTest::newRow("symlink loop") << ELOOP << "Too many levels of symbolic links"
                                  << "Слишком много уровней символьных ссылок";
    // Beyond what opening a file gives: the C library's English, or the number.
    QTest::newRow("no space") << ENOSPC << "No space left on device"
                              << QStringLiteral("системная ошибка %1").arg(ENOSPC);
}

void tst_Language::systemErrorsAreInTheGamesLanguage()
{
    QFETCH(int, code);
    QFETCH(QString, en);
    QFETCH(QString, ru);
    QCOMPARE(ErrorText::systemError(code), m_language->installed == u"ru" ? ru : en);
}

LEPETAIKA_TEST_MAIN(tst_Language)
#include "tst_language.moc"
