// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fakeaudiooutput.h"

#include "app/frmmain.h"
#include "platform/form.h"

#include <memory>

#include <QFile>

// The tests' view of a window's game state, which the game keeps to itself.
struct TfrmMainTestAccess
{
    static void seed(TfrmMain &form, uint64_t value) { form.Random.seed(value); }
    static void nextChar(TfrmMain &form) { form.NextChar(); }
    static void setPlayPending(TfrmMain &form, bool value) { form.SetPlayPending(value); }
    static void setBaseDir(TfrmMain &form, const QString &dir)
    {
        form.BaseDir = QFile::encodeName(dir);
    }

    static QString baseDir(const TfrmMain &form) { return QFile::decodeName(form.BaseDir); }
    static int charNo(const TfrmMain &form) { return form.CharNo; }
    static bool charLower(const TfrmMain &form) { return form.CharLower; }
    static int charCode(const TfrmMain &form) { return form.CharCode; }
    static bool playPending(const TfrmMain &form) { return form.PlayPending; }
    static RandomSource random(const TfrmMain &form) { return form.Random; }
};

// A window made as the game makes its own: built, then readied by FormCreate. Its voice goes
// to a fake output unless a test about real sound gives it another: a widget test must not
// reach the desktop's sound server.
inline std::unique_ptr<TfrmMain> makeForm(std::unique_ptr<AudioOutput> output
                                          = std::make_unique<FakeAudioOutput>())
{
    TfrmMain *reference = nullptr;
    return CreateForm(reference, std::move(output));
}
