// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology learns of the window: the letter and its number, after each new letter
// and at the end of the lesson.
#include "support/testsupport.h"
#include "testmain.h"

#include "testaccess.h"

#include "platform/label.h"
#include "platform/panel.h"

#include <QAccessible>

using Access = TfrmMainTestAccess;

namespace {
using testsupport::accessibleName;
using testsupport::alphabetUpper;

// The letter the form shows, spelled out here rather than taken from the game.
QString letterOf(const TfrmMain &form)
{
    // The number is an index from 0 into the 33 letters, so 6 gives Ё and 32 gives Я.
    const QChar upper = alphabetUpper.at(Access::charNo(form));
    return Access::charLower(form) ? upper.toLower() : upper;
}
} // namespace

// Every test builds its own window with makeForm(), so no letter or finished lesson carries over
// from one to the next.
class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void letterAndNumberAreNamed_data();
    void letterAndNumberAreNamed();
    void everyNewLetterIsNamed();
    void gameOverIsNamed();
};

void AccessibilityTest::letterAndNumberAreNamed_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("А") << 0;
    QTest::newRow("Ё") << 6;
    QTest::newRow("Й") << 10;
    QTest::newRow("Ъ") << 27;
    QTest::newRow("Я") << 32;
}

void AccessibilityTest::letterAndNumberAreNamed()
{
    QFETCH(int, number);
    const auto form = makeForm();
    // A fixed seed makes the draws below the same in each run.
    Access::seed(*form, 3);
    // The letter is drawn rather than set, so this draws until the wanted number comes up. The cap
    // of 10000 ends the loop if it never does, and the comparison below then fails instead of the
    // test hanging.
    for (int i = 0; i < 10000 && Access::charNo(*form) != number; ++i)
        Access::nextChar(*form);
    QCOMPARE(Access::charNo(*form), number);

    QCOMPARE(accessibleName(form->PanelChar), letterOf(*form));
    QCOMPARE(accessibleName(form->Label1), QStringLiteral("Letter number %1").arg(number));
    // The interface is used here without a null check. A label without one has already ended the
    // test above, where its name would be the placeholder text.
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Label1)->role(), QAccessible::StaticText);
    QCOMPARE(accessibleName(form.get()), QStringLiteral("Лепетайка"));
}

void AccessibilityTest::everyNewLetterIsNamed()
{
    const auto form = makeForm();
    Access::seed(*form, 11);
    // Both names are compared after every draw, so one that lags a letter behind is caught at that
    // step.
    for (int i = 0; i < 40; ++i) {
        Access::nextChar(*form);
        QCOMPARE(accessibleName(form->PanelChar), letterOf(*form));
        QCOMPARE(accessibleName(form->Label1),
                 QStringLiteral("Letter number %1").arg(Access::charNo(*form)));
    }
}

void AccessibilityTest::gameOverIsNamed()
{
    const auto form = makeForm();
    // Read before the lesson ends, as the text to compare with afterwards.
    const QString number = accessibleName(form->Label1);
    // Calling the timer's handler directly ends the lesson without waiting for the timer.
    form->TimerLessonTimer();
    QCOMPARE(accessibleName(form->PanelChar), QStringLiteral("Game over"));
    QCOMPARE(accessibleName(form->Label1), number); // the last letter's number stays
}

LEPETAIKA_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
