// SPDX-License-Identifier: GPL-3.0-or-later
// The alphabet's numbering, Windows-1251 codes, letters and vowels, and the even spread of the
// draw.
#include "testmain.h"

#include "game/alphabet.h"
#include "platform/random.h"

#include <array>

// Checks the game's letter functions against a table written by hand, and its random source
// against a flat spread. The data method makes one row per letter, and Qt Test runs the method of
// the same name once for each row. No window is built: the functions and the random source are
// called directly.
class AlphabetTest : public QObject
{
    Q_OBJECT
private slots:
    void everyLetterHasItsCodeLetterAndColour_data();
    void everyLetterHasItsCodeLetterAndColour();
    void codesOutsideTheLettersAreNotLetters();
    void drawIsEvenOverLettersAndCases();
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
    // The position in this array is the letter's number, so the order must match the strings. Ё,
    // number 6, has 0xA8, outside the run from 0xC0 to 0xDF that the other capitals fill.
    const std::array<int, 33> upperCodes
        = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xA8, 0xC6, 0xC7, 0xC8, 0xC9,
           0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4,
           0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    const QString vowels = QStringLiteral("АЕЁИОУЫЭЮЯ");

    for (int n = 0; n < 33; ++n) {
        // A small letter lies 0x20 above its capital: А at 0xC0 gives 0xE0. Ё does not follow
        // this, as 0xA8 + 0x20 would be 0xC8, the code of И, so its 0xB8 is written out.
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
    // The code just computed is turned back into a letter, so the two functions are also checked
    // against each other.
    QCOMPARE(QString(alphabet::toUnicode(alphabet::charCode(n, false))), upper);
    QCOMPARE(QString(alphabet::toUnicode(alphabet::charCode(n, true))), lower);
    QCOMPARE(alphabet::isVowel(n), vowel);
}

void AlphabetTest::codesOutsideTheLettersAreNotLetters()
{
    // These include the neighbours of Ё (0xA8) and ё (0xB8) and the code just below А (0xC0),
    // where a range check that is off by one would show.
    for (int code : {0x00, 0x41, 0xA7, 0xA9, 0xB7, 0xB9, 0xBF})
        QCOMPARE(alphabet::toUnicode(uint8_t(code)), QChar(QChar::ReplacementCharacter));
}

// Chi-square against a flat spread: a draw that favours some numbers or a case fails the limit.
void AlphabetTest::drawIsEvenOverLettersAndCases()
{
    RandomSource random;
    random.seed(20261222);
    // Gives 2000 expected draws for each letter and 33000 for each case.
    constexpr int draws = 66000;
    std::array<int, 33> letters {};
    std::array<int, 2> cases {};
    for (int i = 0; i < draws; ++i) {
        const int letter = random.below(33);
        // Checked before the number is used as an index into the counts.
        QVERIFY(letter >= 0 && letter < 33);
        ++letters[size_t(letter)];
        // Values 0 to 24 of the 50 count as one case and 25 to 49 as the other, so each should get
        // half.
        ++cases[random.below(50) < 25 ? 1 : 0];
    }

    // Zero when every count is as expected. A letter drawn 2100 times instead of 2000 adds 100 *
    // 100 / 2000 = 5.
    auto chiSquare = [](const auto &counts, double expected) {
        double sum = 0;
        for (int count : counts)
            sum += (count - expected) * (count - expected) / expected;
        return sum;
    };
    // 99.9 % points of chi-square: 32 degrees of freedom 62.5, one degree 10.8.
    QVERIFY2(chiSquare(letters, draws / 33.0) < 62.5, "letters are not drawn evenly");
    // With two counts, both are off by the same amount: 422 draws away from 33000 still passes at
    // about 10.79, and 423 fails at about 10.84.
    QVERIFY2(chiSquare(cases, draws / 2.0) < 10.8, "cases are not drawn evenly");
}

LEPETAIKA_TEST_MAIN(AlphabetTest)
#include "tst_alphabet.moc"
