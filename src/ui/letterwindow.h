// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/font.h"

#include <QWidget>

class Lesson;
class TLabel;
class TPanel;

// The game's one window, the lesson's view: the letter on show, big on a panel, in its colour,
// and its number in the corner; "Game over" once the lesson is over. Its look is in
// frmmain.ui. Closing it ends the lesson.
class TfrmMain : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int fontPixelHeight READ fontPixelHeight WRITE setFontPixelHeight)
public:
    explicit TfrmMain(Lesson &lesson, QWidget *parent = nullptr);
    ~TfrmMain() override;

    TPanel *PanelChar = nullptr;
    TLabel *Label1 = nullptr;

    int fontPixelHeight() const { return font().pixelSize(); }
    void setFontPixelHeight(int pixels) { font::setPixelHeight(*this, pixels); }

    // Vowels in red, the other letters in navy.
    void showLetter(QChar letter, int number, bool vowel);
    void showGameOver();

protected:
    // The lesson ends with the window: no tick and no voice once it is closing, however long the
    // window system takes to take it off the screen.
    void closeEvent(QCloseEvent *event) override;

private:
    Lesson &m_lesson;
};
