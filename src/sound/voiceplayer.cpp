// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/voiceplayer.h"

#include "core/errortext.h"
#include "sound/audiooutput.h"
#include "sound/mixdown.h"
#include "system/inputfile.h"
#include "system/system.h"

#include <QDir>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace Lepetaika {

namespace {

// Beyond these a file's header is damaged rather than describing a sound: below 1000 Hz nothing
// is speech. Above the outputs' highest rate (AudioFormat::maxSampleRate) the sound server
// refuses the stream, and the report would blame the device.
constexpr int maxFileChannels = 64;
constexpr int minSampleRate = 1000;
// Frames read at a time from a file that is mixed down to mono.
constexpr sf_count_t blockFrames = 4096;

const char *const cannotOpen
    = QT_TRANSLATE_NOOP("Lepetaika::VoicePlayer", "Cannot open sound file");
const char *const cannotPlay
    = QT_TRANSLATE_NOOP("Lepetaika::VoicePlayer", "Cannot play sound file");

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

// Reads all of `file`'s frames, as the outputs take them: more than two channels are mixed
// down, as a voice is mono anyway and the server's default map for other counts may not match
// the file's. Stops early where the file does (it may be shorter than its header says).
QList<float> readWhole(SNDFILE *file, const SF_INFO &info, int channels)
{
    QList<float> samples;
    samples.reserve(qsizetype(info.frames) * channels);
    std::vector<float> block(size_t(blockFrames * info.channels));
    for (;;) {
        const sf_count_t got
            = std::max<sf_count_t>(0, sf_readf_float(file, block.data(), blockFrames));
        const qsizetype done = samples.size();
        samples.resize(done + qsizetype(got) * channels);
        if (channels == info.channels)
            std::copy_n(block.data(), got * channels, samples.data() + done);
        else
            Mixdown::toMono(block.data(), got, info.channels, samples.data() + done);
        if (got < blockFrames)
            break;
    }
    return samples;
}

// Reads the voice in `fileName` whole into `sound`; says why it cannot, or nothing.
QString readVoice(const QByteArray &fileName, AudioBuffer &sound)
{
    const InputFile fd(fileName);
    if (fd.descriptor() < 0)
        return fd.errorString();

    SF_INFO info {};
    // Closed before the descriptor, which it does not own.
    const std::unique_ptr<SNDFILE, SndfileCloser> file(
        sf_open_fd(fd.descriptor(), SFM_READ, &info, SF_FALSE));
    if (!file)
        return ErrorText::withoutFullStop(QString::fromLocal8Bit(sf_strerror(nullptr)));
    if (info.channels < 1 || info.channels > maxFileChannels)
        return VoicePlayer::tr("unsupported channel count %1").arg(info.channels);
    if (info.samplerate < minSampleRate || info.samplerate > AudioFormat::maxSampleRate)
        return VoicePlayer::tr("unsupported sample rate %1 Hz").arg(info.samplerate);
    if (info.frames < 0)
        return VoicePlayer::tr("invalid frame count %1").arg(info.frames);
    // Refused before any of it is read.
    if (info.frames > sf_count_t(VoicePlayer::maxDuration.count()) * info.samplerate)
        return VoicePlayer::tr("%n seconds long, too long for a voice", nullptr,
                               int(std::min<sf_count_t>(info.frames / info.samplerate, 1 << 30)));

    sound.format = {info.samplerate, info.channels <= AudioFormat::maxChannels ? info.channels : 1};
    sound.samples = readWhole(file.get(), info, sound.format.channels);
    return {};
}

} // namespace

VoicePlayer::VoicePlayer(std::unique_ptr<AudioOutput> output, QObject *parent)
    : QObject(parent), m_output(std::move(output))
{
    Q_ASSERT(m_output);
    connect(m_output.get(), &AudioOutput::heard, this, [this] {
        m_heard = true;
        emit heard();
    });
    connect(m_output.get(), &AudioOutput::finished, this, [this] {
        setPlaying(false);
        emit finished();
    });
    connect(m_output.get(), &AudioOutput::failed, this, &VoicePlayer::outputFailed);
}

VoicePlayer::~VoicePlayer() = default;

QString VoicePlayer::source() const
{
    return System::decodePath(m_fileName);
}

void VoicePlayer::setSource(const QByteArray &fileName)
{
    m_fileName = fileName;
}

void VoicePlayer::setSource(const QString &fileName)
{
    m_fileName = System::encodePath(fileName);
}

void VoicePlayer::play()
{
    stop();
    m_heard = false;

    AudioBuffer sound;
    if (const QString reason = readVoice(m_fileName, sound); !reason.isEmpty())
        return fail(cannotOpen, reason);
    if (sound.samples.isEmpty()) { // nothing to play: at its end at once
        emit finished();
        return;
    }
    if (const auto error = m_output->open(sound)) {
        // The sound system's words, when it has any; an output that has nothing to say has no
        // device to play on.
        const QString reason = ErrorText::withoutFullStop(error->text());
        return fail(cannotOpen,
                    reason.isEmpty() ? AudioError::textOf(AudioError::Kind::NoDevice) : reason);
    }
    if (const auto error = m_output->start()) {
        m_output->close();
        return fail(cannotPlay, ErrorText::withoutFullStop(error->text()));
    }
    setPlaying(true);
}

void VoicePlayer::stop()
{
    m_output->close();
    setPlaying(false);
}

int64_t VoicePlayer::playedFrames() const
{
    return m_output->playedFrames();
}

// A voice that was heard in part could not be played on; one that was not, could not be opened.
void VoicePlayer::outputFailed(const AudioError &error)
{
    const QString reason = ErrorText::withoutFullStop(error.text());
    m_output->close();
    fail(m_heard ? cannotPlay : cannotOpen,
         reason.isEmpty() ? AudioError::textOf(AudioError::Kind::NoDevice) : reason);
}

// `what` is marked for translation where it is written (QT_TRANSLATE_NOOP) and translated here.
void VoicePlayer::fail(const char *what, const QString &reason)
{
    setPlaying(false);
    const QString name = QDir::toNativeSeparators(QFileInfo(source()).absoluteFilePath());
    emit failed(tr("%1 \"%2\": %3", "what failed, the file, why").arg(tr(what), name, reason));
}

void VoicePlayer::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

} // namespace Lepetaika
