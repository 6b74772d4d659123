// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmmain.h"

#include "ui_frmmain.h"

#include "platform/audiooutput.h"
#include "platform/handler.h"
#include "platform/mediaplayer.h"
#include "platform/topwindow.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>

TfrmMain *frmMain = nullptr;

namespace {
constexpr int charInterval = 2000; // ms between ticks of the letter cycle
constexpr int lessonInterval = 5 * 60 * 1000; // ms of one lesson
} // namespace

TfrmMain::TfrmMain(std::unique_ptr<AudioOutput> output, QWidget *parent) : QWidget(parent)
{
    Ui::frmMain form;
    form.setupUi(this);
    PanelChar = form.PanelChar;
    Label1 = form.Label1;
    // The form's place (uic sets only the size of a top-level widget), where it fits.
    topwindow::placeOnScreen(this, QPoint(192, 124));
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

    mpChar = new TMediaPlayer(std::move(output), this);

    // Precise timers: the coarse default may be 5 % off, which is a tenth of a second a letter.
    TimerChar = new QTimer(this);
    TimerChar->setTimerType(Qt::PreciseTimer);
    TimerChar->setInterval(charInterval);
    bindHandler(TimerChar, &QTimer::timeout, this, &TfrmMain::TimerCharTimer);
    TimerChar->start();

    TimerLesson = new QTimer(this);
    TimerLesson->setTimerType(Qt::PreciseTimer);
    TimerLesson->setInterval(lessonInterval);
    bindHandler(TimerLesson, &QTimer::timeout, this, &TfrmMain::TimerLessonTimer);
    TimerLesson->start();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::closeEvent(QCloseEvent *event)
{
    TimerChar->stop();
    TimerLesson->stop();
    mpChar->Close();
    QWidget::closeEvent(event);
}
