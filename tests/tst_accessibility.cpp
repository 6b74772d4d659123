// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology learns of the window: the letter and its number, after each new letter
// and at the end of the lesson.
#include "testmain.h"

#include "testaccess.h"

#include "platform/label.h"
#include "platform/panel.h"

#include <QAccessible>

using Access = TfrmMainTestAccess;

namespace {
const QString alphabetUpper = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");

QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

// The letter the form shows, spelled out here rather than taken from the game.
QString letterOf(const TfrmMain &form)
{
    const QChar upper = alphabetUpper.at(Access::charNo(form));
    return Access::charLower(form) ? upper.toLower() : upper;
}
} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void letterAndNumberAreNamed_data();
    void letterAndNumberAreNamed();
    void everyNewLetterIsNamed();
    void gameOverIsNamed();
    void windowIsNamedBeforeItShows();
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
    Access::seed(*form, 3);
    for (int i = 0; i < 10000 && Access::charNo(*form) != number; ++i)
        Access::nextChar(*form);
    QCOMPARE(Access::charNo(*form), number);

    QCOMPARE(accessibleName(form->PanelChar), letterOf(*form));
    QCOMPARE(accessibleName(form->Label1), QStringLiteral("Letter number %1").arg(number));
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Label1)->role(), QAccessible::StaticText);
}

void AccessibilityTest::everyNewLetterIsNamed()
{
    const auto form = makeForm();
    Access::seed(*form, 11);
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
    const QString number = accessibleName(form->Label1);
    form->TimerLessonTimer();
    QCOMPARE(accessibleName(form->PanelChar), QStringLiteral("Game over"));
    QCOMPARE(accessibleName(form->Label1), number); // the last letter's number stays
}

void AccessibilityTest::windowIsNamedBeforeItShows()
{
    const auto form = makeForm();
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

LEPETAIKA_TEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
