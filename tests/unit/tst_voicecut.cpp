// SPDX-License-Identifier: GPL-3.0-or-later
// How a voice is cut out of a recording and levelled: made-up recordings with the troubles the
// real ones have, each with the word's known place, and sounds of known loudness.
#include "loudness.h"
#include "voicecut.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace Lepetaika;

namespace {

constexpr int rate = 44100;

// A sound of the made-up recording, its level (RMS, dBFS) going from one value to another.
struct Piece
{
    enum Kind : std::uint8_t { Voiced, Hiss };
    Kind kind = Voiced;
    int fromMs = 0;
    int toMs = 0;
    double fromDb = 0;
    double toDb = 0;
};

struct Scene
{
    double noiseDb = -60; // the room's noise, all through
    int lengthMs = 800;
    QList<Piece> pieces;
};

Piece voiced(int fromMs, int toMs, double db = -10)
{
    return {Piece::Voiced, fromMs, toMs, db, db};
}

Piece hiss(int fromMs, int toMs, double fromDb, double toDb)
{
    return {Piece::Hiss, fromMs, toMs, fromDb, toDb};
}

// A few milliseconds of loud hiss, as the lips or a mouse make.
Piece click(int atMs)
{
    return hiss(atMs, atMs + 2, -10, -10);
}

// The same white noise every time: uniform in [-1, 1), RMS 1/sqrt(3).
class Noise
{
public:
    double next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(m_state >> 11) / double(1ULL << 52) - 1;
    }

private:
    uint64_t m_state = 1;
};

double amplitude(double db)
{
    return std::pow(10.0, db / 20);
}

std::vector<float> render(const Scene &scene)
{
    Noise noise;
    const double noiseScale = std::sqrt(3.0) * amplitude(scene.noiseDb);
    std::vector<float> samples(size_t(scene.lengthMs) * rate / 1000);
    for (float &sample : samples)
        sample = float(noiseScale * noise.next());
    for (const Piece &piece : scene.pieces) {
        const size_t from = size_t(piece.fromMs) * rate / 1000;
        const size_t to = std::min(samples.size(), size_t(piece.toMs) * rate / 1000);
        for (size_t i = from; i < to; ++i) {
            const double db
                = piece.fromDb + (piece.toDb - piece.fromDb) * double(i - from) / double(to - from);
            const double t = double(i - from) / rate;
            // Three harmonics of 200 Hz, starting at a crest, are a vowel well enough here; their
            // RMS is sqrt((1 + 1/4 + 1/16) / 2).
            const double sound = piece.kind == Piece::Voiced
                ? (std::cos(2 * std::numbers::pi * 200 * t)
                   + 0.5 * std::cos(2 * std::numbers::pi * 400 * t)
                   + 0.25 * std::cos(2 * std::numbers::pi * 600 * t))
                    / std::sqrt(21.0 / 32)
                : std::sqrt(3.0) * noise.next();
            samples[i] += float(amplitude(db) * sound);
        }
    }
    return samples;
}

// A sine, at an RMS level in dBFS, from one time to another.
struct Tone
{
    double hz = 1000;
    double phaseDegrees = 0;
    int fromMs = 0;
    int toMs = 0;
    double rmsDb = -20;
};

double ms(size_t sample)
{
    return double(sample) * 1000 / rate;
}

} // namespace

Q_DECLARE_METATYPE(Scene)
Q_DECLARE_METATYPE(Tone)

class tst_VoiceCut : public QObject
{
    Q_OBJECT
private slots:
    void wordIsFoundWhereItIs_data();
    void wordIsFoundWhereItIs();
    void voiceIsFadedAtBothEndsAndAtItsLoudness_data();
    void voiceIsFadedAtBothEndsAndAtItsLoudness();
    void wordTooQuietOrShortToMeasureIsNoVoice_data();
    void wordTooQuietOrShortToMeasureIsNoVoice();
    void loudnessIsMeasuredAsR128Does_data();
    void loudnessIsMeasuredAsR128Does();
};

void tst_VoiceCut::wordIsFoundWhereItIs_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<int>("fromMs"); // -1: no word
    QTest::addColumn<int>("toMs");

    QTest::newRow("word in a quiet room") << Scene {-60, 600, {voiced(100, 400)}} << 100 << 400;
    // The hiss of с or ф fades away far below the vowel, yet it is part of the word.
    QTest::newRow("faint hiss at the end stays")
        << Scene {-60, 800, {voiced(100, 350), hiss(350, 550, -25, -50)}} << 100 << 550;
    // "знак": the tongue closes for the к, the room is silent, then the к is released.
    QTest::newRow("release after a silent closure stays")
        << Scene {-60, 800, {voiced(100, 400), hiss(480, 510, -25, -25)}} << 100 << 510;
    // The burst of ч, a few milliseconds, before its hiss.
    QTest::newRow("burst just before the hiss stays")
        << Scene {-60, 600, {hiss(100, 105, -25, -25), hiss(113, 300, -10, -10)}} << 100 << 300;
    QTest::newRow("click before the word is left out")
        << Scene {-60, 600, {click(50), voiced(150, 400)}} << 150 << 400;
    QTest::newRow("click after the word is left out")
        << Scene {-60, 600, {voiced(100, 400), click(450)}} << 100 << 400;
    // А is recorded over a noise 20 dB louder than the others'.
    QTest::newRow("noisy room") << Scene {-40, 800, {voiced(300, 600, -6)}} << 300 << 600;
    QTest::newRow("recording cut off at its start")
        << Scene {-60, 600, {voiced(0, 300)}} << 0 << 300;
    QTest::newRow("recording cut off at its end")
        << Scene {-60, 600, {voiced(300, 600)}} << 300 << 600;
    QTest::newRow("nothing but the room") << Scene {-60, 500, {}} << -1 << -1;
    QTest::newRow("nothing but a click") << Scene {-60, 500, {click(200)}} << -1 << -1;
    QTest::newRow("nothing at all") << Scene {-60, 0, {}} << -1 << -1;
}

void tst_VoiceCut::wordIsFoundWhereItIs()
{
    QFETCH(Scene, scene);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    const std::vector<float> samples = render(scene);
    const VoiceCut::Span word = VoiceCut::findWord(samples, rate);
    if (fromMs < 0) {
        QVERIFY(word.isEmpty());
        return;
    }
    const QByteArray found
        = QByteArray::number(ms(word.first)) + " to " + QByteArray::number(ms(word.end));
    // Levels are taken over 5 ms, and a word begins where they first reach its sound.
    QVERIFY2(std::abs(ms(word.first) - fromMs) <= 5, found.constData());
    QVERIFY2(std::abs(ms(word.end) - toMs) <= 5, found.constData());
}

void tst_VoiceCut::voiceIsFadedAtBothEndsAndAtItsLoudness_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<bool>("heldByPeak"); // quieter than the others, its true peak at the ceiling
    QTest::newRow("word in a quiet room") << Scene {-60, 800, {voiced(100, 600)}} << false;
    QTest::newRow("recording cut off at its start") << Scene {-60, 800, {voiced(0, 500)}} << false;
    QTest::newRow("recording cut off at its end") << Scene {-60, 800, {voiced(300, 800)}} << false;
    QTest::newRow("soft word") << Scene {-80, 800, {voiced(100, 600, -45)}} << false;
    // Decoding a lossy file can overshoot full scale.
    QTest::newRow("recording beyond full scale")
        << Scene {-60, 800, {voiced(100, 600, 3)}} << false;
    // Brought to the loudness of the others, the click would go far beyond full scale.
    QTest::newRow("loud click inside a soft word")
        << Scene {-80, 800, {voiced(100, 600, -40), click(350)}} << true;
}

void tst_VoiceCut::voiceIsFadedAtBothEndsAndAtItsLoudness()
{
    QFETCH(Scene, scene);
    QFETCH(bool, heldByPeak);
    const std::vector<float> samples = render(scene);
    const VoiceCut::Span word = VoiceCut::findWord(samples, rate);
    const std::vector<int16_t> voice = VoiceCut::makeVoice(samples, rate);
    QVERIFY(!voice.empty());

    // The word whole, and 20 ms more of what follows it where the recording goes on.
    const double tailMs = ms(word.first + voice.size()) - ms(word.end);
    QVERIFY2(std::abs(tailMs - std::min(20.0, ms(samples.size()) - ms(word.end))) < 0.1,
             QByteArray::number(tailMs));

    std::vector<float> played(voice.size());
    std::transform(voice.begin(), voice.end(), played.begin(),
                   [](int16_t sample) { return float(sample) / 32768; });
    const Loudness::Measure measured = Loudness::of(played, rate);
    const double level = (measured.integrated + measured.maxMomentary) / 2;
    const QByteArray found = QByteArray::number(level) + " LUFS, true peak "
        + QByteArray::number(measured.truePeak) + " dBTP";
    QVERIFY2(measured.truePeak <= VoiceCut::truePeakCeiling, found.constData());
    if (heldByPeak) {
        QVERIFY2(measured.truePeak > VoiceCut::truePeakCeiling - 0.1, found.constData());
        QVERIFY2(level < VoiceCut::voiceLoudness - 1, found.constData());
    } else {
        QVERIFY2(std::abs(level - VoiceCut::voiceLoudness) < 0.05, found.constData());
    }

    // No click: it starts and ends at next to nothing, however it was cut.
    const int highest = std::abs(int(*std::max_element(
        voice.begin(), voice.end(), [](int a, int b) { return std::abs(a) < std::abs(b); })));
    QVERIFY2(std::abs(voice.front()) <= highest / 100, QByteArray::number(voice.front()));
    QVERIFY2(std::abs(voice.back()) <= highest / 100, QByteArray::number(voice.back()));
}

// R 128 gives no loudness below -70 LUFS, nor to less than one 400-ms block: such a word is no
// voice rather than one at a made-up level.
void tst_VoiceCut::wordTooQuietOrShortToMeasureIsNoVoice_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::newRow("too quiet") << Scene {-130, 800, {voiced(100, 600, -90)}};
    QTest::newRow("too short") << Scene {-60, 800, {voiced(100, 400)}};
}

void tst_VoiceCut::wordTooQuietOrShortToMeasureIsNoVoice()
{
    QFETCH(Scene, scene);
    const std::vector<float> samples = render(scene);
    QVERIFY(!VoiceCut::findWord(samples, rate).isEmpty());
    QVERIFY(VoiceCut::makeVoice(samples, rate).empty());
}

// Sounds whose loudness follows from BS.1770 by hand: a 1 kHz tone is K-weighted by +0.69 dB,
// which the -0.691 of the loudness formula cancels, so that its loudness is its RMS level; a
// sine's crest is 3 dB above that. Each tone fades in and out over 5 ms, so that no step makes
// the true-peak filter ring.
void tst_VoiceCut::loudnessIsMeasuredAsR128Does_data()
{
    QTest::addColumn<QList<Tone>>("tones");
    QTest::addColumn<double>("integrated"); // NaN: not to be worked out by hand
    QTest::addColumn<double>("maxMomentary");
    QTest::addColumn<double>("truePeak");

    QTest::newRow("steady tone") << QList<Tone> {{1000, 0, 0, 2000, -20}} << -20.0 << -20.0
                                 << -17.0;
    // The loudest 400 ms is the first, not the last.
    QTest::newRow("loud start, quiet end")
        << QList<Tone> {{1000, 0, 0, 500, -10}, {1000, 0, 500, 2000, -30}} << qQNaN() << -10.0
        << -7.0;
    // A tone at a quarter of the rate, sampled 45 degrees off its crests: every sample is 3 dB
    // below the crest that the true peak finds between them.
    QTest::newRow("crests between the samples")
        << QList<Tone> {{rate / 4.0, 45, 0, 1000, -23}} << qQNaN() << qQNaN() << -20.0;
}

void tst_VoiceCut::loudnessIsMeasuredAsR128Does()
{
    QFETCH(QList<Tone>, tones);
    QFETCH(double, integrated);
    QFETCH(double, maxMomentary);
    QFETCH(double, truePeak);
    std::vector<float> samples(size_t(tones.last().toMs) * rate / 1000);
    for (const Tone &tone : tones) {
        const size_t from = size_t(tone.fromMs) * rate / 1000;
        const size_t to = size_t(tone.toMs) * rate / 1000;
        const size_t fade = 5 * rate / 1000;
        const double crest = amplitude(tone.rmsDb) * std::sqrt(2.0);
        for (size_t i = from; i < to; ++i) {
            const double edge
                = std::min(1.0, double(std::min(i - from, to - 1 - i)) / double(fade));
            const double gain = std::pow(std::sin(std::numbers::pi / 2 * edge), 2);
            samples[i] = float(gain * crest
                               * std::cos(2 * std::numbers::pi * tone.hz * double(i) / rate
                                          + tone.phaseDegrees * std::numbers::pi / 180));
        }
    }
    const Loudness::Measure measured = Loudness::of(samples, rate);
    const QByteArray found = QByteArray::number(measured.integrated) + " LUFS, loudest "
        + QByteArray::number(measured.maxMomentary) + " LUFS, true peak "
        + QByteArray::number(measured.truePeak) + " dBTP";
    if (!std::isnan(integrated))
        QVERIFY2(std::abs(measured.integrated - integrated) < 0.1, found.constData());
    if (!std::isnan(maxMomentary))
        QVERIFY2(std::abs(measured.maxMomentary - maxMomentary) < 0.1, found.constData());
    QVERIFY2(std::abs(measured.truePeak - truePeak) < 0.1, found.constData());
}

QTEST_GUILESS_MAIN(tst_VoiceCut)
#include "tst_voicecut.moc"
