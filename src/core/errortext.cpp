// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errortext.h"

#include <QCoreApplication>

#include <cerrno>
#include <clocale>
#include <cstring>

#ifdef Q_OS_LINUX
#include <locale.h>
#endif

namespace Lepetaika {

namespace ErrorText {

namespace {

// Turns errno values into text in the game's language and settles how a report's sentence ends.
// systemError() asks wordsOf() first, then, while gameLanguage is empty, the C library through
// englishText(), and last falls back to the bare number. gameLanguage is shared state without a
// lock and decides only about that second step: the translated words come from the translators
// installed in the application.
QString gameLanguage;

// Written as glibc writes them in English.
const char *wordsOf(int errorCode)
{
    // The macro only marks a literal for the translation tools and returns it unchanged.
    // systemError() looks it up later under the same "ErrorText" context, so a reworded literal
    // loses its translation until the .qm file follows.
    switch (errorCode) {
    case ENOENT:
        return QT_TRANSLATE_NOOP("ErrorText", "No such file or directory");
    case EACCES:
        return QT_TRANSLATE_NOOP("ErrorText", "Permission denied");
    case EPERM:
        return QT_TRANSLATE_NOOP("ErrorText", "Operation not permitted");
    case ENOTDIR:
        return QT_TRANSLATE_NOOP("ErrorText", "Not a directory");
    case EISDIR:
        return QT_TRANSLATE_NOOP("ErrorText", "Is a directory");
#ifdef ELOOP
    case ELOOP:
        return QT_TRANSLATE_NOOP("ErrorText", "Too many levels of symbolic links");
#endif
    case ENAMETOOLONG:
        return QT_TRANSLATE_NOOP("ErrorText", "File name too long");
    case EMFILE:
        return QT_TRANSLATE_NOOP("ErrorText", "Too many open files");
    case ENFILE:
        return QT_TRANSLATE_NOOP("ErrorText", "Too many open files in system");
    case ENOMEM:
        return QT_TRANSLATE_NOOP("ErrorText", "Cannot allocate memory");
    case EIO:
        return QT_TRANSLATE_NOOP("ErrorText", "Input/output error");
    case ENXIO:
        return QT_TRANSLATE_NOOP("ErrorText", "No such device or address");
    case ENODEV:
        return QT_TRANSLATE_NOOP("ErrorText", "No such device");
    case EINTR:
        return QT_TRANSLATE_NOOP("ErrorText", "Interrupted system call");
    case EAGAIN:
        return QT_TRANSLATE_NOOP("ErrorText", "Resource temporarily unavailable");
#ifdef EOVERFLOW
    case EOVERFLOW:
        return QT_TRANSLATE_NOOP("ErrorText", "Value too large for defined data type");
#endif
#ifdef ESTALE
    case ESTALE:
        return QT_TRANSLATE_NOOP("ErrorText", "Stale file handle");
#endif
    default:
        // Null sends systemError() on to its fallbacks.
        return nullptr;
    }
}

// The C library's English text, whatever the environment's language: that of the "C" locale,
// which ignores LANGUAGE. ASCII, so any decoding reads it right.
QString englishText(int errorCode)
{
#ifdef Q_OS_LINUX
    // A locale object of its own leaves the program's current locale untouched; it has to be freed
    // again.
    if (const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {
        // Copied into a QString before freelocale(), as the C library's text may not outlive the
        // locale.
        QString text = QString::fromLatin1(strerror_l(errorCode, c));
        freelocale(c);
        return text;
    }
    return {};
#elif defined(Q_OS_WIN)
    // The C runtime of Windows speaks English alone.
    char buffer[256] = {};
    strerror_s(buffer, sizeof buffer, errorCode);
    return QString::fromLatin1(buffer);
#else
    // The C library of WebAssembly (musl) has the POSIX strerror_r, and English only.
    char buffer[256] = {};
    strerror_r(errorCode, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
#endif
}

} // namespace

QString withFullStop(const QString &message)
{
    // back() needs a non-empty string. 'e' (0x65) is above '.' (0x2E) and gains a stop, ')' (0x29)
    // is not.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString withoutFullStop(const QString &message)
{
    QString reason = message.trimmed();
    // "Failed... " is trimmed to "Failed..." and ends as "Failed"; a message of stops alone
    // becomes empty, which ends the loop.
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

void setLanguage(const QString &language)
{
    gameLanguage = language;
}

QString language()
{
    return gameLanguage;
}

QString systemError(int errorCode)
{
    if (const char *words = wordsOf(errorCode))
        return QCoreApplication::translate("ErrorText", words);
    // With a translation in use, the C library's English would stand inside a translated report,
    // so the number is given instead.
    if (gameLanguage.isEmpty()) {
        QString text = englishText(errorCode);
        if (!text.isEmpty())
            return text;
    }
    return QCoreApplication::translate("ErrorText", "system error %1").arg(errorCode);
}

} // namespace ErrorText

} // namespace Lepetaika
