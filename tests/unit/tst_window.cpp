// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as built and as a child sees it: its form, its first letter, each new letter.
#include "testmain.h"

#include "testgame.h"

#include "game/alphabet.h"
#include "ui/numberlabel.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

using namespace Lepetaika;

namespace {
const QColor red(255, 0, 0);
const QColor navy(0, 0, 128);

// Draws letters until `wanted` says yes; the seed makes the walk repeatable.
void drawUntil(Lesson &lesson, const std::function<bool(int number)> &wanted)
{
    lesson.seed(7);
    for (int i = 0; i < 10000 && !wanted(lesson.letterNumber()); ++i)
        lesson.nextLetter();
    QVERIFY(wanted(lesson.letterNumber()));
}

int countPixels(const QImage &image, const QRect &area, const QColor &color)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) == color;
    return count;
}

// Where the panel's text is drawn, smoothed edges too: red or navy, where the number and the
// frame are grey.
QRect letterInk(const QImage &image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - c.blue()) > 40)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}
} // namespace

class tst_Window : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void formIsAsDesigned();
    void firstLetterIsShownBeforeTheWindowIs();
    void eachStartDrawsAnotherSeries();
    void eachDrawShowsTheLetterInItsCaseColourAndNumber();
    void lettersAndCasesAreDrawnEvenly();
    void letterIsDrawnInItsColourWithItsNumberInTheCorner_data();
    void letterIsDrawnInItsColourWithItsNumberInTheCorner();
    void narrowWindowKeepsTheLetterCentred();
    void numberKeepsItsPlaceWhenTheWindowIsResized_data();
    void numberKeepsItsPlaceWhenTheWindowIsResized();
    void gameOverIsSeenWholeInThePanel_data();
    void gameOverIsSeenWholeInThePanel();
    void windowAndItsEndAreSeenWholeOnTheScreen();
    void scaledWindowShowsTheLetterAndNumberWhole_data();
    void scaledWindowShowsTheLetterAndNumberWhole();
};

void tst_Window::initTestCase()
{
    // No voices lie beside the test: a tick on a slow machine (Wine, valgrind) would report that
    // in a modal box and hold the test up.
    GameApplication::instance()->setReportHandler([](const QString &, const QString &) {
        // The reports are the cycle's tests' business.
    });
}

void tst_Window::formIsAsDesigned()
{
    Game game;
    const auto &form = game.window;
    QCOMPARE(form->windowTitle(), QStringLiteral("Лепетайка"));
    QCOMPARE(form->size(), QSize(263, 262));
    QCOMPARE(form->pos(), QPoint(192, 124));
    QCOMPARE(form->font().pixelSize(), 11);
    // The icon, in the sizes the window system is given before the window shows.
    QCOMPARE(form->windowIcon().availableSizes(), (QList<QSize> {QSize(32, 32), QSize(64, 64)}));
    QCOMPARE_GT(form->windowIcon().pixmap(32).toImage().pixelColor(16, 16).alpha(), 0);

    // The layouts place the panel and the number once the window shows.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    QCOMPARE(form->letterPanel()->geometry(), QRect(0, 0, 263, 262));
    QCOMPARE(form->letterPanel()->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(form->letterPanel()->font().pixelSize(), 200);
    QCOMPARE(form->letterPanel()->frameShape(), QFrame::Panel);
    QCOMPARE(form->letterPanel()->frameShadow(), QFrame::Raised);
    QCOMPARE(form->letterPanel()->lineWidth(), 1);
    QCOMPARE(form->letterPanel()->palette().color(QPalette::Window), QColor(240, 240, 240));
    // One line of plain text, centred across and down, which never widens the window.
    QCOMPARE(form->letterPanel()->alignment(), Qt::AlignCenter);
    QCOMPARE(form->letterPanel()->textFormat(), Qt::PlainText);
    QVERIFY(!form->letterPanel()->wordWrap());
    QCOMPARE(form->letterPanel()->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);

    QVERIFY(form->letterPanel()->isAncestorOf(form->numberLabel()));
    QCOMPARE(form->numberLabel()->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(form->numberLabel()->font().pixelSize(), 11);
    QVERIFY(form->numberLabel()->alignment() & Qt::AlignRight);
    // Fitted to its number, its right edge stays where the designer put it: the panel's edge.
    const QPoint numberPlace = form->numberLabel()->mapTo(form->letterPanel(), QPoint());
    QCOMPARE(numberPlace.x() + form->numberLabel()->width(), 263);
    QCOMPARE(numberPlace.y(), 248);
    QTRY_COMPARE(form->numberLabel()->width(),
                 form->numberLabel()->fontMetrics().horizontalAdvance(form->numberLabel()->text()));

    QList<int> intervals;
    const QList<QTimer *> timers = game.lesson->findChildren<QTimer *>();
    for (const QTimer *timer : timers) {
        intervals << timer->interval();
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->isSingleShot(), timer->interval() == 300000); // the lesson ends once
    }
    std::sort(intervals.begin(), intervals.end());
    QCOMPARE(intervals, (QList<int> {2000, 300000}));
}

void tst_Window::firstLetterIsShownBeforeTheWindowIs()
{
    Game game;
    const auto &form = game.window;
    QVERIFY(!form->isVisible());
    const int number = game.lesson->letterNumber();
    QVERIFY(number >= 0 && number <= 32);
    QCOMPARE(form->letterPanel()->text(), QString(game.lesson->letter()));
    QCOMPARE(form->numberLabel()->text(), QString::number(number));
    QVERIFY(game.lesson->isVoiceDue());
}

// Every start seeds the generator anew from the clock, so starts do not repeat each other.
void tst_Window::eachStartDrawsAnotherSeries()
{
    std::set<QString> series;
    for (int start = 0; start < 4; ++start) {
        Game game;
        const auto &form = game.window;
        QString letters = form->letterPanel()->text();
        for (int i = 0; i < 7; ++i) {
            game.lesson->nextLetter();
            letters += form->letterPanel()->text();
        }
        series.insert(letters);
    }
    QCOMPARE(series.size(), size_t(4));
}

void tst_Window::eachDrawShowsTheLetterInItsCaseColourAndNumber()
{
    Game game;
    const auto &form = game.window;
    game.lesson->seed(1);
    game.lesson->setBaseDir("/somewhere");

    std::set<std::pair<int, bool>> seen;
    for (int i = 0; i < 2000 && seen.size() < 66; ++i) {
        game.lesson->nextLetter();
        const auto number = uint8_t(game.lesson->letterNumber());
        const bool lower = game.lesson->isLowerCase();
        seen.insert({number, lower});
        QCOMPARE(game.lesson->letter(), Alphabet::letter(number, lower));
        QCOMPARE(form->letterPanel()->text(), QString(Alphabet::letter(number, lower)));
        QCOMPARE(form->letterPanel()->palette().color(QPalette::WindowText),
                 Alphabet::isVowel(number) ? red : navy);
        QCOMPARE(form->numberLabel()->text(), QString::number(number)); // its place, never its code
    }
    QCOMPARE(seen.size(), size_t(66)); // every letter in both cases
    QVERIFY(game.lesson->isVoiceDue()); // the first letter's, which no draw changes
    QCOMPARE(game.lesson->baseDir(), QByteArray("/somewhere"));
}

// Chi-square against a flat spread, over the lesson's own draws: a draw that favours some
// letters or a case (a bound of 49 for the case, or 26 of 50 values for lower case) fails it.
void tst_Window::lettersAndCasesAreDrawnEvenly()
{
    Game game;
    game.lesson->seed(20261222);
    constexpr int draws = 66000;
    std::array<int, 33> letters {};
    std::array<int, 2> cases {};
    for (int i = 0; i < draws; ++i) {
        game.lesson->nextLetter();
        ++letters[size_t(game.lesson->letterNumber())];
        ++cases[game.lesson->isLowerCase() ? 1 : 0];
    }

    auto chiSquare = [](const auto &counts, double expected) {
        double sum = 0;
        for (int count : counts)
            sum += (count - expected) * (count - expected) / expected;
        return sum;
    };
    const double letterChi = chiSquare(letters, draws / 33.0);
    const double caseChi = chiSquare(cases, draws / 2.0);
    qInfo("chi-square: letters %.1f, cases %.1f (%d lower of %d)", letterChi, caseChi, cases[1],
          draws);
    // 99.9 % points of chi-square: 32 degrees of freedom 62.5, one degree 10.8.
    QVERIFY2(letterChi < 62.5, "letters are not drawn evenly");
    QVERIFY2(caseChi < 10.8, "cases are not drawn evenly");
}

void tst_Window::letterIsDrawnInItsColourWithItsNumberInTheCorner_data()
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

void tst_Window::letterIsDrawnInItsColourWithItsNumberInTheCorner()
{
    QFETCH(int, number);
    QFETCH(QColor, color);
    QFETCH(QColor, otherColor);

    Game game;
    const auto &form = game.window;
    drawUntil(*game.lesson, [&](int n) { return n == number; });
    const QImage image = form->letterPanel()->grab().toImage();
    const QRect panel = image.rect();

    // The strokes of a 200-pixel letter are solid colour over thousands of pixels, around the
    // centre.
    const QRect middle = panel.adjusted(40, 40, -40, -40);
    QVERIFY2(countPixels(image, middle, color) > 1500, "letter not drawn in its colour");
    QCOMPARE(countPixels(image, panel, otherColor), 0);

    // The number sits in the lower right corner, in dark ink on the light panel.
    const QRect corner(panel.right() - 30, panel.bottom() - 14, 30, 14);
    int ink = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
        for (int x = corner.left(); x <= corner.right(); ++x)
            ink += image.pixelColor(x, y).lightness() < 100;
    QVERIFY2(ink > 3, "no number in the corner");
    QCOMPARE(form->numberLabel()->text(), QString::number(number));
}

void tst_Window::narrowWindowKeepsTheLetterCentred()
{
    Game game;
    const auto &form = game.window;
    drawUntil(*game.lesson, [](int n) { return n == 25; }); // Ш, wide
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->resize(60, 262);
    QTRY_COMPARE(form->letterPanel()->width(), 60);
    const QImage image = form->letterPanel()->grab().toImage();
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

void tst_Window::numberKeepsItsPlaceWhenTheWindowIsResized_data()
{
    QTest::addColumn<QSize>("size");
    // Sizes at which the letter, centred, leaves the number's place free.
    QTest::newRow("designed") << QSize(263, 262);
    QTest::newRow("larger") << QSize(340, 340);
    QTest::newRow("wider") << QSize(500, 262);
    QTest::newRow("smaller") << QSize(200, 150);
    QTest::newRow("narrow") << QSize(60, 262);
}

// The form puts the label at Left 232, Top 248 of the panel, right-justified: fitted to each
// number, it keeps its right edge at 263. The panel follows the window; the label stays.
void tst_Window::numberKeepsItsPlaceWhenTheWindowIsResized()
{
    QFETCH(QSize, size);
    const QRect designed(232, 248, 31, 14);
    Game game;
    const auto &form = game.window;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->resize(size);
    QTRY_COMPARE(form->letterPanel()->size(), size);

    for (int number : {7, 25, 1}) { // one digit, two, one again
        drawUntil(*game.lesson, [&](int n) { return n == number; });
        // Laid out anew once the event loop runs, before the number is drawn.
        QTRY_COMPARE(form->numberLabel()->width(),
                     form->numberLabel()->fontMetrics().horizontalAdvance(QString::number(number)));
        const QRect label(form->numberLabel()->mapTo(form->letterPanel(), QPoint()),
                          form->numberLabel()->size());
        QCOMPARE(label.top(), designed.top());
        QCOMPARE(label.left() + label.width(), designed.left() + designed.width());

        // Drawn there: grey ink where the form puts the number, none in the panel's new corner.
        const QImage image = form->letterPanel()->grab().toImage();
        auto inkIn = [&](const QRect &area) {
            int ink = 0;
            const QRect inside = area & image.rect().adjusted(1, 1, -1, -1); // less the frame
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    ink += c.lightness() < 100 && std::abs(c.red() - c.blue()) < 20;
                }
            return ink;
        };
        if (image.rect().contains(designed))
            QVERIFY2(inkIn(designed) > 3, "no number where the form puts it");
        const QRect corner(image.width() - 32, image.height() - 15, 31, 14);
        if (!corner.intersects(designed))
            QCOMPARE(inkIn(corner), 0);
    }
}

void tst_Window::gameOverIsSeenWholeInThePanel_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("resizedAfterTheEnd");
    QTest::newRow("designed") << QSize(263, 262) << false;
    QTest::newRow("narrow") << QSize(60, 262) << false;
    QTest::newRow("narrowed after the end") << QSize(60, 262) << true;
    // 640x480 at scale 2, the window fitted to the screen
    QTest::newRow("small screen") << QSize(263, 240) << false;
    QTest::newRow("low") << QSize(500, 40) << true;
    QTest::newRow("large") << QSize(1200, 800) << false;
    QTest::newRow("enlarged after the end") << QSize(1200, 800) << true;
}

// "Game over" in the letter's font is several times as wide as the panel: the whole of it must
// be seen, at whatever size the window has or takes.
void tst_Window::gameOverIsSeenWholeInThePanel()
{
    QFETCH(QSize, size);
    QFETCH(bool, resizedAfterTheEnd);
    Game game;
    const auto &form = game.window;
    QLabel *panel = form->letterPanel();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    if (!resizedAfterTheEnd)
        form->resize(size);
    game.lesson->end();
    if (resizedAfterTheEnd)
        form->resize(size);
    QTRY_COMPARE(panel->size(), size);
    QCOMPARE(panel->text(), QStringLiteral("Game over"));

    const QImage image = panel->grab().toImage();
    const QRect drawn = letterInk(image);
    const QRect text = QFontMetrics(panel->font()).tightBoundingRect(panel->text());
    qInfo("%dx%d: text %dx%d drawn %dx%d at %d,%d, font %d px", size.width(), size.height(),
          text.width(), text.height(), drawn.width(), drawn.height(), drawn.x(), drawn.y(),
          panel->font().pixelSize());
    // Clear of the frame on every side, and about as wide as the whole text (the palest of the
    // smoothed edges aside): a cut one is a fraction of it.
    QVERIFY2(panel->contentsRect().adjusted(1, 1, -1, -1).contains(drawn), "cut at an edge");
    QCOMPARE_GE(drawn.width(), text.width() * 9 / 10);
    QCOMPARE_LE(panel->font().pixelSize(), 200);
    // As large as fits: at the designed size it is still large print for a child (54 pixels
    // with Linux's font engine, 43 with Windows').
    if (size == QSize(263, 262))
        QCOMPARE_GE(panel->font().pixelSize(), 40);
    if (size.width() >= 1200)
        QCOMPARE(panel->font().pixelSize(), 200);
}

// The window as it first shows on the screen the test runs on: ctest runs this on small and
// large screens at several scale factors (tests/CMakeLists.txt), with no window frame, as on a
// display without a window manager. The panel is grabbed in the screen's own pixels, where a
// fractional scale rounds the text's size.
void tst_Window::windowAndItsEndAreSeenWholeOnTheScreen()
{
    Game game;
    const auto &form = game.window;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QRect room = form->screen()->availableGeometry();
    qInfo("screen %dx%d at scale %.2f: window %dx%d at %d,%d", room.width(), room.height(),
          form->devicePixelRatio(), form->width(), form->height(), form->x(), form->y());
    QVERIFY2(room.contains(form->frameGeometry()), "the window is not wholly on the screen");
    QLabel *panel = form->letterPanel();
    const auto numberIsInThePanel = [&] {
        const NumberLabel *number = form->numberLabel();
        return panel->rect().contains(QRect(number->mapTo(panel, QPoint()), number->size()));
    };
    QTRY_VERIFY2(numberIsInThePanel(), "the number is not in the panel");

    game.lesson->end();
    const QPixmap shot = panel->grab();
    const QImage image = shot.toImage();
    const qreal scale = shot.devicePixelRatio();
    QCOMPARE(scale, form->devicePixelRatio());
    const QRect drawn = letterInk(image);
    const QRect inside(panel->contentsRect().topLeft() * scale,
                       panel->contentsRect().size() * scale);
    const QRect text = QFontMetrics(panel->font()).tightBoundingRect(panel->text());
    qInfo("text %dx%d, drawn %dx%d at %d,%d of %dx%d", text.width(), text.height(), drawn.width(),
          drawn.height(), drawn.x(), drawn.y(), image.width(), image.height());
    QVERIFY2(inside.adjusted(1, 1, -1, -1).contains(drawn), "cut at an edge");
    QCOMPARE_GE(drawn.width(), int(text.width() * scale * 9 / 10));
}

void tst_Window::scaledWindowShowsTheLetterAndNumberWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("letterPixels");
    QTest::addColumn<int>("number");
    // A page of 800x600 CSS pixels at the zooms a browser offers, and a phone's.
    QTest::newRow("800x600, Д") << QSize(800, 600) << 458 << 4;
    QTest::newRow("800x600 at 125 %, Щ") << QSize(640, 480) << 366 << 26;
    QTest::newRow("800x600 at 200 %, Д") << QSize(400, 300) << 229 << 4;
    QTest::newRow("800x600 at 200 %, Ш") << QSize(400, 300) << 229 << 25;
    QTest::newRow("800x600 at 500 %, Ю") << QSize(160, 120) << 92 << 31;
    QTest::newRow("phone, Ж") << QSize(390, 700) << 297 << 7;
}

// The web page's window, sized by the browser, and resized as its zoom changes mid-lesson: the
// letter and the number scale with it and are never cut.
void tst_Window::scaledWindowShowsTheLetterAndNumberWhole()
{
    QFETCH(QSize, size);
    QFETCH(int, letterPixels);
    QFETCH(int, number);
    Game game;
    const auto &form = game.window;
    form->scaleWithWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    drawUntil(*game.lesson, [&](int n) { return n == number; });
    form->resize(size);
    QLabel *panel = form->letterPanel();
    QTRY_COMPARE(panel->size(), size);
    QCOMPARE(panel->font().pixelSize(), letterPixels);

    const QImage image = panel->grab().toImage();
    const QRect letter = letterInk(image);
    QVERIFY(!letter.isEmpty());
    QVERIFY2(panel->contentsRect().adjusted(1, 1, -1, -1).contains(letter), "the letter is cut");
    // The number in the panel's corner, scaled as the letter is.
    const NumberLabel *label = form->numberLabel();
    QTRY_COMPARE(QRect(label->mapTo(panel, QPoint()), label->size()).bottomRight(),
                 panel->rect().bottomRight());
    const QRect numberPlace(label->mapTo(panel, QPoint()), label->size());
    QCOMPARE(label->font().pixelSize(), std::max(1, int(std::lround(11.0 * letterPixels / 200))));
    QVERIFY(!numberPlace.intersects(letter));

    // The end, too, is seen whole at this size.
    game.lesson->end();
    const QRect over = letterInk(panel->grab().toImage());
    QVERIFY2(panel->contentsRect().adjusted(1, 1, -1, -1).contains(over), "Game over is cut");
}

LEPETAIKA_TEST_MAIN(tst_Window)
#include "tst_window.moc"
