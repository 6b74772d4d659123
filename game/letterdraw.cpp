// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the game and the draw of each new letter.
#include "app/frmmain.h"

#include "game/alphabet.h"
#include "game/cyclelog.h"
#include "game/paths.h"
#include "platform/application.h"
#include "platform/label.h"
#include "platform/panel.h"

#include <QCoreApplication>

#include <chrono>

namespace {
const QColor clRed(255, 0, 0);
const QColor clNavy(0, 0, 128);
} // namespace

void TfrmMain::FormCreate()
{
    Random.seed(uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    BaseDir = paths::directoryOf(TApplication::exeName());
    NextChar();
    SetPlayPending(true);
}

void TfrmMain::NextChar()
{
    // Letter first, case second, from the one generator: every letter and case equally likely.
    CharNo = uint8_t(Random.below(alphabet::letterCount));
    CharLower = Random.below(50) < 25;
    CharCode = alphabet::charCode(CharNo, CharLower);

    PanelChar->setCaption(QString(alphabet::toUnicode(CharCode)));
    PanelChar->setFontColor(alphabet::isVowel(CharNo) ? clRed : clNavy);
    Label1->setCaption(QString::number(CharNo));
    Label1->setAccessibleName(tr("Letter number %1").arg(CharNo));
    LOG_CYCLE() << "shown " << CharNo << ' ' << PanelChar->caption();
}

void TfrmMain::SetPlayPending(bool value)
{
    PlayPending = value;
}
