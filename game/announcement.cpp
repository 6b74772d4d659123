// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle that voices each letter and moves on once its voice has ended.
#include "app/frmmain.h"

#include "game/cyclelog.h"
#include "game/paths.h"
#include "platform/mediaplayer.h"

// What Open(), Play() and the retry of a failed open throw ends this tick: the platform reports it,
// and the same letter is tried again on the next.
void TfrmMain::TimerCharTimer()
{
    if (PlayPending) {
        mpChar->setFileName(paths::soundFileOf(BaseDir, CharNo));
        mpChar->Open();
        mpChar->Play();
        LOG_CYCLE() << "playing " << CharNo << ' ' << mpChar->fileName();
        SetPlayPending(false);
    }

    mpChar->retryFailedOpen();
    if (mpChar->Position() == mpChar->Length()) {
        LOG_CYCLE() << "ended " << CharNo;
        SetPlayPending(true);
    }

    if (PlayPending)
        NextChar();
}
