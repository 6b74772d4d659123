// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whatever may be found where a voice should be: damaged files, things that are no file at all,
// and sound in unusual but valid encodings. Each kind is made by name, so that the player's
// tests and the game's can share one list.
#include "wavewriter.h"

#include <QDir>
#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <cstdint>

namespace Lepetaika {

namespace VoiceFiles {

// The canonical wave header of 16-bit PCM is 44 bytes; its last field is the data's size.
inline constexpr qint64 headerBytes = 44;
inline constexpr qint64 dataSizeField = headerBytes - 4;
inline constexpr qint64 sampleRateField = 24;
// Large enough that a player reading it whole would be seen at once, in time and in memory.
inline constexpr qint64 hugeBytes = qint64(8) << 30;
// The tone of the valid kinds: one second at the file's rate.
inline constexpr int toneRate = 22050;

// Writes `value` into the 32-bit header field at `offset` of the wave file at `path`.
inline bool patchField(const QString &path, qint64 offset, quint32 value)
{
    QFile wav(path);
    return wav.open(QIODevice::ReadWrite) && wav.seek(offset)
        && wav.write(reinterpret_cast<const char *>(&value), 4) == 4;
}

// Writes `claimed` into the data size field of the wave file at `path`.
inline bool claimDataBytes(const QString &path, quint32 claimed)
{
    return patchField(path, dataSizeField, claimed);
}

// Keeps the first `bytes` of the file at `path` (or, beyond its end, makes it sparse up to them).
inline bool resizeTo(const QString &path, qint64 bytes)
{
    return QFile::resize(path, bytes);
}

// Makes a voice of the given kind at `path`; false if that could not be done.
//   missing, empty, header cut short (20 bytes), header only (a 44-byte header that promises a
//   second of sound), cut mid-sample (the data stops in the middle of a frame), not a wave file
//   (text), directory, fifo, symlink loop, claims far more (a second of sound whose header says
//   4 GiB), 8 GiB sparse (a header that promises all it can, then 8 GiB of holes), 8 GiB of
//   nothing (holes without a header), rate field 1 Hz (a second of sound whose header says 1 Hz);
//   a one-second tone, well formed: 768 kHz, and in valid encodings: 8-bit, 24-bit, 32-bit float,
//   96 kHz, six channels, µ-law, A-law, IMA ADPCM, MS ADPCM.
inline bool make(const QString &kind, const QString &path)
{
    const auto tone = [&](int encoding, int rate = toneRate, int channels = 1) {
        return WaveWriter::writeTone(path, rate, rate, channels, encoding);
    };

    if (kind == u"missing")
        return !QFile::exists(path);
    if (kind == u"empty")
        return QFile(path).open(QIODevice::WriteOnly);
    if (kind == u"header cut short")
        return tone(SF_FORMAT_PCM_16) && resizeTo(path, 20);
    if (kind == u"header only")
        return tone(SF_FORMAT_PCM_16) && resizeTo(path, headerBytes);
    if (kind == u"cut mid-sample")
        return tone(SF_FORMAT_PCM_16) && resizeTo(path, headerBytes + 2 * toneRate / 3 + 1);
    if (kind == u"not a wave file") {
        QFile text(path);
        return text.open(QIODevice::WriteOnly) && text.write("Not a sound at all.\n") > 0;
    }
    if (kind == u"directory")
        return QDir().mkpath(path);
#ifdef Q_OS_UNIX
    // Opening a FIFO without a writer would block a plain open() and libsndfile for ever.
    // Windows has none in its file system.
    if (kind == u"fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
    if (kind == u"symlink loop")
        return QFile::link(path, path);
    if (kind == u"claims far more")
        return tone(SF_FORMAT_PCM_16) && claimDataBytes(path, 0xFFFFFFF0);
    if (kind == u"8 GiB sparse")
        return tone(SF_FORMAT_PCM_16) && resizeTo(path, headerBytes)
            && claimDataBytes(path, 0xFFFFFFFF) && resizeTo(path, hugeBytes);
    if (kind == u"8 GiB of nothing")
        return QFile(path).open(QIODevice::WriteOnly) && resizeTo(path, hugeBytes);
    if (kind == u"rate field 1 Hz")
        return tone(SF_FORMAT_PCM_16) && patchField(path, sampleRateField, 1);
    if (kind == u"768 kHz")
        return tone(SF_FORMAT_PCM_16, 768000);

    if (kind == u"8-bit")
        return tone(SF_FORMAT_PCM_U8);
    if (kind == u"24-bit")
        return tone(SF_FORMAT_PCM_24);
    if (kind == u"32-bit float")
        return tone(SF_FORMAT_FLOAT);
    if (kind == u"96 kHz")
        return tone(SF_FORMAT_PCM_16, 96000);
    if (kind == u"six channels")
        return tone(SF_FORMAT_PCM_16, toneRate, 6);
    if (kind == u"µ-law")
        return tone(SF_FORMAT_ULAW);
    if (kind == u"A-law")
        return tone(SF_FORMAT_ALAW);
    if (kind == u"IMA ADPCM")
        return tone(SF_FORMAT_IMA_ADPCM);
    if (kind == u"MS ADPCM")
        return tone(SF_FORMAT_MS_ADPCM);
    return false;
}

} // namespace VoiceFiles

} // namespace Lepetaika
