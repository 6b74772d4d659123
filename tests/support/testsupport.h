// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What several tests need alike (the lepetaika_testsupport library).
#include <QByteArray>
#include <QString>

class QObject;
class VoicePlayer;
class AudioOutput;
class AudioSource;
struct AudioFormat;

namespace testsupport {

// The 33 letters in order, written out rather than taken from the game, so that a wrong order
// there shows here.
extern const QString alphabetUpper;

// The name that assistive technology is told, or a text saying there is no interface at all.
QString accessibleName(QObject *object);

// Opens the player's file once its output has reached the server, which it starts doing when
// it is made: open() fails until then. The last failure's text, or "" once it is open.
QString openOnceConnected(VoicePlayer &player, int ms = 2000);
// The same for `source` on an output of its own.
QString openOnceConnected(AudioOutput &output, const AudioFormat &format, AudioSource &source,
                          int ms = 2000);

// The number after `key` (say "VmRSS:") in a /proc file of this process, or -1.
qint64 procValue(const QString &path, const QByteArray &key);

} // namespace testsupport
