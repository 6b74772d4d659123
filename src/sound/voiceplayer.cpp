// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/voiceplayer.h"

#include "core/errortext.h"
#include "core/handler.h"
#include "sound/audiooutput.h"
#include "sound/mixdown.h"
#include "system/inputfile.h"
#include "system/system.h"

#include <QDir>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Beyond these a file's header is damaged rather than describing a sound: below 1000 Hz nothing
// is speech. Above the outputs' highest rate (AudioFormat::MaxSampleRate) the sound server
// refuses the stream, and the report would blame the device.
constexpr int MaxFileChannels = 64;
constexpr int MinSampleRate = 1000;

QString displayName(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

// `what` is marked for translation where it is written (QT_TRANSLATE_NOOP) and translated here.
[[noreturn]] void fail(const char *what, const QString &fileName, const QString &reason)
{
    const QString text = VoicePlayer::tr("%1 \"%2\": %3", "what failed, the file, why")
                             .arg(VoicePlayer::tr(what), displayName(fileName), reason);
    throw VoiceError(text.toStdString());
}

[[noreturn]] void failOpen(const QString &fileName, const QString &reason)
{
    fail(QT_TRANSLATE_NOOP("VoicePlayer", "Cannot open sound file"), fileName, reason);
}

[[noreturn]] void failPlay(const QString &fileName, const QString &reason)
{
    fail(QT_TRANSLATE_NOOP("VoicePlayer", "Cannot play sound file"), fileName, reason);
}

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

// A file of more channels than an output takes is played mixed down to mono.
int playedChannels(int fileChannels)
{
    return fileChannels <= AudioFormat::MaxChannels ? fileChannels : 1;
}

} // namespace

// The open file as the output's source: read on the output's thread while it plays, in blocks
// as large as the output asks for, so memory stays the same whatever the file's size.
class VoicePlayer::Stream : public AudioSource
{
public:
    // Frames read at a time from a file that is mixed down to mono.
    static constexpr int64_t BlockFrames = 256;

    Stream(InputFile fd, std::unique_ptr<SNDFILE, SndfileCloser> file, const SF_INFO &info)
        : m_fd(std::move(fd)), m_file(std::move(file)), m_length(info.frames),
          m_fileChannels(info.channels), m_format {info.samplerate, playedChannels(info.channels)}
    {
        if (m_fileChannels != m_format.channels)
            m_block.resize(BlockFrames * m_fileChannels);
    }

    int64_t length() const { return m_length; }
    const AudioFormat &format() const { return m_format; }
    bool rewind() { return sf_seek(m_file.get(), 0, SEEK_SET) == 0; }
    QString errorText() const { return QString::fromLocal8Bit(sf_strerror(m_file.get())); }

    int64_t read(float *frames, int64_t frameCount) override
    {
        if (m_fileChannels == m_format.channels)
            return std::max<sf_count_t>(0, sf_readf_float(m_file.get(), frames, frameCount));

        // More than two channels: mixed down, as a voice is mono anyway and the server's
        // default map for other counts may not match the file's.
        int64_t done = 0;
        while (done < frameCount) {
            const sf_count_t wanted = std::min(frameCount - done, BlockFrames);
            const sf_count_t got
                = std::max<sf_count_t>(0, sf_readf_float(m_file.get(), m_block.data(), wanted));
            mixdown::toMono(m_block.data(), got, m_fileChannels, frames + done);
            done += got;
            if (got < wanted)
                break;
        }
        return done;
    }

private:
    // Destroyed in reverse order: libsndfile lets go of the descriptor before it is closed.
    InputFile m_fd;
    std::unique_ptr<SNDFILE, SndfileCloser> m_file;
    int64_t m_length = 0;
    int m_fileChannels = 0;
    AudioFormat m_format;
    std::vector<float> m_block;
};

VoicePlayer::VoicePlayer(std::unique_ptr<AudioOutput> output, QObject *parent)
    : QObject(parent), m_output(std::move(output))
{
    Q_ASSERT(m_output);
    // On the output's thread: the attempt is taken there, since the next open() may come before
    // the GUI thread gets to it, and that one's failures are its own.
    m_output->setFailureHandler([this](const AudioError &failure) {
        QMetaObject::invokeMethod(
            this, [this, attempt = m_attempt.load(), failure] { failedLate(attempt, failure); },
            Qt::QueuedConnection);
    });
}

VoicePlayer::~VoicePlayer()
{
    m_output->setFailureHandler({});
    close();
}

QString VoicePlayer::fileName() const
{
    return os::decodePath(m_fileName);
}

void VoicePlayer::setFileName(const QByteArray &fileName)
{
    m_fileName = fileName;
}

void VoicePlayer::setFileName(const QString &fileName)
{
    m_fileName = os::encodePath(fileName);
}

void VoicePlayer::open()
{
    close();

    InputFile fd(m_fileName);
    if (fd.descriptor() < 0)
        failOpen(fileName(), fd.errorString());

    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndfileCloser> file(
        sf_open_fd(fd.descriptor(), SFM_READ, &info, SF_FALSE));
    if (!file)
        failOpen(fileName(),
                 errortext::withoutFullStop(QString::fromLocal8Bit(sf_strerror(nullptr))));
    if (info.channels < 1 || info.channels > MaxFileChannels)
        failOpen(fileName(), VoicePlayer::tr("unsupported channel count %1").arg(info.channels));
    if (info.samplerate < MinSampleRate || info.samplerate > AudioFormat::MaxSampleRate)
        failOpen(fileName(), VoicePlayer::tr("unsupported sample rate %1 Hz").arg(info.samplerate));
    if (info.frames < 0)
        failOpen(fileName(), VoicePlayer::tr("invalid frame count %1").arg(info.frames));

    auto stream = std::make_unique<Stream>(std::move(fd), std::move(file), info);
    // After close(): the output tells nothing more of the sound before, so what it tells from
    // now on is of this one.
    ++m_attempt;
    m_openSite = handler::currentSite();
    openOutput(*stream);
    m_stream = std::move(stream);
}

void VoicePlayer::openOutput(Stream &stream) const
{
    try {
        m_output->open(stream.format(), stream);
    } catch (const AudioError &error) {
        // The sound system's words, when it has any; an output that has nothing to say has no
        // device to play on.
        const QString reason = errortext::withoutFullStop(error.text());
        failOpen(fileName(),
                 reason.isEmpty() ? AudioError::textOf(AudioError::Kind::NoDevice) : reason);
    }
}

void VoicePlayer::failedLate(int attempt, const AudioError &failure)
{
    if (attempt != m_attempt.load() || !m_stream)
        return; // a sound closed meanwhile
    const QString why = errortext::withoutFullStop(failure.text());
    // A device lost on the way has ended the sound, which counts as played; one that was not
    // heard is opened again.
    if (m_output->isFinished()) {
        handler::run(m_openSite, [&] { failPlay(fileName(), why); });
        return;
    }
    m_reopenDue = true;
    handler::run(m_openSite, [&] { failOpen(fileName(), why); });
}

void VoicePlayer::play()
{
    if (!m_stream)
        failPlay(fileName(), VoicePlayer::tr("it is not open"));
    startOutput();
}

void VoicePlayer::startOutput() const
{
    try {
        m_output->start();
    } catch (const AudioError &error) {
        failPlay(fileName(), errortext::withoutFullStop(error.text()));
    }
}

void VoicePlayer::close()
{
    // The device first: its thread reads the file until it is closed.
    m_output->close();
    m_stream.reset();
}

bool VoicePlayer::isOpen() const
{
    return m_stream != nullptr;
}

void VoicePlayer::retryFailedOpen()
{
    if (!m_stream || !m_reopenDue)
        return;
    // The attempt that failed, made again from the start.
    if (!m_stream->rewind())
        failOpen(fileName(), errortext::withoutFullStop(m_stream->errorText()));
    openOutput(*m_stream);
    m_reopenDue = false;
    startOutput();
}

int64_t VoicePlayer::position() const
{
    if (!m_stream)
        return 0;
    const int64_t frames = m_stream->length();
    if (m_output->isFinished())
        return frames;
    // Only the output knows when the last frame has been heard: until then, less than all.
    return std::clamp<int64_t>(m_output->playedFrames(), 0, std::max<int64_t>(0, frames - 1));
}

int64_t VoicePlayer::length() const
{
    if (!m_stream)
        fail(QT_TRANSLATE_NOOP("VoicePlayer", "Cannot get the length of sound file"), fileName(),
             VoicePlayer::tr("it is not open"));
    return m_stream->length();
}
