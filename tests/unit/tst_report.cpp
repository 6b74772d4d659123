// SPDX-License-Identifier: GPL-3.0-or-later
// The application's error report: the one box on screen follows the failed attempts, looked at
// as it is, without a modal loop, and closes only once a voice is heard again.
#include "testgame.h"
#include "testmain.h"

#include "app/application.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>

#include <stdexcept>

using namespace Lepetaika;

namespace {

QMessageBox *box()
{
    return GameApplication::instance()->reportBox();
}

bool boxShown()
{
    return box() && box()->isVisible();
}

// The failed attempts the box names: 1 when it names no number, 0 without a box.
int attemptsShown()
{
    if (!boxShown())
        return 0;
    const QString informative = box()->informativeText();
    if (informative.isEmpty())
        return 1;
    static const QRegularExpression number(QStringLiteral("\\d+"));
    return number.match(informative).captured().toInt();
}

// An event whose handler throws, which no code of the game expects.
class Thrower : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("nobody expected this");
        return QObject::event(event);
    }
};

} // namespace

class tst_Report : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void failureIsShownInOneCriticalBoxThatDoesNotBlock();
    void boxFollowsTheAttempts_data();
    void boxFollowsTheAttempts();
    void boxClosesWhenAVoiceIsHeardNotWhenOneOpens();
    void whatNobodyExpectedIsReportedAndStaysUntilClosed();
};

void tst_Report::init()
{
    GameApplication *app = GameApplication::instance();
    app->recovered();
    if (box())
        box()->close();
}

void tst_Report::failureIsShownInOneCriticalBoxThatDoesNotBlock()
{
    const QString text = QStringLiteral("Cannot open sound file \"/x/chars/char3.wav\": gone");
    GameApplication::instance()->reportFailure(text);

    QVERIFY(boxShown());
    QCOMPARE(box()->icon(), QMessageBox::Critical);
    QCOMPARE(box()->standardButtons(), QMessageBox::Ok);
    QCOMPARE(box()->buttons().size(), 1);
    QCOMPARE(box()->windowTitle(), QStringLiteral("Лепетайка"));
    QCOMPARE(box()->text(), text + u'.'); // with the full stop of the rule
    QVERIFY(box()->informativeText().isEmpty());
    // The game and its window go on while it is up.
    QCOMPARE(box()->windowModality(), Qt::NonModal);
    QVERIFY(!box()->testAttribute(Qt::WA_QuitOnClose));
}

void tst_Report::boxFollowsTheAttempts_data()
{
    // Calls in turn: "fail <text>", "heard" (a voice reached the speakers) or "closed" (the user
    // closes the box); then whether a failure is still open, the box's text ("" for no box) and
    // the failed attempts it counts.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attempts");
    QTest::newRow("one failure") << QStringList {"fail A"} << true << "A." << 1;
    QTest::newRow("the same again and again")
        << QStringList {"fail A", "fail A", "fail A"} << true << "A." << 3;
    // Each attempt counts, whatever its reason: the last is the one shown.
    QTest::newRow("another reason replaces the text and the count goes on")
        << QStringList {"fail A", "fail A", "fail B"} << true << "B." << 3;
    QTest::newRow("a voice heard closes it")
        << QStringList {"fail A", "fail A", "heard"} << false << "" << 0;
    QTest::newRow("failing again after a voice was heard counts afresh")
        << QStringList {"fail A", "heard", "fail A"} << true << "A." << 1;
    QTest::newRow("heard with nothing failed changes nothing")
        << QStringList {"heard"} << false << "" << 0;
    QTest::newRow("closed by the user, the failure stays open")
        << QStringList {"fail A", "fail A", "closed"} << true << "" << 0;
    QTest::newRow("closed, the next failure brings it back counting afresh")
        << QStringList {"fail A", "fail A", "closed", "fail A"} << true << "A." << 1;
    QTest::newRow("closed, then a voice is heard")
        << QStringList {"fail A", "closed", "heard"} << false << "" << 0;
}

void tst_Report::boxFollowsTheAttempts()
{
    QFETCH(QStringList, calls);
    QFETCH(bool, open);
    QFETCH(QString, text);
    QFETCH(int, attempts);

    GameApplication *app = GameApplication::instance();
    for (const QString &call : calls) {
        if (call == u"closed") {
            QVERIFY(boxShown());
            box()->close(); // as the window's close button does
        } else if (call == u"heard") {
            app->recovered();
        } else {
            app->reportFailure(call.section(u' ', 1));
        }
    }
    QCOMPARE(app->hasOpenFailure(), open);
    QCOMPARE(boxShown() ? box()->text() : QString(), text);
    QCOMPARE(attemptsShown(), attempts);
}

// A sink that takes the stream but plays none of it (PulseAudio's suspend-sink): each open
// succeeds and each stream fails again later. Until a voice is heard, the box stays up and
// counts every attempt; the first voice heard closes it.
void tst_Report::boxClosesWhenAVoiceIsHeardNotWhenOneOpens()
{
    GameDir dir(1000);
    QVERIFY(dir.ok);
    Game game(dir.path(), nullptr, Lesson::Clock::Manual);
    QSignalSpy failed(game.lesson.get(), &Lesson::voiceFailed);
    QSignalSpy heard(game.lesson.get(), &Lesson::voiceHeard);
    const int letter = game.lesson->letterNumber();
    game.output->silent = true;

    for (int attempt = 1; attempt <= 4; ++attempt) {
        game.tick();
        QCOMPARE(game.output->startCount, attempt); // the open succeeded
        game.play(std::chrono::milliseconds(1000));
        if (attempt > 1) { // still up, with the count of the attempts before
            QVERIFY(boxShown());
            QCOMPARE(attemptsShown(), attempt - 1);
        }
        game.output->failAfterOpen(AudioError(AudioError::Kind::ServerNotAnswering));
        QVERIFY(failed.wait(1000));
        QVERIFY(boxShown());
        QCOMPARE(attemptsShown(), attempt);
        QCOMPARE(game.lesson->letterNumber(), letter); // the same letter, not heard yet
    }
    QCOMPARE(heard.size(), 0);

    game.output->silent = false;
    game.tick();
    QVERIFY(boxShown()); // opened, not yet heard
    game.play(std::chrono::milliseconds(100));
    QCOMPARE(heard.size(), 1);
    QVERIFY(!boxShown());
    QVERIFY(!GameApplication::instance()->hasOpenFailure());
    QCOMPARE(failed.size(), 4);
}

// GameApplication::notify is the last net: what it catches is reported, and a voice heard does
// not close that report, since it says nothing of what failed.
void tst_Report::whatNobodyExpectedIsReportedAndStaysUntilClosed()
{
    Thrower thrower;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    QVERIFY(boxShown());
    QCOMPARE(box()->text(), QStringLiteral("nobody expected this."));
    GameApplication::instance()->recovered();
    QVERIFY(boxShown());
}

LEPETAIKA_TEST_MAIN(tst_Report)
#include "tst_report.moc"
