// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/audioerror.h"

#include <QCoreApplication>

namespace Lepetaika {

// Picks the English words for a kind of failure in the switch and translates them in one place at
// the end. The two system kinds return early, because their text comes from systemText and not
// from the table.
QString AudioError::textOf(Kind kind, const QString &systemText)
{
    const char *words = nullptr;
    switch (kind) {
    case Kind::NoServer:
        // Only marked for translation here; the lookup at the end uses the same "AudioOutput"
        // context, and the two must stay equal for the translation to be found.
        words = QT_TRANSLATE_NOOP("AudioOutput", "no sound server");
        break;
    case Kind::ServerNotAnswering:
        words = QT_TRANSLATE_NOOP("AudioOutput", "the sound server does not answer");
        break;
    case Kind::ServerLost:
        words = QT_TRANSLATE_NOOP("AudioOutput", "the connection to the sound server was lost");
        break;
    case Kind::NoDevice:
        words = QT_TRANSLATE_NOOP("AudioOutput", "no audio output device");
        break;
    case Kind::DeviceNotAnswering:
        words = QT_TRANSLATE_NOOP("AudioOutput", "the audio device does not answer");
        break;
    case Kind::DeviceSuspended:
        words = QT_TRANSLATE_NOOP("AudioOutput", "the audio output device is suspended");
        break;
    case Kind::DeviceLost:
        words = QT_TRANSLATE_NOOP("AudioOutput", "the audio device was lost");
        break;
    case Kind::DeviceFailed:
        words = QT_TRANSLATE_NOOP("AudioOutput", "the audio device failed");
        break;
    case Kind::NotAllowed:
        words = QT_TRANSLATE_NOOP("AudioOutput", "the browser does not let the page play sound");
        break;
    case Kind::UnsupportedFormat:
        words = QT_TRANSLATE_NOOP("AudioOutput", "unsupported sample format");
        break;
    case Kind::NotOpen:
        words = QT_TRANSLATE_NOOP("AudioOutput", "no sound is open");
        break;
    case Kind::NoSoundThread:
        words = QT_TRANSLATE_NOOP("AudioOutput", "cannot start the sound thread");
        break;
    case Kind::NoSoundSystem:
        words = QT_TRANSLATE_NOOP("AudioOutput", "cannot reach the sound system");
        break;
    // Already the sound system's finished wording, so it is passed on without a lookup.
    case Kind::SystemError:
        return systemText;
    // Here systemText holds the number as text: "5" gives "waveOut error 5" in an English game.
    case Kind::SystemErrorCode: // only waveOut has numbers without words
        return QCoreApplication::translate("AudioOutput", "waveOut error %1").arg(systemText);
    }
    // Each kind that gets here has set words; a new kind needs a case of its own, or the pointer
    // is still null.
    return QCoreApplication::translate("AudioOutput", words);
}

} // namespace Lepetaika
