// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/font.h"
#include "ui/letterpanel.h"

#include <QWidget>

namespace Lepetaika {

class Lesson;
class NumberLabel;

// The game's one window, the lesson's view: the letter on show, big on a raised panel, in its
// colour, and its number in the corner; "Game over" once the lesson is over. Its look is in
// letterwindow.ui. Closing it ends the lesson.
class LetterWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int fontPixelHeight READ fontPixelHeight WRITE setFontPixelHeight)
public:
    explicit LetterWindow(Lesson &lesson, QWidget *parent = nullptr);
    ~LetterWindow() override;

    LetterPanel *letterPanel() const { return m_letterPanel; }
    NumberLabel *numberLabel() const { return m_numberLabel; }

    int fontPixelHeight() const { return font().pixelSize(); }
    void setFontPixelHeight(int pixels) { Fonts::setPixelHeight(*this, pixels); }

    // Vowels in red, the other letters in navy.
    void showLetter(QChar letter, int number, bool vowel);
    void showGameOver();

    // Draws the letter and the number as large as the window allows, in the form's proportions,
    // the number in the panel's lower right corner, at every size the window takes: for a web
    // page, whose size is the browser's and changes with its zoom. Otherwise the letter keeps its
    // size, and the number the place the form gives it, as the window is resized.
    void scaleWithWindow();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The lesson ends with the window: no tick and no voice once it is closing, however long the
    // window system takes to take it off the screen.
    void closeEvent(QCloseEvent *event) override;

private:
    void scaleToSize();

    Lesson &m_lesson;
    LetterPanel *m_letterPanel = nullptr;
    QWidget *m_numberArea = nullptr;
    NumberLabel *m_numberLabel = nullptr;
    // The form's sizes, which scaleWithWindow() scales.
    QSize m_designedSize;
    int m_numberPixelHeight = 0;
    int m_numberHeight = 0;
    bool m_scaledWithWindow = false;
};

} // namespace Lepetaika
