// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/voiceerror.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class AudioError;
class AudioOutput;

// Plays one wave file at a time on an audio output, streaming it from disk in small blocks.
// Position and Length count frames of the file.
class VoicePlayer : public QObject
{
    Q_OBJECT
public:
    explicit VoicePlayer(std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    ~VoicePlayer() override;

    // The file's name is kept as the file system's bytes; fileName() decodes it for display.
    QString fileName() const;
    void setFileName(const QByteArray &fileName);
    void setFileName(const QString &fileName);

    // Closes what is open (a sound still playing stops), then opens fileName(), positioned at
    // its start. Throws VoiceError and leaves nothing open on any failure.
    //
    // A failure that the sound system tells only afterwards (PipeWire takes a stream before it
    // looks for a device; waveOut answers on its own thread) is this attempt's: it is reported
    // at once, as the handler that called open() would have, and the sound is not played:
    // retryFailedOpen() opens and plays it again. A device lost mid-way that the output tells of
    // is reported the same way; that sound counts as played.
    void open();
    // Starts playing the open file from its start; returns at once. Throws VoiceError.
    void play();
    // Stops and frees the device. Safe to call when nothing is open.
    void close();

    // Opens and starts again, from its start, the sound that failed after open(); does nothing
    // otherwise. Throws VoiceError when it still cannot, and tries again at the next call.
    void retryFailedOpen();

    bool isOpen() const;
    // Frames played so far: equal to length() once the sound has played to its end (or the
    // device was lost on the way), smaller before and during playback (and while a failed open
    // waits for its retry). 0 when nothing is open.
    int64_t position() const;
    // Frames in the open file. Throws VoiceError when nothing is open.
    int64_t length() const;

private:
    class Stream;

    void openOutput(Stream &stream) const;
    void startOutput() const;
    void failedLate(int attempt, const AudioError &failure);

    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_fileName;
    // Which open() the output's sound belongs to; read by the output's thread.
    std::atomic<int> m_attempt = 0;
    // The handler that called open(), which a later failure is reported for.
    int m_openSite = 0;
    // The open sound failed after open(): retryFailedOpen() opens it again.
    bool m_reopenDue = false;
};
