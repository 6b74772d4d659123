// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <utility>

namespace Lepetaika {

// Why an output cannot play: returned by open() and start(), carried by AudioOutput::failed().
// Each kind has one text in the game's language, chosen here for every output; only the sound
// system's own words travel with it. A plain value, copied across threads.
class AudioError
{
public:
    enum class Kind : std::uint8_t {
        NoServer, // no sound server to connect to
        ServerNotAnswering, // the server did not answer in time: stalled, or slow to come up
        ServerLost, // the connection to the server went
        NoDevice, // nothing to play on
        DeviceNotAnswering, // the device did not answer its open in time, or plays nothing
        DeviceSuspended, // the device is suspended: it takes the sound and plays none of it
        DeviceLost, // the device refused a buffer or stopped giving them back
        DeviceFailed, // the device failed (the browser says so)
        NotAllowed, // the browser does not let the page play sound yet
        UnsupportedFormat, // a format that no output plays
        NotOpen, // start() with nothing open
        NoSoundThread, // the output's own thread could not be started
        NoSoundSystem, // the sound system's library could not be set up
        SystemError, // the sound system's own words: systemText()
        SystemErrorCode, // the sound system's error number, which it has no words for (waveOut)
    };

    AudioError() = default;
    explicit AudioError(Kind kind, QString systemText = {})
        : m_kind(kind), m_systemText(std::move(systemText))
    { }

    Kind kind() const { return m_kind; }
    // The sound system's words (or number) for SystemError and SystemErrorCode; empty otherwise.
    const QString &systemText() const { return m_systemText; }
    // The reason in the game's language, without a full stop.
    QString text() const { return textOf(m_kind, m_systemText); }

    // The text of `kind` in the game's language: every output's words for its failures.
    static QString textOf(Kind kind, const QString &systemText = {});

    bool operator==(const AudioError &) const = default;

private:
    Kind m_kind = Kind::SystemError;
    QString m_systemText;
};

} // namespace Lepetaika

Q_DECLARE_METATYPE(Lepetaika::AudioError)
