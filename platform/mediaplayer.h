// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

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

    // The file's name as the file system's bytes; fileName() decodes it for display.
    QString fileName() const;
    QByteArray fileNameBytes() const { return m_fileName; }
    void setFileName(const QByteArray &fileName);
    void setFileName(const QString &fileName);

    // Closes what is open (a sound still playing stops), then opens fileName(), positioned at
    // its start. Throws EMCIDeviceError and leaves nothing open on any failure.
    void Open();
    // Starts playing the open file from its start; returns at once. Throws EMCIDeviceError.
    void Play();
    // Stops and frees the device. Safe to call when nothing is open.
    void Close();

    bool isOpen() const;
    // Frames played so far: equal to Length() once the sound has played to its end (or the
    // device was lost on the way), smaller before and during playback. 0 when nothing is open.
    // Throws EMCIDeviceError while the sound cannot be heard (AudioOutput::failure), and once
    // for a sound that a failure ended.
    int64_t Position() const;
    // Frames in the open file. Throws EMCIDeviceError when nothing is open.
    int64_t Length() const;

private:
    class Stream;

    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<Stream> m_stream;
    QByteArray m_fileName;
    mutable bool m_failureTold = false; // the failure that ended the open sound was thrown
};
