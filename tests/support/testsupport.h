// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What several tests need alike (the lepetaika_testsupport library).
#include <QByteArray>
#include <QString>

class QObject;

namespace Lepetaika {

class VoicePlayer;
class AudioOutput;
struct AudioBuffer;

namespace TestSupport {

// The 33 letters in order, written out rather than taken from the game, so that a wrong order
// there shows here.
extern const QString alphabetUpper;

// The name that assistive technology is told, or a text saying there is no interface at all.
QString accessibleName(QObject *object);

// Plays the player's file once its output has reached the server, which it starts doing when
// it is made: play() fails at once until then. The last failure's text, or "" once it plays.
QString playOnceConnected(VoicePlayer &player, int ms = 2000);
// Opens `sound` on an output of its own the same way.
QString openOnceConnected(AudioOutput &output, const AudioBuffer &sound, int ms = 2000);

// The number after `key` (say "VmRSS:") in a /proc file of this process, or -1.
qint64 procValue(const QString &path, const QByteArray &key);

} // namespace TestSupport

} // namespace Lepetaika
