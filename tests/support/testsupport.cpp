// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include "sound/audiooutput.h"
#include "sound/voiceplayer.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace Lepetaika {

namespace TestSupport {

const QString alphabetUpper = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");

QString accessibleName(QObject *object)
{
    // Null when Qt has no accessible interface for the object. The placeholder returned then makes
    // a comparison of names fail with a readable text.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

QString playOnceConnected(VoicePlayer &player, int ms)
{
    QString failure;
    const auto connection = QObject::connect(&player, &VoicePlayer::failed,
                                             [&failure](const QString &text) { failure = text; });
    QElapsedTimer waited;
    waited.start();
    // The time is checked after an attempt, so play() is tried once even with ms at 0.
    do {
        // Emptied before each attempt, so an earlier failure cannot pass for one of this attempt.
        failure.clear();
        player.play();
        // Set by the connection above from within play(), which cppcheck does not follow.
        // cppcheck-suppress knownConditionTrueFalse
        if (failure.isEmpty())
            break;
        QTest::qWait(10);
    } while (waited.elapsed() < ms);
    // The lambda refers to the local failure, so it must not stay connected to the caller's player
    // after the return.
    QObject::disconnect(connection);
    return failure;
}

QString openOnceConnected(AudioOutput &output, const AudioBuffer &sound, int ms)
{
    QElapsedTimer connecting;
    connecting.start();
    while (true) {
        const auto error = output.open(sound);
        if (!error)
            return {};
        if (connecting.elapsed() >= ms)
            return error->text();
        QTest::qWait(10);
    }
}

qint64 procValue(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The first line that starts with the key decides. With the key "VmRSS:", a line "VmRSS:
    // 1234 kB" is cut to "1234 kB" and yields 1234, without its unit.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace TestSupport

} // namespace Lepetaika
