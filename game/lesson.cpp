// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a lesson: no more letters, and the panel says so.
#include "app/frmmain.h"

#include "game/cyclelog.h"
#include "platform/panel.h"

#include <QTimer>

void TfrmMain::TimerLessonTimer()
{
    TimerChar->stop();
    PanelChar->setCaption(QStringLiteral("Game over"));
    LOG_CYCLE() << "game over";
}
