// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// Why an output cannot play, thrown by open() and start() and told to the failure handler. Each
// kind has one text in the user's language, chosen here for every output; only the sound
// system's own words travel with it.
class AudioError : public std::runtime_error
{
public:
    enum class Kind : std::uint8_t {
        NoServer, // no sound server to connect to
        ServerNotAnswering, // the server did not answer in time: stalled, or slow to come up
        ServerLost, // the connection to the server went
        NoDevice, // nothing to play on
        DeviceNotAnswering, // the device did not answer its open in time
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

    explicit AudioError(Kind kind, const QString &systemText = {});

    Kind kind() const { return m_kind; }
    // The sound system's words (or number) for SystemError and SystemErrorCode; empty otherwise.
    const QString &systemText() const { return m_systemText; }
    // The reason in the user's language, without a full stop (what() holds it too, in UTF-8).
    QString text() const { return QString::fromUtf8(what()); }

    // The text of `kind` in the user's language: every output's words for its failures.
    static QString textOf(Kind kind, const QString &systemText = {});

private:
    Kind m_kind;
    QString m_systemText;
};
