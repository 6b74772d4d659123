// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include "sound/audiooutput.h"
#include "sound/voiceplayer.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace testsupport {

const QString alphabetUpper = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");

QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QStringLiteral("<no accessible interface>");
}

QString openOnceConnected(VoicePlayer &player, int ms)
{
    QString failure;
    QElapsedTimer waited;
    waited.start();
    do {
        try {
            player.open();
            return {};
        } catch (const VoiceError &error) {
            failure = QString::fromUtf8(error.what());
        }
        QTest::qWait(10);
    } while (waited.elapsed() < ms);
    return failure;
}

QString openOnceConnected(AudioOutput &output, const AudioFormat &format, AudioSource &source,
                          int ms)
{
    QElapsedTimer connecting;
    connecting.start();
    while (true) {
        try {
            output.open(format, source);
            return {};
        } catch (const AudioError &error) {
            if (connecting.elapsed() >= ms)
                return QString::fromUtf8(error.what());
            QTest::qWait(10);
        }
    }
}

qint64 procValue(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace testsupport
