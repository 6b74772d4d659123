// SPDX-License-Identifier: GPL-3.0-or-later
// The alphabet's numbering, Windows-1251 codes, letters and vowels.
#include "testmain.h"

#include "game/alphabet.h"

#include <array>

class AlphabetTest : public QObject
{
    Q_OBJECT
private slots:
    void everyLetterHasItsCodeLetterAndColour_data();
    void everyLetterHasItsCodeLetterAndColour();
    void codesOutsideTheLettersAreNotLetters();
};

void AlphabetTest::everyLetterHasItsCodeLetterAndColour_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("upperCode");
    QTest::addColumn<int>("lowerCode");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<bool>("vowel");

    // The alphabet as printed, with its Windows-1251 codes written out by hand.
    const QString uppers = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    const QString lowers = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    const std::array<int, 33> upperCodes
        = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xA8, 0xC6, 0xC7, 0xC8, 0xC9,
           0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4,
           0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    const QString vowels = QStringLiteral("АЕЁИОУЫЭЮЯ");

    for (int n = 0; n < 33; ++n) {
        const int lowerCode = n == 6 ? 0xB8 : upperCodes[n] + 0x20;
        QTest::addRow("%d %s", n, qPrintable(uppers.mid(n, 1)))
            << n << upperCodes[n] << lowerCode << uppers.mid(n, 1) << lowers.mid(n, 1)
            << vowels.contains(uppers.at(n));
    }
}

void AlphabetTest::everyLetterHasItsCodeLetterAndColour()
{
    QFETCH(int, number);
    QFETCH(int, upperCode);
    QFETCH(int, lowerCode);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(bool, vowel);

    const auto n = uint8_t(number);
    QCOMPARE(alphabet::charCode(n, false), upperCode);
    QCOMPARE(alphabet::charCode(n, true), lowerCode);
    QCOMPARE(QString(alphabet::toUnicode(alphabet::charCode(n, false))), upper);
    QCOMPARE(QString(alphabet::toUnicode(alphabet::charCode(n, true))), lower);
    QCOMPARE(alphabet::isVowel(n), vowel);
}

void AlphabetTest::codesOutsideTheLettersAreNotLetters()
{
    for (int code : {0x00, 0x41, 0xA7, 0xA9, 0xB7, 0xB9, 0xBF})
        QCOMPARE(alphabet::toUnicode(uint8_t(code)), QChar(QChar::ReplacementCharacter));
}

LEPETAIKA_TEST_MAIN(AlphabetTest)
#include "tst_alphabet.moc"
