// SPDX-License-Identifier: GPL-3.0-or-later
// The 33 voices the build put beside the game: each playable, short, faded in and out, and the
// recording of its own letter in KLettres' letter list; all equally loud by EBU R 128 and none
// with a true peak above -1 dBTP; made again, byte for byte the same.
#include "loudness.h"
#include "soundfile.h"
#include "support/testsupport.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace Lepetaika;

namespace {
using TestSupport::alphabetUpper;
const QString klettresDir = QStringLiteral(LEPETAIKA_KLETTRES_DIR);
const QString voicesDir = QStringLiteral(LEPETAIKA_BIN_DIR "/chars");

// A file's sound mixed down to one channel, as the voice maker reads its recordings, or why it
// could not be read.
struct Sound : SoundFile::Mono
{
    QString error;
};

Sound readSound(const QString &path)
{
    try {
        return {SoundFile::readMono(QFile::encodeName(path).toStdString()), {}};
    } catch (const std::runtime_error &error) {
        return {{}, QString::fromLocal8Bit(error.what())};
    }
}

// The recording that KLettres' own letter list gives for `letter`.
QString recordingOf(QChar letter)
{
    QFile list(klettresDir + QStringLiteral("/ru/sounds.xml"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(list.readAll());
    const QString alphabet = text.section(QStringLiteral("<alphabet>"), 1)
                                 .section(QStringLiteral("</alphabet>"), 0, 0);
    const QRegularExpression entry(
        QStringLiteral("<sound\\s+name=\"%1\"\\s+file=\"([^\"]+)\"").arg(letter));
    const QRegularExpressionMatch match = entry.match(alphabet);
    return match.hasMatch() ? klettresDir + u'/' + match.captured(1) : QString();
}

// Energy of each millisecond.
std::vector<double> envelopeOf(const std::vector<float> &samples, size_t block)
{
    std::vector<double> envelope(samples.size() / block);
    for (size_t k = 0; k < envelope.size(); ++k)
        for (size_t i = k * block; i < (k + 1) * block; ++i)
            envelope[k] += double(samples[i]) * samples[i];
    return envelope;
}

// Normalised correlation of `a` with `b` from `offset` on, over the length of `a`.
template<typename T>
double correlation(const std::vector<T> &a, const std::vector<T> &b, size_t offset)
{
    double product = 0, energyA = 0, energyB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        product += double(a[i]) * b[offset + i];
        energyA += double(a[i]) * a[i];
        energyB += double(b[offset + i]) * b[offset + i];
    }
    return energyA > 0 && energyB > 0 ? product / std::sqrt(energyA * energyB) : 0;
}

// How alike `voice` is to the best-matching stretch of `recording`: near 1 only if the voice is
// cut from it. The envelopes find the place to a millisecond, the samples then to the sample.
double likeness(const std::vector<float> &voice, const std::vector<float> &recording, int rate)
{
    if (voice.size() > recording.size())
        return 0;
    const size_t block = size_t(rate / 1000);
    const std::vector<double> voiceEnvelope = envelopeOf(voice, block);
    const std::vector<double> recordingEnvelope = envelopeOf(recording, block);
    size_t place = 0;
    double best = -1;
    for (size_t k = 0; k + voiceEnvelope.size() <= recordingEnvelope.size(); ++k)
        if (const double c = correlation(voiceEnvelope, recordingEnvelope, k); c > best) {
            best = c;
            place = k * block;
        }
    double likeness = 0;
    const size_t from = place > 2 * block ? place - 2 * block : 0;
    const size_t to = std::min(place + 2 * block, recording.size() - voice.size());
    for (size_t offset = from; offset <= to; ++offset)
        likeness = std::max(likeness, correlation(voice, recording, offset));
    return likeness;
}

void addLetterRows()
{
    QTest::addColumn<int>("number");
    for (int n = 0; n < alphabetUpper.size(); ++n)
        QTest::addRow("char%d %s", n, qUtf8Printable(alphabetUpper.mid(n, 1))) << n;
}

QString voicePath(const QString &dir, int number)
{
    return dir + QStringLiteral("/char%1.wav").arg(number);
}

enum class LoudnessMeasure : std::uint8_t { Integrated, MaxMomentary };

// One loudness of each of the 33 built voices, by letter; empty if one cannot be read.
std::vector<double> loudnessOfVoices(LoudnessMeasure measure)
{
    std::vector<double> levels;
    levels.reserve(size_t(alphabetUpper.size()));
    for (int n = 0; n < alphabetUpper.size(); ++n) {
        const Sound voice = readSound(voicePath(voicesDir, n));
        if (!voice.error.isEmpty())
            return {};
        const Loudness::Measure measured = Loudness::of(voice.samples, voice.rate);
        levels.push_back(measure == LoudnessMeasure::Integrated ? measured.integrated
                                                                : measured.maxMomentary);
    }
    return levels;
}
} // namespace

Q_DECLARE_METATYPE(LoudnessMeasure)

class tst_Voices : public QObject
{
    Q_OBJECT
private slots:
    void eachVoiceIsAShortClearWord_data() { addLetterRows(); }
    void eachVoiceIsAShortClearWord();
    void eachVoiceIsItsOwnLettersRecording_data() { addLetterRows(); }
    void eachVoiceIsItsOwnLettersRecording();
    void allVoicesAreEquallyLoud_data();
    void allVoicesAreEquallyLoud();
    void voicesAreAsLoudAsSpeech();
    void makingThemAgainGivesTheSameBytes();
};

void tst_Voices::eachVoiceIsAShortClearWord()
{
    QFETCH(int, number);
    const QString path = voicePath(voicesDir, number);
    const Sound voice = readSound(path);
    QVERIFY2(voice.error.isEmpty(), qPrintable(voice.error));
    QCOMPARE(voice.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(voice.channels, 1);
    QCOMPARE(voice.rate, 44100); // the recordings' own rate

    // Well under one tick, so that every letter stays on screen for two ticks.
    const double seconds = double(voice.samples.size()) / voice.rate;
    QVERIFY2(seconds > 0.3 && seconds < 1.5, qPrintable(QString::number(seconds)));

    // Headroom for a resampler, as PipeWire's to 48 kHz: no voice clips on the way.
    const double truePeak = Loudness::of(voice.samples, voice.rate).truePeak;
    QVERIFY2(truePeak <= -1, qPrintable(QStringLiteral("%1 dBTP").arg(truePeak)));
    // Faded in and out: no click at either end.
    QVERIFY2(
        std::abs(voice.samples.front()) < 0.002 && std::abs(voice.samples.back()) < 0.002,
        qPrintable(QStringLiteral("%1 … %2").arg(voice.samples.front()).arg(voice.samples.back())));
}

void tst_Voices::eachVoiceIsItsOwnLettersRecording()
{
    QFETCH(int, number);
    const QString recordingPath = recordingOf(alphabetUpper.at(number));
    QVERIFY2(!recordingPath.isEmpty(), "not in KLettres' letter list");
    const Sound recording = readSound(recordingPath);
    const Sound voice = readSound(voicePath(voicesDir, number));
    QVERIFY2(recording.error.isEmpty(), qPrintable(recording.error));
    QVERIFY2(voice.error.isEmpty(), qPrintable(voice.error));
    QCOMPARE(voice.rate, recording.rate);
    const double like = likeness(voice.samples, recording.samples, voice.rate);
    QVERIFY2(like > 0.99, qPrintable(QStringLiteral("%1 against %2").arg(like).arg(recordingPath)));
}

void tst_Voices::allVoicesAreEquallyLoud_data()
{
    QTest::addColumn<LoudnessMeasure>("measure");
    QTest::newRow("integrated") << LoudnessMeasure::Integrated;
    QTest::newRow("loudest 400 ms") << LoudnessMeasure::MaxMomentary;
}

// A child hears no letter softer than its neighbours, and a parent sets the volume once: both
// the whole word and its loudest 400 ms within 2 LU over the set.
void tst_Voices::allVoicesAreEquallyLoud()
{
    QFETCH(LoudnessMeasure, measure);
    const std::vector<double> levels = loudnessOfVoices(measure);
    QCOMPARE(levels.size(), size_t(alphabetUpper.size()));
    const auto [softest, loudest] = std::minmax_element(levels.begin(), levels.end());
    const QString found = QStringLiteral("%1 LUFS (%2) to %3 LUFS (%4)")
                              .arg(*softest, 0, 'f', 1)
                              .arg(alphabetUpper.at(softest - levels.begin()))
                              .arg(*loudest, 0, 'f', 1)
                              .arg(alphabetUpper.at(loudest - levels.begin()));
    QVERIFY2(*loudest - *softest <= 2, qPrintable(found));
}

// As loud as speech on a phone or a computer is made (-16 to -14 LUFS in common practice).
void tst_Voices::voicesAreAsLoudAsSpeech()
{
    std::vector<double> integrated = loudnessOfVoices(LoudnessMeasure::Integrated);
    QCOMPARE(integrated.size(), size_t(alphabetUpper.size()));
    std::sort(integrated.begin(), integrated.end());
    const double median = integrated[integrated.size() / 2]; // 33: the middle one
    QVERIFY2(median >= -17 && median <= -13,
             qPrintable(QStringLiteral("median %1 LUFS").arg(median)));
}

void tst_Voices::makingThemAgainGivesTheSameBytes()
{
    QTemporaryDir again;
    QVERIFY(again.isValid());
    QProcess maker;
    maker.start(QStringLiteral(LEPETAIKA_MAKEVOICES), {klettresDir, again.path()});
    QVERIFY(maker.waitForFinished(60000));
    QVERIFY2(maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0,
             maker.readAllStandardError().constData());
    QCOMPARE(QDir(again.path()).entryList(QDir::Files).size(), alphabetUpper.size());
    for (int n = 0; n < alphabetUpper.size(); ++n) {
        QFile built(voicePath(voicesDir, n)), made(voicePath(again.path(), n));
        QVERIFY(built.open(QIODevice::ReadOnly) && made.open(QIODevice::ReadOnly));
        QVERIFY2(built.readAll() == made.readAll(), qPrintable(made.fileName()));
    }
}

LEPETAIKA_TEST_MAIN(tst_Voices)
#include "tst_voices.moc"
