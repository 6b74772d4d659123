// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tests on the real output and a private test server.
#include "sound/voiceplayer.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Lepetaika {

using TestSupport::openOnceConnected;
using TestSupport::playOnceConnected;

// What really came out of the test server's null sink, recorded from its monitor with parec and
// put on the test's clock: each block is stamped when it arrived, and a sample had been played
// no later than the arrival of its block.
class SinkRecording
{
public:
    static constexpr int rate = 22050; // mono, 16 bits

    explicit SinkRecording(const QElapsedTimer &clock) : m_clock(clock) { }
    ~SinkRecording()
    {
        m_parec.terminate();
        m_parec.waitForFinished(5000);
    }

    // Starts recording; true once the first block has come.
    bool start()
    {
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("--device=lepetaika.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(rate),
                       QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        // The monitor hands out silence as soon as it records.
        if (!m_parec.waitForStarted(5000) || !m_parec.waitForReadyRead(5000))
            return false;
        poll();
        return true;
    }

    // Takes what has arrived; call it often while the sound plays.
    void poll()
    {
        const QByteArray block = m_parec.readAllStandardOutput();
        if (block.isEmpty())
            return;
        m_data += block;
        m_arrivals.append({m_data.size() / 2, m_clock.elapsed()});
    }

    // Polls for `ms` of the test's clock.
    void record(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            QTest::qWait(5);
            poll();
        }
    }

    // The test-clock time by which the last sample louder than `threshold` had been played, and
    // how long the sound lasted from its first such sample; {-1, 0} for silence.
    std::pair<qint64, double> lastSound(int threshold = 3000) const
    {
        const auto *samples = reinterpret_cast<const int16_t *>(m_data.constData());
        qsizetype first = -1, last = -1;
        for (qsizetype i = 0; i < m_data.size() / 2; ++i)
            if (std::abs(samples[i]) > threshold) {
                if (first < 0)
                    first = i;
                last = i;
            }
        if (last < 0)
            return {-1, 0};
        for (const auto &[frames, at] : m_arrivals)
            if (frames > last)
                return {at, double(last - first + 1) * 1000 / rate};
        return {-1, 0};
    }

    // The loudest sample among those that arrived after `from` and by `to` (test clock): played
    // no later than `to`, and at most a block before `from`.
    int loudestBetween(qint64 from, qint64 to) const
    {
        const auto *samples = reinterpret_cast<const int16_t *>(m_data.constData());
        int loudest = 0;
        qsizetype begin = 0;
        for (const auto &[frames, at] : m_arrivals) {
            if (at > from && at <= to)
                for (qsizetype i = begin; i < frames; ++i)
                    loudest = std::max(loudest, std::abs(int(samples[i])));
            begin = frames;
        }
        return loudest;
    }

private:
    const QElapsedTimer &m_clock;
    QProcess m_parec;
    QByteArray m_data;
    QList<std::pair<qsizetype, qint64>> m_arrivals; // frames so far, and when they had come
};

} // namespace Lepetaika
