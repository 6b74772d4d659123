// SPDX-License-Identifier: GPL-3.0-or-later
// The alphabet's numbering, letters in both cases and vowels.
#include "testmain.h"

#include "game/alphabet.h"

using namespace Lepetaika;

// Runs one data-driven check over the numbers 0 to 32: each row pairs a number with its expected
// capital, small letter and vowel flag, and the test compares these with what Alphabet returns.
class tst_Alphabet : public QObject
{
    Q_OBJECT
private slots:
    void everyLetterHasItsNumberCasesAndColour_data();
    void everyLetterHasItsNumberCasesAndColour();
};

void tst_Alphabet::everyLetterHasItsNumberCasesAndColour_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<bool>("vowel");

    // The alphabet as printed, both cases written out, not derived from each other.
    const QString uppers = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    // Must keep the order of uppers, since one index picks from both: 6 gives Ё and ё.
    const QString lowers = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    const QString vowels = QStringLiteral("АЕЁИОУЫЭЮЯ");

    // The number keeps row names distinct even where the local encoding cannot show the letter.
    for (int n = 0; n < 33; ++n)
        QTest::addRow("%d %s", n, qPrintable(uppers.mid(n, 1)))
            << n << uppers.mid(n, 1) << lowers.mid(n, 1) << vowels.contains(uppers.at(n));
}

void tst_Alphabet::everyLetterHasItsNumberCasesAndColour()
{
    QFETCH(int, number);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(bool, vowel);

    // The second argument picks the case: false for capital, true for small.
    QCOMPARE(QString(Alphabet::letter(number, false)), upper);
    QCOMPARE(QString(Alphabet::letter(number, true)), lower);
    QCOMPARE(Alphabet::isVowel(number), vowel);
}

LEPETAIKA_TEST_MAIN(tst_Alphabet)
#include "tst_alphabet.moc"
