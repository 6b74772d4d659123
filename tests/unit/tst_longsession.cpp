// SPDX-License-Identifier: GPL-3.0-or-later
// A whole day's play in seconds: a real window and player on the fake output, a tick every 2 s
// of device time, with the sound system and the voices failing now and then along the way. The
// game must neither stall nor grow. LEPETAIKA_LONG_SESSION_TICKS sets the number of ticks
// (14400, eight hours, unless told); tools/check-all runs fewer of them under valgrind.
#include "support/testsupport.h"
#include "testmain.h"

#include "testgame.h"

#include "sound/voiceplayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace Lepetaika;

// Bytes held through operator new at any moment, on every thread.
namespace {
std::atomic<int64_t> liveNewBytes = 0;
} // namespace

// Never inlined: seen through, a pointer from malloc reaches operator delete or one from operator
// new reaches free, which GCC 14 reports as a mismatched pair (-Wmismatched-new-delete).
[[gnu::noinline]] void *operator new(size_t size)
{
    if (void *memory = std::malloc(size ? size : 1)) {
        liveNewBytes.fetch_add(int64_t(malloc_usable_size(memory)), std::memory_order_relaxed);
        return memory;
    }
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void *memory) noexcept
{
    if (memory)
        liveNewBytes.fetch_sub(int64_t(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void *memory, size_t) noexcept
{
    operator delete(memory);
}

namespace {

struct Usage
{
    int64_t newBytes = 0; // through operator new
    int64_t mallocBytes = 0; // all of the C heap; 0 where a sanitizer or valgrind owns it
    int descriptors = 0;
    int64_t residentKiB = 0;
};

int64_t residentKiB()
{
    return TestSupport::procValue(QStringLiteral("/proc/self/status"), "VmRSS:");
}

Usage usage()
{
    Usage now;
    now.newBytes = liveNewBytes.load();
    now.mallocBytes = int64_t(mallinfo2().uordblks);
    now.descriptors = int(QDir(QStringLiteral("/proc/self/fd"))
                              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                              .size());
    now.residentKiB = residentKiB();
    return now;
}

int sessionTicks()
{
    bool ok = false;
    const int ticks = qEnvironmentVariableIntValue("LEPETAIKA_LONG_SESSION_TICKS", &ok);
    return ok && ticks > 0 ? ticks : 8 * 3600 / 2;
}

} // namespace

class tst_LongSession : public QObject
{
    Q_OBJECT
private slots:
    void memoryStaysFlatAndTheGameNeverStalls();
};

void tst_LongSession::memoryStaysFlatAndTheGameNeverStalls()
{
    const int ticks = sessionTicks();
    const int warmUp = std::min(1000, ticks / 2);

    // Voices of 0, 0.7, 1.4 and 2.1 s: a letter takes one to three ticks.
    auto voiceFrames
        = [](int letter) { return sf_count_t(letter % 4) * 700 * GameDir::rate / 1000; };
    GameDir dir([&](const QString &path, int n) {
        return WaveWriter::writeTone(path, voiceFrames(n), GameDir::rate);
    });
    QVERIFY(dir.ok);
    Game game(dir.path(), nullptr, Lesson::Clock::Manual);
    game.window->show(); // so that each new letter is painted too
    int reports = 0;
    GameApplication::instance()->setReportHandler(
        [&](const QString &, const QString &) { ++reports; });

    int faults = 0;
    int lastFault = -2;
    int letters = 0;
    int sinceLetter = 0;
    int longestWait = 0;
    // What is heard while a letter is on screen is its own voice, whole, unless the device went
    // away in the middle of it.
    int64_t letterHeardFrom = 0;
    bool letterCut = false;
    int lettersNotHeardWhole = 0;
    QString firstNotHeardWhole;
    Usage afterWarmUp;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= ticks; ++i) {
        // Now and then the sound system or the voice fails just as the letter is due, or the
        // server goes away in the middle of a voice. Each failed attempt is one report.
        const bool due = game.lesson->isVoiceDue();
        const bool mayFail = due && i > lastFault + 1; // one failed attempt at a time
        // A voice without a frame needs no device, so only a file's fault can fail it.
        const bool needsDevice = voiceFrames(game.lesson->letterNumber()) > 0;
        const int faultsBefore = faults;
        QString hidden;
        if (mayFail && needsDevice && i % 101 == 0) {
            game.output->openError
                = AudioError(AudioError::Kind::SystemError, QStringLiteral("Connection refused"));
            ++faults;
        } else if (mayFail && needsDevice && i % 103 == 0) {
            game.output->startError
                = AudioError(AudioError::Kind::SystemError, QStringLiteral("device busy"));
            ++faults;
        } else if (mayFail && i % 107 == 0) {
            const QString voice = dir.voice(game.lesson->letterNumber());
            hidden = voice + QStringLiteral(".away");
            QVERIFY(QFile::rename(voice, hidden));
            ++faults;
        } else if (!due && i % 109 == 0) {
            game.output->loseDevice();
            letterCut = true;
        }

        const int shown = game.lesson->letterNumber();
        const int64_t heardBefore = game.framesHeard;
        const QString did = game.step();
        QCoreApplication::processEvents();

        game.output->openError.reset();
        game.output->startError.reset();
        if (!hidden.isEmpty())
            QVERIFY(QFile::rename(hidden, hidden.chopped(5)));

        if (faults > faultsBefore)
            lastFault = i;
        if (did.contains(u'n')) {
            // The tick drew the next letter before this step's frames were heard.
            const int64_t heard = heardBefore - letterHeardFrom;
            if (!letterCut && heard != voiceFrames(shown) && lettersNotHeardWhole++ == 0)
                firstNotHeardWhole = QStringLiteral("letter %1 at tick %2: %3 of its %4 frames")
                                         .arg(shown)
                                         .arg(i)
                                         .arg(heard)
                                         .arg(voiceFrames(shown));
            letterHeardFrom = heardBefore;
            letterCut = false;
            ++letters;
            longestWait = std::max(longestWait, sinceLetter);
            sinceLetter = 0;
        } else {
            ++sinceLetter;
        }
        if (i == warmUp)
            afterWarmUp = usage();
    }
    const qint64 elapsedMs = clock.elapsed();
    const Usage atEnd = usage();
    GameApplication::instance()->setReportHandler({});

    qInfo("%d ticks (%.1f h of play) in %lld ms: %d letters, %d reports of %d faults, at most %d "
          "ticks without a new letter",
          ticks, ticks * 2 / 3600.0, elapsedMs, letters, reports, faults, longestWait);
    qInfo("From tick %d to the end: operator new %+lld bytes, malloc %+lld bytes, descriptors "
          "%+d, resident %+lld KiB (of %lld KiB)",
          warmUp, qint64(atEnd.newBytes - afterWarmUp.newBytes),
          qint64(atEnd.mallocBytes - afterWarmUp.mallocBytes),
          atEnd.descriptors - afterWarmUp.descriptors,
          qint64(atEnd.residentKiB - afterWarmUp.residentKiB), qint64(atEnd.residentKiB));

    QVERIFY2(lettersNotHeardWhole == 0,
             qPrintable(QStringLiteral("%1 letters not heard whole, the first %2")
                            .arg(lettersNotHeardWhole)
                            .arg(firstNotHeardWhole)));
    QCOMPARE(reports, faults); // each failed attempt reported once, nothing else
    QVERIFY(faults > 0 || ticks < 200);
    // A 2.1 s voice waits two ticks after the one that voiced it; a fault costs one more.
    QCOMPARE_LE(longestWait, 3);
    QCOMPARE_GE(letters, ticks / 4);

    // Flat: whatever the first thousand ticks set up, the rest adds nothing that stays.
    QCOMPARE_LE(atEnd.newBytes - afterWarmUp.newBytes, 64 * 1024);
    if (afterWarmUp.mallocBytes > 0)
        QCOMPARE_LE(atEnd.mallocBytes - afterWarmUp.mallocBytes, 256 * 1024);
    QCOMPARE(atEnd.descriptors, afterWarmUp.descriptors);
}

LEPETAIKA_TEST_MAIN(tst_LongSession)
#include "tst_longsession.moc"
