// SPDX-License-Identifier: GPL-3.0-or-later
// The application's error report around the game's handlers: what a handler throws never reaches
// Qt, and the one box on screen follows the failures, looked at as it is, without a modal loop.
#include "testmain.h"

#include "app/application.h"
#include "core/handler.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScopeGuard>

#include <array>
#include <stdexcept>

namespace {

// A sender with its event, and a receiver whose handler throws what it was told to, if anything.
class Source : public QObject
{
    Q_OBJECT
signals:
    void fired();
};

class Receiver : public QObject
{
public:
    // What handle() throws from now on; "" for nothing.
    void failWith(const QString &text) { m_failure = text; }
    QString failure() const { return m_failure; }
    int calls() const { return m_calls; }

    void handle()
    {
        ++m_calls;
        if (!m_failure.isEmpty())
            throw std::runtime_error(m_failure.toStdString());
    }

private:
    QString m_failure;
    int m_calls = 0;
};

// Connects the receiver's handler as a handler of its own site, as the lesson runs its ticks.
void bind(Source &source, Receiver &receiver)
{
    const int site = handler::newSite();
    QObject::connect(&source, &Source::fired, &receiver,
                     [&receiver, site] { handler::run(site, [&receiver] { receiver.handle(); }); });
}

} // namespace

class ReportTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void handlerFailureIsCaughtAndShownInOneCriticalBox();
    void boxFollowsTheFailures_data();
    void boxFollowsTheFailures();
};

void ReportTest::init()
{
    if (QMessageBox *box = GameApplication::instance()->reportBox())
        box->hide();
    GameApplication::instance()->setTitle(QStringLiteral("Лепетайка"));
}

void ReportTest::handlerFailureIsCaughtAndShownInOneCriticalBox()
{
    Source source;
    Receiver receiver;
    bind(source, receiver);
    const auto succeed = qScopeGuard([&] {
        receiver.failWith({});
        emit source.fired();
    });
    receiver.failWith(QStringLiteral("Cannot open sound file \"/x/chars/char3.wav\": gone"));
    try {
        emit source.fired();
    } catch (...) {
        QFAIL("the handler's exception reached the signal's caller");
    }
    QCOMPARE(receiver.calls(), 1);

    const QMessageBox *box = GameApplication::instance()->reportBox();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->windowTitle(), QStringLiteral("Лепетайка"));
    QCOMPARE(box->text(), receiver.failure() + u'.'); // with the full stop of the rule
    QVERIFY(box->informativeText().isEmpty());
    // The game and its window go on while it is up.
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QVERIFY(!box->testAttribute(Qt::WA_QuitOnClose));
}

void ReportTest::boxFollowsTheFailures_data()
{
    // Calls in turn, each "<handler> <failure>" (handler 1 or 2) or "<handler> ok", or "closed"
    // (the user closes the box); then whether the box is up, whether a failure is still open, the
    // box's text, and the failed attempts it counts (1: it names no number).
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attempts");
    QTest::newRow("one failure") << QStringList {"1 A"} << true << true << "A." << 1;
    QTest::newRow("the same again and again")
        << QStringList {"1 A", "1 A", "1 A"} << true << true << "A." << 3;
    QTest::newRow("another failure replaces it")
        << QStringList {"1 A", "1 A", "1 B"} << true << true << "B." << 1;
    QTest::newRow("the failed handler succeeds")
        << QStringList {"1 A", "1 A", "1 ok"} << false << false << QString() << 0;
    QTest::newRow("another handler succeeds")
        << QStringList {"1 A", "2 ok", "1 A"} << true << true << "A." << 2;
    QTest::newRow("failing again after success")
        << QStringList {"1 A", "1 ok", "1 A"} << true << true << "A." << 1;
    QTest::newRow("the other handler fails the same way")
        << QStringList {"1 A", "2 A", "1 ok"} << true << true << "A." << 2;
    QTest::newRow("closed by the user, the failure stays open")
        << QStringList {"1 A", "1 A", "closed"} << false << true << QString() << 0;
    QTest::newRow("closed, the same failure brings it back counting afresh")
        << QStringList {"1 A", "1 A", "closed", "1 A"} << true << true << "A." << 1;
    QTest::newRow("closed, then the failed handler succeeds")
        << QStringList {"1 A", "closed", "1 ok"} << false << false << QString() << 0;
}

void ReportTest::boxFollowsTheFailures()
{
    QFETCH(QStringList, calls);
    QFETCH(bool, shown);
    QFETCH(bool, open);
    QFETCH(QString, text);
    QFETCH(int, attempts);

    struct Bound
    {
        Source source;
        Receiver receiver;
    };
    std::array<Bound, 2> bound;
    for (Bound &each : bound)
        bind(each.source, each.receiver);
    // The next row starts with no failure open.
    const auto succeed = qScopeGuard([&] {
        for (Bound &each : bound) {
            each.receiver.failWith({});
            emit each.source.fired();
        }
    });
    for (const QString &call : calls) {
        if (call == u"closed") {
            QMessageBox *box = GameApplication::instance()->reportBox();
            QVERIFY(box && box->isVisible());
            box->close(); // as the window's close button does
            continue;
        }
        Bound &which = bound.at(size_t(call.section(u' ', 0, 0).toInt() - 1));
        const QString outcome = call.section(u' ', 1);
        which.receiver.failWith(outcome == u"ok" ? QString() : outcome);
        emit which.source.fired();
    }

    const QMessageBox *box = GameApplication::instance()->reportBox();
    QCOMPARE(box && box->isVisible(), shown);
    QCOMPARE(GameApplication::instance()->hasOpenFailure(), open);
    if (!shown)
        return;
    if (!box)
        QFAIL("no report box");
    QCOMPARE(box->text(), text);
    QCOMPARE(box->informativeText().isEmpty(), attempts == 1);
    if (attempts > 1)
        QVERIFY2(box->informativeText().contains(QString::number(attempts)),
                 qPrintable(box->informativeText()));
}

LEPETAIKA_TEST_MAIN(ReportTest)
#include "tst_report.moc"
