// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as built and as a child sees it: its form, its first letter, each new letter.
#include "testmain.h"

#include "testaccess.h"

#include "game/alphabet.h"
#include "platform/audiooutput.h"
#include "platform/label.h"
#include "platform/panel.h"

#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <set>

using Access = TfrmMainTestAccess;

namespace {
// Builds the main window on the system's audio output and checks it through its widgets, with
// TfrmMainTestAccess reaching the state they do not show. A new form already has a letter; tests
// that need a certain one seed the generator and call nextChar until it comes up. Then they
// compare captions, colours and geometry, or grab the panel as an image and look for pixels in
// exactly one of these two colours.
const QColor red(255, 0, 0);
const QColor navy(0, 0, 128);

// Draws letters until `wanted` says yes; the seed makes the walk repeatable.
void drawUntil(TfrmMain &form, const std::function<bool(int number)> &wanted)
{
    Access::seed(form, 7);
    // The letter already on show is tried first, so there may be no draw at all. The bound ends
    // the walk if the wanted letter never comes.
    for (int i = 0; i < 10000 && !wanted(Access::charNo(form)); ++i)
        Access::nextChar(form);
    QVERIFY(wanted(Access::charNo(form)));
}

int countPixels(const QImage &image, const QRect &area, const QColor &color)
{
    int count = 0;
    // bottom() and right() are the last row and column inside a QRect, hence <= here.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}
} // namespace

class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    void formIsAsDesigned();
    void firstLetterIsShownBeforeTheWindowIs();
    void eachStartDrawsAnotherSeries();
    void nextCharShowsLetterColourAndNumber();
    void letterIsDrawnInItsColourWithItsNumberInTheCorner_data();
    void letterIsDrawnInItsColourWithItsNumberInTheCorner();
    void narrowWindowKeepsTheLetterCentred();
};

void WindowTest::formIsAsDesigned()
{
    TfrmMain form(makeSystemAudioOutput());
    QCOMPARE(form.windowTitle(), QStringLiteral("Лепетайка"));
    QCOMPARE(form.size(), QSize(263, 262));
    QCOMPARE(form.pos(), QPoint(192, 124));
    QCOMPARE(form.font().pixelSize(), 11);
    // The icon, in the sizes the window system is given before the window shows.
    QCOMPARE(form.windowIcon().availableSizes(), (QList<QSize> {QSize(32, 32), QSize(64, 64)}));
    // An icon can list its sizes and still be blank, so its middle pixel must not be fully
    // transparent.
    QCOMPARE_GT(form.windowIcon().pixmap(32).toImage().pixelColor(16, 16).alpha(), 0);

    QCOMPARE(form.PanelChar->geometry(), QRect(0, 0, 263, 262));
    QCOMPARE(form.PanelChar->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(form.PanelChar->font().pixelSize(), 200);
    QCOMPARE(form.PanelChar->frameShape(), QFrame::Panel);
    QCOMPARE(form.PanelChar->frameShadow(), QFrame::Raised);
    QCOMPARE(form.PanelChar->lineWidth(), 1);
    QCOMPARE(form.PanelChar->color(), QColor(240, 240, 240));
    // The band the letter is drawn in is one line high and centred down.
    const QRect band = form.PanelChar->captionBand();
    QCOMPARE(band.height(), form.PanelChar->fontMetrics().height());
    // center() rounds to a whole pixel, and an odd height within an even one has no common middle,
    // so one pixel of difference is allowed.
    QVERIFY(qAbs(band.center().y() - form.PanelChar->rect().center().y()) <= 1);

    QCOMPARE(form.Label1->parentWidget(), form.PanelChar);
    QCOMPARE(form.Label1->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(form.Label1->font().pixelSize(), 11);
    QVERIFY(form.Label1->alignment() & Qt::AlignRight);
    // Fitted to its number, its right edge stays where the designer put it: the panel's edge.
    QCOMPARE(form.Label1->geometry().right() + 1, 263);
    QCOMPARE(form.Label1->geometry().top(), 248);
    QCOMPARE(form.Label1->width(),
             form.Label1->fontMetrics().horizontalAdvance(form.Label1->text()));

    QCOMPARE(form.TimerChar->interval(), 2000);
    QCOMPARE(form.TimerLesson->interval(), 300000);
    // Both timers run as soon as the form is built, and both repeat. Qt's default coarse timers
    // may be 5% off, 100 ms in a tick of 2000.
    for (const QTimer *timer : {form.TimerChar, form.TimerLesson}) {
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
    }
}

void WindowTest::firstLetterIsShownBeforeTheWindowIs()
{
    TfrmMain form(makeSystemAudioOutput());
    // Nothing here calls show(), so all that follows must be the constructor's work.
    QVERIFY(!form.isVisible());
    const int number = Access::charNo(form);
    QVERIFY(number >= 0 && number <= 32);
    QCOMPARE(form.PanelChar->caption(),
             QString(alphabet::toUnicode(uint8_t(Access::charCode(form)))));
    QCOMPARE(form.Label1->text(), QString::number(number));
    // The first letter starts with this flag set; nextChar by itself leaves it alone, as
    // nextCharShowsLetterColourAndNumber checks.
    QVERIFY(Access::playPending(form));
    QCOMPARE(Access::baseDir(form),
             QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

// Every start seeds the generator anew from the clock, so starts do not repeat each other.
void WindowTest::eachStartDrawsAnotherSeries()
{
    std::set<QString> series;
    for (int start = 0; start < 4; ++start) {
        TfrmMain form(makeSystemAudioOutput());
        // A series is eight captions, the constructor's and seven more: one letter could easily
        // agree by chance between two starts, eight in a row hardly.
        QString letters = form.PanelChar->caption();
        for (int i = 0; i < 7; ++i) {
            Access::nextChar(form);
            letters += form.PanelChar->caption();
        }
        series.insert(letters);
    }
    QCOMPARE(series.size(), size_t(4));
}

void WindowTest::nextCharShowsLetterColourAndNumber()
{
    TfrmMain form(makeSystemAudioOutput());
    Access::seed(form, 1);
    // Neither value is what the constructor leaves, so the checks at the end can tell that
    // nextChar changed neither.
    Access::setPlayPending(form, false);
    Access::setBaseDir(form, QStringLiteral("/somewhere"));

    std::set<std::pair<int, bool>> seen;
    // 33 letters in two cases make 66 pairs. The walk stops once all have come, and the fixed seed
    // makes it the same on every run.
    for (int i = 0; i < 2000 && seen.size() < 66; ++i) {
        Access::nextChar(form);
        const auto number = uint8_t(Access::charNo(form));
        const bool lower = Access::charLower(form);
        seen.insert({number, lower});
        QCOMPARE(Access::charCode(form), alphabet::charCode(number, lower));
        QCOMPARE(form.PanelChar->caption(),
                 QString(alphabet::toUnicode(alphabet::charCode(number, lower))));
        QCOMPARE(form.PanelChar->fontColor(), alphabet::isVowel(number) ? red : navy);
        QCOMPARE(form.Label1->text(), QString::number(number)); // its place, never its code
        // right() is x + width - 1, so the edge is 262 + 1. Numbers of one and two digits differ
        // in width, so the label has to move as it is refitted.
        QCOMPARE(form.Label1->geometry().right() + 1, 263);
    }
    QCOMPARE(seen.size(), size_t(66)); // every letter in both cases
    QVERIFY(!Access::playPending(form));
    QCOMPARE(Access::baseDir(form), QStringLiteral("/somewhere"));
}

// The rows take both ends of the alphabet and a vowel beside a consonant; the two signs, Ъ and Ь,
// are not vowels and so are navy.
void WindowTest::letterIsDrawnInItsColourWithItsNumberInTheCorner_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("otherColor");
    QTest::newRow("А red") << 0 << red << navy;
    QTest::newRow("Б navy") << 1 << navy << red;
    QTest::newRow("Ё red") << 6 << red << navy;
    QTest::newRow("Ж navy") << 7 << navy << red;
    QTest::newRow("Ъ navy") << 27 << navy << red;
    QTest::newRow("Ь navy") << 29 << navy << red;
    QTest::newRow("Я red") << 32 << red << navy;
}

void WindowTest::letterIsDrawnInItsColourWithItsNumberInTheCorner()
{
    QFETCH(int, number);
    QFETCH(QColor, color);
    QFETCH(QColor, otherColor);

    TfrmMain form(makeSystemAudioOutput());
    // Only the number is asked for, so the letter may come in either case and the checks below
    // must hold for both.
    drawUntil(form, [&](int n) { return n == number; });
    const QImage image = form.PanelChar->grab().toImage();
    const QRect panel = image.rect();

    // The strokes of a 200-pixel letter are solid colour over thousands of pixels, around the
    // centre.
    const QRect middle = panel.adjusted(40, 40, -40, -40);
    QVERIFY2(countPixels(image, middle, color) > 1500, "letter not drawn in its colour");
    // This covers the whole panel, so the number in the corner may not use the other letter colour
    // either.
    QCOMPARE(countPixels(image, panel, otherColor), 0);

    // The number sits in the lower right corner, in dark ink on the light panel.
    const QRect corner(panel.right() - 30, panel.bottom() - 14, 30, 14);
    int ink = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
        for (int x = corner.left(); x <= corner.right(); ++x)
            ink += image.pixelColor(x, y).lightness() < 100;
    QVERIFY2(ink > 3, "no number in the corner");
    QCOMPARE(form.Label1->text(), QString::number(number));
}

void WindowTest::narrowWindowKeepsTheLetterCentred()
{
    TfrmMain form(makeSystemAudioOutput());
    drawUntil(form, [](int n) { return n == 25; }); // Ш, wide
    // Qt holds back resize events while a widget is hidden, so the window must be on screen before
    // it is narrowed.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(60, 262);
    // The window system may answer the resize later, so the width is polled.
    QTRY_COMPARE(form.PanelChar->width(), 60);
    const QImage image = form.PanelChar->grab().toImage();
    // These start values are crossed on purpose: with no navy pixel found, right stays below left
    // and the check after the loop fails.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == navy) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    QVERIFY(right > left);
    // The letter is cut at both edges and stays centred.
    QVERIFY(left <= 2 && right >= image.width() - 3);
}

LEPETAIKA_TEST_MAIN(WindowTest)
#include "tst_window.moc"
