// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace Lepetaika {

class AudioError;
class AudioOutput;

// Plays one voice at a time on an audio output, as QSoundEffect plays its source: the file is
// read whole as play() starts it, since a voice is short. What happens to it afterwards comes
// as signals: heard() once its first frames have been played, then finished(), or failed().
class VoicePlayer : public QObject
{
    Q_OBJECT
public:
    // A file whose sound lasts longer is refused as no voice: a voice lasts about a second, and
    // one read whole must not take the game's memory.
    static constexpr std::chrono::seconds maxDuration {10};

    explicit VoicePlayer(std::unique_ptr<AudioOutput> output, QObject *parent = nullptr);
    ~VoicePlayer() override;

    // The file's name is kept as the file system's bytes; source() decodes it for display.
    QString source() const;
    void setSource(const QByteArray &fileName);
    void setSource(const QString &fileName);

    // Stops what plays, reads source() and starts playing it from its start. What fails now is
    // told by failed() before this returns, and so is the end of a voice without a frame;
    // what comes later, by the signals then.
    void play();
    // Stops at once; nothing more is told of the voice that played. Safe when none plays.
    void stop();

    // From play() until the voice has finished or failed, or stop().
    bool isPlaying() const { return m_playing; }
    // Frames of the voice played so far, by the output's account.
    int64_t playedFrames() const;

signals:
    void playingChanged();
    // Frames of the voice have really been played: the sound reaches the speakers.
    void heard();
    // The voice has been played to its end.
    void finished();
    // The voice did not play, or stopped before its end: `text` says which file, and why, in
    // one sentence without its full stop. Whether any of it was heard, heard() has told.
    void failed(const QString &text);

private:
    void fail(const char *what, const QString &reason);
    void setPlaying(bool playing);
    void outputFailed(const AudioError &error);

    std::unique_ptr<AudioOutput> m_output;
    QByteArray m_fileName;
    bool m_playing = false;
    bool m_heard = false;
};

} // namespace Lepetaika
