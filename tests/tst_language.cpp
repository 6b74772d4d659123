// SPDX-License-Identifier: GPL-3.0-or-later
// The game's own words in the user's language, loaded as the game loads them: Russian under a
// Russian locale, English otherwise, and the C library's part of a report in the same language.
// CTest runs this under LANG=ru_RU.UTF-8 and under LANG=C; LEPETAIKA_EXPECTED_LANGUAGE names the
// row of the table that the environment must bring.
#include "support/testsupport.h"
#include "testmain.h"

#include "testgame.h"

#include "platform/label.h"
#include "platform/panel.h"
#include "platform/translations.h"

using Access = TfrmMainTestAccess;

namespace {
struct Language
{
    const char *name; // LEPETAIKA_EXPECTED_LANGUAGE
    QString installed; // what translations::install says it installed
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

using testsupport::accessibleName;
} // namespace

class LanguageTest : public QObject
{
    Q_OBJECT
private slots:
    void ownTextsFollowTheLocale();
};

void LanguageTest::ownTextsFollowTheLocale()
{
    const QByteArray expected = qgetenv("LEPETAIKA_EXPECTED_LANGUAGE");
    const Language *language = nullptr;
    for (const Language &candidate : languages)
        if (expected == candidate.name)
            language = &candidate;
    QVERIFY2(language, "set LEPETAIKA_EXPECTED_LANGUAGE to a language of the table");

    // As the game's entry does, from where the build puts the translations beside the game.
    QCOMPARE(translations::install(*qApp, QStringLiteral(LEPETAIKA_BIN_DIR "/translations")),
             language->installed);

    QTemporaryDir dir; // no chars/ in it
    QVERIFY(dir.isValid());
    Game game(dir.path());
    ReportRecorder reports;
    game.tick();
    const int number = Access::charNo(*game.form);
    const QString voice = dir.path() + QStringLiteral("/chars/char%1.wav").arg(number);
    QCOMPARE(reports.texts, QStringList {language->report.arg(voice)});
    QCOMPARE(accessibleName(game.form->Label1), language->letterNumber.arg(number));

    // The game's own name for the end of the lesson is the same in every language.
    game.lessonTick();
    QCOMPARE(game.form->PanelChar->caption(), QStringLiteral("Game over"));
}

LEPETAIKA_TEST_MAIN(LanguageTest)
#include "tst_language.moc"
