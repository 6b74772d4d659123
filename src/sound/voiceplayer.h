// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

class AudioError;
class AudioOutput;

// Raised when a sound cannot be opened or started; the message names the file and says why.
class EMCIDeviceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Plays one wave file at a time on an audio output, streaming it from disk in small blocks.
// Position and Length count frames of the file.
class TMediaPlayer : public QObject
{
    Q_OBJECT
public:
    explicit TMediaPlayer(std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    ~TMediaPlayer() override;

    // The file's name is kept as the file system's bytes; fileName() decodes it for display.
    QString fileName() const;
    void setFileName(const QByteArray &fileName);
    void setFileName(const QString &fileName);

    // Closes what is open (a sound still playing stops), then opens fileName(), positioned at
    // its start. Throws EMCIDeviceError and leaves nothing open on any failure.
    //
    // A failure that the sound system tells only afterwards (PipeWire takes a stream before it
    // looks for a device; waveOut answers on its own thread) is this attempt's: it is reported
    // at once, as the handler that called Open() would have, and the sound is not played:
    // retryFailedOpen() opens and plays it again. A device lost mid-way that the output tells of
    // is reported the same way; that sound counts as played.
    void Open();
    // Starts playing the open file from its start; returns at once. Throws EMCIDeviceError.
    void Play();
    // Stops and frees the device. Safe to call when nothing is open.
    void Close();

    // Opens and starts again, from its start, the sound that failed after Open(); does nothing
    // otherwise. Throws EMCIDeviceError when it still cannot, and tries again at the next call.
    void retryFailedOpen();

    bool isOpen() const;
    // Frames played so far: equal to Length() once the sound has played to its end (or the
    // device was lost on the way), smaller before and during playback (and while a failed open
    // waits for its retry). 0 when nothing is open.
    int64_t Position() const;
    // Frames in the open file. Throws EMCIDeviceError when nothing is open.
    int64_t Length() const;

private:
    class Stream;

    void openOutput(Stream &stream) const;
    void startOutput() const;
    void failedLate(int attempt, const AudioError &failure);

    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_fileName;
    // Which Open() the output's sound belongs to; read by the output's thread.
    std::atomic<int> m_attempt = 0;
    // The handler that called Open(), which a later failure is reported for.
    int m_openSite = 0;
    // The open sound failed after Open(): retryFailedOpen() opens it again.
    bool m_reopenDue = false;
};
