// SPDX-License-Identifier: GPL-3.0-or-later
// The 33 voices that ship with the game: present, playable, heard, short enough, all different.
#include "testmain.h"

#include <QCryptographicHash>
#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <set>
#include <vector>

namespace {
// Reads the voices from the source tree with libsndfile as float samples, checks their format,
// length and level, and compares the stored bytes with the copy in the build's folder. readVoice
// does not fail a test itself: it returns a Voice whose ok tells whether the samples can be used,
// and both tests check ok before looking at them. A last pass hashes the decoded sound of the 33
// files and counts the distinct hashes.
struct Voice
{
    // libsndfile wants format to be 0 when a file is opened for reading, hence the zeroed struct.
    SF_INFO info {};
    std::vector<float> samples;
    bool ok = false;
};

Voice readVoice(const QString &path)
{
    Voice voice;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &voice.info);
    if (!file)
        return voice;
    // sf_readf_float counts frames but writes one float per channel, so 1000 stereo frames need
    // room for 2000.
    voice.samples.resize(size_t(voice.info.frames * voice.info.channels));
    voice.ok = sf_readf_float(file, voice.samples.data(), voice.info.frames) == voice.info.frames;
    sf_close(file);
    return voice;
}

QString voicePath(const char *root, int number)
{
    return QStringLiteral("%1/chars/char%2.wav").arg(QLatin1String(root)).arg(number);
}
} // namespace

class VoicesTest : public QObject
{
    Q_OBJECT
private slots:
    void eachVoiceIsAShortClearWord_data();
    void eachVoiceIsAShortClearWord();
    void noTwoVoicesAreTheSame();
};

void VoicesTest::eachVoiceIsAShortClearWord_data()
{
    QTest::addColumn<int>("number");
    for (int n = 0; n < 33; ++n)
        QTest::addRow("char%d", n) << n;
}

void VoicesTest::eachVoiceIsAShortClearWord()
{
    QFETCH(int, number);
    const QString path = voicePath(LEPETAIKA_SOURCE_DIR, number);
    const Voice voice = readVoice(path);
    QVERIFY2(voice.ok, qPrintable(path));
    QCOMPARE(voice.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(voice.info.channels, 1);
    QCOMPARE(voice.info.samplerate, 22050);

    // Under one tick, so that every letter stays on screen for two ticks.
    const double seconds = double(voice.info.frames) / voice.info.samplerate;
    // At 22050 Hz these limits let through 3308 to 44099 frames. They also stop an empty file
    // before the average below divides by its size.
    QVERIFY2(seconds > 0.15 && seconds < 2.0, qPrintable(QString::number(seconds)));

    double peak = 0, energy = 0;
    for (float sample : voice.samples) {
        peak = std::max(peak, double(std::abs(sample)));
        energy += double(sample) * sample;
    }
    const double rmsDb = 10 * std::log10(energy / double(voice.samples.size()));
    QVERIFY2(peak > 0.5 && peak < 1.0, qPrintable(QString::number(peak))); // loud, not clipped
    QVERIFY2(rmsDb > -30, qPrintable(QString::number(rmsDb)));

    // The build puts the same file beside the game.
    QFile built(voicePath(LEPETAIKA_BIN_DIR, number)), source(path);
    QVERIFY(built.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    QVERIFY(built.readAll() == source.readAll());
}

void VoicesTest::noTwoVoicesAreTheSame()
{
    std::set<QByteArray> sounds;
    for (int n = 0; n < 33; ++n) {
        const Voice voice = readVoice(voicePath(LEPETAIKA_SOURCE_DIR, n));
        QVERIFY(voice.ok);
        // Samples are hashed instead of files, so the same sound under another header still counts
        // as a copy; one such pair would leave 32 hashes.
        const QByteArray bytes(reinterpret_cast<const char *>(voice.samples.data()),
                               qsizetype(voice.samples.size() * sizeof(float)));
        sounds.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }
    QCOMPARE(sounds.size(), size_t(33));
}

LEPETAIKA_TEST_MAIN(VoicesTest)
#include "tst_voices.moc"
