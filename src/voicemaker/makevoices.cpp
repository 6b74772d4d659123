// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the game's voices, char0.wav … char32.wav, from the Russian letter names that KDE's
// KLettres ships (Debian: klettres-data), each letter's from the recording that KLettres' own
// letter list names for it.
//   makevoices KLETTRES_DIR OUT_DIR
#include "voicemaker/soundfile.h"
#include "voicemaker/voicecut.h"

#include "game/alphabet.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <sndfile.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace Lepetaika;

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// Each letter's recording as KLettres lists it: the letter's name, in upper case, to the file
// relative to KLettres' data folder.
QMap<QString, QString> letterList(const QString &klettresDir)
{
    const QString path = klettresDir + QStringLiteral("/ru/sounds.xml");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path + QStringLiteral(": ") + file.errorString());
    QMap<QString, QString> files;
    QXmlStreamReader xml(&file);
    bool inAlphabet = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"alphabet")
            inAlphabet = true;
        else if (xml.isEndElement() && xml.name() == u"alphabet")
            inAlphabet = false;
        else if (inAlphabet && xml.isStartElement() && xml.name() == u"sound") {
            const QString name = xml.attributes().value(QLatin1StringView("name")).toString();
            if (files.contains(name))
                fail(path + QStringLiteral(": the letter %1 is listed twice").arg(name));
            files.insert(name, xml.attributes().value(QLatin1StringView("file")).toString());
        }
    }
    if (xml.hasError())
        fail(path + QStringLiteral(": ") + xml.errorString());
    return files;
}

// Writes the voice whole or not at all, so that no half-written file passes for a voice.
void write(const QString &path, const std::vector<int16_t> &voice, int rate)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path + QStringLiteral(": ") + file.errorString());
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // libsndfile writes into the save file's own temporary; commit() puts it in place.
    SNDFILE *sound = sf_open_fd(file.handle(), SFM_WRITE, &info, SF_FALSE);
    if (!sound)
        fail(path + QStringLiteral(": ") + QString::fromUtf8(sf_strerror(nullptr)));
    const auto frames = sf_count_t(voice.size());
    const bool written = sf_writef_short(sound, voice.data(), frames) == frames;
    if (sf_close(sound) != 0 || !written)
        fail(path + QStringLiteral(": could not write it"));
    if (!file.commit())
        fail(path + QStringLiteral(": ") + file.errorString());
}

void makeVoices(const QString &klettresDir, const QString &outDir)
{
    const QMap<QString, QString> files = letterList(klettresDir);
    if (!QDir().mkpath(outDir))
        fail(outDir + QStringLiteral(": cannot make it"));
    for (int number = 0; number < Alphabet::letterCount; ++number) {
        const QString letter(Alphabet::letter(number, false));
        if (!files.contains(letter))
            fail(klettresDir + QStringLiteral("/ru/sounds.xml: no recording of %1").arg(letter));
        const QString source = klettresDir + u'/' + files.value(letter);
        const SoundFile::Mono recording
            = SoundFile::readMono(QFile::encodeName(source).toStdString());
        const std::vector<int16_t> voice = VoiceCut::makeVoice(recording.samples, recording.rate);
        if (voice.empty())
            fail(source
                 + QStringLiteral(": no word found in it, or one too quiet or short to measure"));
        write(outDir + QStringLiteral("/char%1.wav").arg(number), voice, recording.rate);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: makevoices KLETTRES_DIR OUT_DIR\n");
        return 2;
    }
    try {
        makeVoices(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "makevoices: %s\n", error.what());
        return 1;
    }
    return 0;
}
