// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the loudness of the game's voices as a Markdown table: for each letter, the integrated
// loudness, the loudest 400 ms and the true peak of char<N>.wav in each folder given, then the
// set's lowest, highest, spread and median. Two folders compare two sets, as before and after a
// change of the voice maker.
//   voiceloudness [LABEL=]VOICES_DIR...
#include "voicemaker/loudness.h"
#include "voicemaker/soundfile.h"

#include "game/alphabet.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace Lepetaika;

namespace {

// Measures the folders named on the command line one after another, then prints them side by side
// in one table. Measuring fills a VoiceSet for each folder, and the table is printed only once
// they are all complete, so an unreadable voice ends the run with an error and no partial table. A
// voice's place in its set is its letter number, which is how the rows find it.
struct VoiceSet
{
    QString label;
    std::vector<Loudness::Measure> voices; // by letter number
};

// Splits at the first equals sign: "old=a=b" is the folder "a=b" labelled "old". Without one, the
// argument serves as both label and folder, so a path that itself contains the sign needs a label
// before it.
VoiceSet measureSet(const QString &argument)
{
    const qsizetype equals = argument.indexOf(u'=');
    VoiceSet set {equals < 0 ? argument : argument.left(equals), {}};
    const QString dir = equals < 0 ? argument : argument.mid(equals + 1);
    for (int number = 0; number < Alphabet::letterCount; ++number) {
        const QString path = dir + QStringLiteral("/char%1.wav").arg(number);
        const SoundFile::Mono voice = SoundFile::readMono(QFile::encodeName(path).toStdString());
        set.voices.push_back(Loudness::of(voice.samples, voice.rate));
    }
    return set;
}

// Puts a typographic minus for the hyphen, so -15.034 becomes −15.03 and silence reads −inf.
QString figure(double value)
{
    return QString::number(value, 'f', 2).replace(u'-', QStringLiteral("−"));
}

void printRow(const QStringList &cells)
{
    std::printf("| %s |\n", qUtf8Printable(cells.join(QStringLiteral(" | "))));
}

// Columns run by figure first and by set within it, so that the same figure of two sets stands
// side by side. The heading, the letter rows and the summary rows must keep this loop order, or
// numbers land under the wrong heading. Two sets make 2 + 3 × 2 = 8 columns.
void printTable(const std::vector<VoiceSet> &sets)
{
    using Field = double Loudness::Measure::*;
    const std::vector<std::pair<QString, Field>> fields {
        {QStringLiteral("integrated LUFS"), &Loudness::Measure::integrated},
        {QStringLiteral("loudest 400 ms LUFS"), &Loudness::Measure::maxMomentary},
        {QStringLiteral("true peak dBTP"), &Loudness::Measure::truePeak}};

    QStringList heading {QStringLiteral("letter"), QStringLiteral("file")};
    for (const auto &[name, field] : fields)
        for (const VoiceSet &set : sets)
            heading << (sets.size() > 1 ? name + u' ' + set.label : name);
    printRow(heading);
    // Markdown takes the lines as a table only with this row of dashes, one cell for each heading.
    printRow(QStringList(heading.size(), QStringLiteral("---")));

    for (int number = 0; number < Alphabet::letterCount; ++number) {
        QStringList row {QString(Alphabet::letter(number, false)),
                         QStringLiteral("char%1.wav").arg(number)};
        for (const auto &[name, field] : fields)
            for (const VoiceSet &set : sets)
                row << figure(set.voices[size_t(number)].*field);
        printRow(row);
    }

    // The set's figures: what the levelling is judged by.
    const std::vector<std::pair<QString, std::function<double(std::vector<double>)>>> summaries {
        {QStringLiteral("lowest"), [](auto v) { return *std::min_element(v.begin(), v.end()); }},
        {QStringLiteral("highest"), [](auto v) { return *std::max_element(v.begin(), v.end()); }},
        {QStringLiteral("spread"),
         [](auto v) {
             const auto [low, high] = std::minmax_element(v.begin(), v.end());
             // One silent voice, at -inf, makes the spread infinite.
             return *high - *low;
         }},
        {QStringLiteral("median"), [](auto v) {
             // Reorders the values, which is harmless because each summary takes its own copy.
             // With 33 voices the index is 16, with 16 values on either side.
             std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
             return v[v.size() / 2]; // 33 voices: the middle one
         }}};
    for (const auto &[summary, of] : summaries) {
        QStringList row {QStringLiteral("**%1**").arg(summary), QString()};
        for (const auto &[name, field] : fields)
            for (const VoiceSet &set : sets) {
                std::vector<double> values;
                values.reserve(set.voices.size());
                for (const Loudness::Measure &voice : set.voices)
                    values.push_back(voice.*field);
                row << figure(of(values));
            }
        printRow(row);
    }
}

} // namespace

// Exits with 2 on wrong usage, 1 when a voice cannot be read or measured, and 0 once the table is
// printed.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: voiceloudness [LABEL=]VOICES_DIR...\n");
        return 2;
    }
    try {
        std::vector<VoiceSet> sets;
        for (int i = 1; i < argc; ++i)
            sets.push_back(measureSet(QFile::decodeName(argv[i])));
        printTable(sets);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "voiceloudness: %s\n", error.what());
        return 1;
    }
    return 0;
}
