// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/font.h"
#include "platform/random.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class AudioOutput;
class QTimer;
class TLabel;
class TMediaPlayer;
class TPanel;

// The game's one window: a big letter on a panel, its number in the corner, a hidden player for
// its voice, and two timers that drive the lesson. Its look is in frmmain.ui; the game's
// operations are in game/.
class TfrmMain : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int fontPixelHeight READ fontPixelHeight WRITE setFontPixelHeight)
public:
    // Builds the window with its controls and starts its timers; CreateForm then readies the game.
    explicit TfrmMain(std::unique_ptr<AudioOutput> output, QWidget *parent = nullptr);
    ~TfrmMain() override;

    TMediaPlayer *mpChar = nullptr;
    QTimer *TimerChar = nullptr;
    QTimer *TimerLesson = nullptr;
    TPanel *PanelChar = nullptr;
    TLabel *Label1 = nullptr;

    // Readies the game once the window is built: the first letter, due to be voiced.
    void FormCreate();
    // Every 2 s: voices the letter that is due, or shows the next once the voice has ended.
    void TimerCharTimer();
    // After 5 min: the lesson is over.
    void TimerLessonTimer();

    int fontPixelHeight() const { return font().pixelSize(); }
    void setFontPixelHeight(int pixels) { font::setPixelHeight(*this, pixels); }

protected:
    // The lesson ends with the window: no tick and no voice once it is closing, however long the
    // window system takes to take it off the screen.
    void closeEvent(QCloseEvent *event) override;

private:
    friend struct TfrmMainTestAccess;

    void NextChar();
    void SetPlayPending(bool value);

    // The game state.
    QByteArray BaseDir; // the file system's bytes
    uint8_t CharNo = 0;
    bool CharLower = false;
    uint8_t CharCode = 0;
    bool PlayPending = false;

    RandomSource Random;
};

// The one window of the running game.
extern TfrmMain *frmMain;
