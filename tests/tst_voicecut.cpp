// SPDX-License-Identifier: GPL-3.0-or-later
// How a voice is cut out of a recording: made-up recordings with the troubles the real ones
// have, each with the word's known place.
#include "voicecut.h"

#include <QList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr int rate = 44100;

// A sound of the made-up recording, its level (RMS, dBFS) going from one value to another.
struct Piece
{
    enum Kind { Voiced, Hiss };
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

double ms(size_t sample)
{
    return double(sample) * 1000 / rate;
}

} // namespace

Q_DECLARE_METATYPE(Scene)

class VoiceCutTest : public QObject
{
    Q_OBJECT
private slots:
    void wordIsFoundWhereItIs_data();
    void wordIsFoundWhereItIs();
    void voiceIsFadedAtBothEndsAndAtItsPeak_data();
    void voiceIsFadedAtBothEndsAndAtItsPeak();
};

void VoiceCutTest::wordIsFoundWhereItIs_data()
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

void VoiceCutTest::wordIsFoundWhereItIs()
{
    QFETCH(Scene, scene);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    const std::vector<float> samples = render(scene);
    const voicecut::Span word = voicecut::findWord(samples, rate);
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

void VoiceCutTest::voiceIsFadedAtBothEndsAndAtItsPeak_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::newRow("word in a quiet room") << Scene {-60, 600, {voiced(100, 400)}};
    QTest::newRow("recording cut off at its start") << Scene {-60, 600, {voiced(0, 300)}};
    QTest::newRow("recording cut off at its end") << Scene {-60, 600, {voiced(300, 600)}};
    // Decoding a lossy file can overshoot full scale.
    QTest::newRow("recording beyond full scale") << Scene {-60, 600, {voiced(100, 400, 3)}};
}

void VoiceCutTest::voiceIsFadedAtBothEndsAndAtItsPeak()
{
    QFETCH(Scene, scene);
    const std::vector<float> samples = render(scene);
    const voicecut::Span word = voicecut::findWord(samples, rate);
    const std::vector<int16_t> voice = voicecut::makeVoice(samples, rate, voicecut::voicePeak);
    QVERIFY(!voice.empty());

    // The word whole, and 20 ms more of what follows it where the recording goes on.
    const double tailMs = ms(word.first + voice.size()) - ms(word.end);
    QVERIFY2(std::abs(tailMs - std::min(20.0, ms(samples.size()) - ms(word.end))) < 0.1,
             QByteArray::number(tailMs));

    int highest = 0;
    for (int16_t sample : voice)
        highest = std::max(highest, std::abs(int(sample)));
    QCOMPARE(highest, int(std::lround(voicecut::voicePeak * 32767))); // -1 dBFS, never full scale

    // No click: it starts and ends at next to nothing, however it was cut.
    QVERIFY2(std::abs(voice.front()) <= highest / 100, QByteArray::number(voice.front()));
    QVERIFY2(std::abs(voice.back()) <= highest / 100, QByteArray::number(voice.back()));
}

QTEST_GUILESS_MAIN(VoiceCutTest)
#include "tst_voicecut.moc"
