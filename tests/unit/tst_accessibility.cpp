// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology learns of the window: the letter and its number, after each new letter
// and at the end of the lesson.
#include "support/testsupport.h"
#include "testmain.h"

#include "testgame.h"

#include "ui/numberlabel.h"

#include <QAccessible>

using namespace Lepetaika;

namespace {
using TestSupport::accessibleName;
using TestSupport::alphabetUpper;

// The letter on show, spelled out here rather than taken from the game.
QString letterOf(const Lesson &lesson)
{
    const QChar upper = alphabetUpper.at(lesson.letterNumber());
    return lesson.isLowerCase() ? upper.toLower() : upper;
}
} // namespace

class tst_Accessibility : public QObject
{
    Q_OBJECT
private slots:
    void letterAndNumberAreNamed_data();
    void letterAndNumberAreNamed();
    void everyNewLetterIsNamed();
    void gameOverIsNamed();
    void windowIsNamedBeforeItShows();
};

void tst_Accessibility::letterAndNumberAreNamed_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("А") << 0;
    QTest::newRow("Ё") << 6;
    QTest::newRow("Й") << 10;
    QTest::newRow("Ъ") << 27;
    QTest::newRow("Я") << 32;
}

void tst_Accessibility::letterAndNumberAreNamed()
{
    QFETCH(int, number);
    Game game;
    const auto &form = game.window;
    game.lesson->seed(3);
    for (int i = 0; i < 10000 && game.lesson->letterNumber() != number; ++i)
        game.lesson->nextLetter();
    QCOMPARE(game.lesson->letterNumber(), number);

    QCOMPARE(accessibleName(form->letterPanel()), letterOf(*game.lesson));
    QCOMPARE(accessibleName(form->numberLabel()), QStringLiteral("Letter number %1").arg(number));
    QCOMPARE(QAccessible::queryAccessibleInterface(form->numberLabel())->role(),
             QAccessible::StaticText);
}

void tst_Accessibility::everyNewLetterIsNamed()
{
    Game game;
    const auto &form = game.window;
    game.lesson->seed(11);
    for (int i = 0; i < 40; ++i) {
        game.lesson->nextLetter();
        QCOMPARE(accessibleName(form->letterPanel()), letterOf(*game.lesson));
        QCOMPARE(accessibleName(form->numberLabel()),
                 QStringLiteral("Letter number %1").arg(game.lesson->letterNumber()));
    }
}

void tst_Accessibility::gameOverIsNamed()
{
    Game game;
    const auto &form = game.window;
    const QString number = accessibleName(form->numberLabel());
    game.end();
    QCOMPARE(accessibleName(form->letterPanel()), QStringLiteral("Game over"));
    QCOMPARE(accessibleName(form->numberLabel()), number); // the last letter's number stays
}

void tst_Accessibility::windowIsNamedBeforeItShows()
{
    Game game;
    const auto &form = game.window;
    const QString name = QStringLiteral("Лепетайка");
    // A screen reader may ask before the window first shows: Qt 6.11 then gives a window no name
    // of its own an empty one, and older Qts its title, so only the widget's own name tells there.
    QVERIFY(!form->isVisible());
    QCOMPARE(form->accessibleName(), name);
    QCOMPARE(accessibleName(form.get()), name);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(accessibleName(form.get()), name);
}

LEPETAIKA_TEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
