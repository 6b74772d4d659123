// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/letterwindow.h"

#include "ui_letterwindow.h"

#include "game/lesson.h"
#include "ui/letterpanel.h"
#include "ui/numberlabel.h"
#include "ui/topwindow.h"

#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace Lepetaika {

namespace {
const QColor vowelColour(255, 0, 0); // red
const QColor consonantColour(0, 0, 128); // navy
const QColor panelColour(240, 240, 240);
constexpr int letterPixelHeight = 200;
// Where the window first stands on its screen.
constexpr QPoint designedPlace(192, 124);

void setColour(QWidget &widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}
} // namespace

LetterWindow::LetterWindow(Lesson &lesson, QWidget *parent) : QWidget(parent), m_lesson(lesson)
{
    Ui::LetterWindow form;
    form.setupUi(this);
    m_letterPanel = form.letterPanel;
    m_numberArea = form.numberArea;
    m_numberLabel = form.numberLabel;
    m_designedSize = size();
    m_numberPixelHeight = m_numberLabel->font().pixelSize();
    m_numberHeight = m_numberLabel->maximumHeight();
    // Designer's fonts know only point sizes; the panel's colour is one the palette may not have.
    Fonts::setPixelHeight(*m_letterPanel, letterPixelHeight);
    setColour(*m_letterPanel, QPalette::Window, panelColour);
    // The number keeps the window's text colour whatever colour the letter above it takes.
    setColour(*m_numberLabel, QPalette::WindowText, palette().color(QPalette::WindowText));
    TopWindow::placeOnScreen(this, designedPlace);
    // The number's corner is the panel's own, on its frame: its layout spans the whole panel.
    m_letterPanel->setAttribute(Qt::WA_LayoutOnEntireRect);
    // The number's area is the panel at the window's first size, the form's unless the screen is
    // smaller: the number sits in its corner, and stays where it is when the window is resized.
    m_numberArea->setFixedSize(size());
    QIcon icon;
    // Small sizes only: every size is decoded and sent to the window system before the window
    // first shows, and the desktop takes larger ones from the installed icon theme.
    for (int size : {32, 64}) {
        // Qt's own PNG reader, told the format: asked to find it out, the reader first loads
        // every image-format plugin of the system, which costs the start-up milliseconds.
        QImageReader reader(QStringLiteral(":/icons/lepetaika-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    setWindowIcon(icon);

    connect(&lesson, &Lesson::letterChanged, this, &LetterWindow::showLetter);
    connect(&lesson, &Lesson::finished, this, &LetterWindow::showGameOver);
}

LetterWindow::~LetterWindow() = default;

void LetterWindow::closeEvent(QCloseEvent *event)
{
    m_lesson.stop();
    QWidget::closeEvent(event);
}

void LetterWindow::scaleWithWindow()
{
    m_scaledWithWindow = true;
    m_numberArea->setMinimumSize(0, 0);
    m_numberArea->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_letterPanel->layout()->setAlignment(m_numberArea, {});
    scaleToSize();
}

void LetterWindow::resizeEvent(QResizeEvent *event)
{
    if (m_scaledWithWindow)
        scaleToSize();
    QWidget::resizeEvent(event);
}

void LetterWindow::scaleToSize()
{
    const double factor = std::min(double(width()) / m_designedSize.width(),
                                   double(height()) / m_designedSize.height());
    const auto scaled
        = [factor](int pixels) { return std::max(1, int(std::lround(pixels * factor))); };
    Fonts::setPixelHeight(*m_letterPanel, scaled(letterPixelHeight));
    Fonts::setPixelHeight(*m_numberLabel, scaled(m_numberPixelHeight));
    m_numberLabel->setFixedHeight(scaled(m_numberHeight));
}

void LetterWindow::showLetter(QChar letter, int number, bool vowel)
{
    m_letterPanel->showLetter(letter);
    setColour(*m_letterPanel, QPalette::WindowText, vowel ? vowelColour : consonantColour);
    m_numberLabel->setNumber(number);
    m_numberLabel->setAccessibleName(tr("Letter number %1").arg(number));
}

void LetterWindow::showGameOver()
{
    m_letterPanel->showFitted(QStringLiteral("Game over"));
}

} // namespace Lepetaika
