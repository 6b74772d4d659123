// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle that voices each letter and moves on once its voice has ended.
#include "app/frmmain.h"

#include "game/cyclelog.h"
#include "game/paths.h"
#include "platform/application.h"
#include "platform/mediaplayer.h"

void TfrmMain::TimerCharTimer()
{
    // A tick while an error report is on screen makes no attempt, so reports never pile up.
    if (const TApplication *app = TApplication::instance(); app && app->isReporting())
        return;

    if (PlayPending) {
        mpChar->setFileName(paths::soundFileOf(BaseDir, CharNo));
        try {
            mpChar->Open();
            mpChar->Play();
        } catch (const EMCIDeviceError &error) {
            LOG_CYCLE() << "failed " << CharNo << ": " << error.what();
            throw; // reported by the application; the same letter is tried on the next tick
        }
        LOG_CYCLE() << "playing " << CharNo << ' ' << mpChar->fileName();
        SetPlayPending(false);
    }

    if (mpChar->Position() == mpChar->Length()) {
        LOG_CYCLE() << "ended " << CharNo;
        SetPlayPending(true);
    }

    if (PlayPending)
        NextChar();
}
