// Field text to number: the lenient conversion of address, register, data and baud texts and the
// strict one of the two delays.

#include "settings/conversions.h"

#include <QTest>
#include <limits>

// Runs tables of texts through the two conversions, one row per rule, and compares the numbers.
// LenientToInt returns a number for any text: it stops at the first character that does not fit
// and keeps the low 32 bits. StrictToInt returns an optional that is empty unless the whole text
// is a number that fits. Several texts stand in both tables, so the difference can be read off
// directly.
class TestConversions : public QObject {
    Q_OBJECT
private slots:
    void lenient_data();
    void lenient();
    void strict_data();
    void strict();
};

void TestConversions::lenient_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    // Plain decimal, signs and blanks.
    QTest::newRow("12") << "12" << 12;
    QTest::newRow("0") << "0" << 0;
    // A leading 0 selects no octal reading, which would give 10 here; only 0x or 0X changes the
    // base.
    QTest::newRow("leading zeros stay decimal") << "0012" << 12;
    QTest::newRow("leading blanks skipped") << "   42" << 42;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("minus sign") << "-7" << -7;
    QTest::newRow("blanks then minus") << "  -300" << -300;

    // Hexadecimal prefixes.
    QTest::newRow("$1A") << "$1A" << 26;
    QTest::newRow("$ff lower case") << "$ff" << 255;
    QTest::newRow("x10") << "x10" << 16;
    QTest::newRow("X10") << "X10" << 16;
    QTest::newRow("0x10") << "0x10" << 16;
    QTest::newRow("0X1f") << "0X1f" << 31;
    QTest::newRow("-$10") << "-$10" << -16;
    // Without a prefix the base is ten, so conversion ends at A and the 1 read so far is the
    // result.
    QTest::newRow("hex letters are no decimal digits") << "1A" << 1;

    // Conversion stops at the first non digit; the sign then no longer counts.
    QTest::newRow("12abc") << "12abc" << 12;
    QTest::newRow("12.5") << "12.5" << 12;
    QTest::newRow("trailing blank stops") << "70 " << 70;
    // The sign is applied only if the text is used up to its end, so "-12abc" gives 12 while "-12"
    // would give -12.
    QTest::newRow("-12abc drops the minus") << "-12abc" << 12;
    QTest::newRow("-5 with trailing blank drops the minus") << "-5 " << 5;
    QTest::newRow("$1G") << "$1G" << 1;

    // Nothing to convert gives 0.
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks only") << "   " << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("minus alone") << "-" << 0;
    QTest::newRow("$ alone") << "$" << 0;
    QTest::newRow("0x alone") << "0x" << 0;
    QTest::newRow("blank after sign") << "- 5" << 0;
    QTest::newRow("two signs") << "+-5" << 0;
    QTest::newRow("tab is no blank") << "\t5" << 0;
    // This is the Arabic-Indic digit five, which QChar::isDigit accepts, so the conversion has to
    // test for '0' to '9' itself.
    QTest::newRow("non-ASCII digits are no digits") << QString::fromUtf8("\u0665") << 0;

    // Numbers wider than 32 bits keep their low 32 bits.
    QTest::newRow("2147483647") << "2147483647" << std::numeric_limits<int>::max();
    QTest::newRow("-2147483648") << "-2147483648" << std::numeric_limits<int>::min();
    QTest::newRow("2147483648 wraps") << "2147483648" << std::numeric_limits<int>::min();
    // All 32 bits are set, which reads as -1 in a signed number; one more, 4294967296, leaves only
    // zeros in the low half.
    QTest::newRow("4294967295") << "4294967295" << -1;
    QTest::newRow("4294967296") << "4294967296" << 0;
    QTest::newRow("4294967297") << "4294967297" << 1;
    // 23 times 4294967296 is 98784247808, and what remains of 99999999999 is 1215752191.
    QTest::newRow("99999999999") << "99999999999" << 1215752191;
    QTest::newRow("-4294967297") << "-4294967297" << -1;
    QTest::newRow("$FFFFFFFF") << "$FFFFFFFF" << -1;
    // Nine hexadecimal digits are 36 bits, so the leading 1 falls away.
    QTest::newRow("$123456789") << "$123456789" << 0x23456789;
}

void TestConversions::lenient() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(LenientToInt(text), expected);
}

void TestConversions::strict_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("expected");

    QTest::newRow("10") << "10" << true << 10;
    QTest::newRow("0") << "0" << true << 0;
    QTest::newRow("-1") << "-1" << true << -1;
    QTest::newRow("+5") << "+5" << true << 5;
    QTest::newRow("leading blanks allowed") << "  2000" << true << 2000;
    QTest::newRow("$64") << "$64" << true << 100;
    QTest::newRow("0x64") << "0x64" << true << 100;
    QTest::newRow("-x5") << "-x5" << true << -5;
    QTest::newRow("2147483647") << "2147483647" << true << std::numeric_limits<int>::max();
    QTest::newRow("-2147483648") << "-2147483648" << true << std::numeric_limits<int>::min();
    // The limits apply to the signed result: with the minus this is exactly the smallest int,
    // while the same digits without it, 2147483648, are one too many and are refused below.
    QTest::newRow("-$80000000") << "-$80000000" << true << std::numeric_limits<int>::min();

    // Blanks are allowed in front but not behind, whereas the lenient conversion takes "70 " as
    // 70.
    QTest::newRow("trailing blank refused") << "10 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "  " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("digits then letters") << "12a" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("minus alone") << "-" << false << 0;
    QTest::newRow("$ alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("2147483648") << "2147483648" << false << 0;
    QTest::newRow("-2147483649") << "-2147483649" << false << 0;
    QTest::newRow("99999999999") << "99999999999" << false << 0;
    QTest::newRow("$80000000") << "$80000000" << false << 0;
    // Refused as 4294967295, not taken as the bit pattern of -1, which is what the lenient
    // conversion makes of it.
    QTest::newRow("$FFFFFFFF") << "$FFFFFFFF" << false << 0;
    QTest::newRow("$100000000") << "$100000000" << false << 0;
}

void TestConversions::strict() {
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(int, expected);
    const std::optional<std::int32_t> value = StrictToInt(text);
    QCOMPARE(value.has_value(), converts);
    // Reading an empty optional is undefined, so the number is compared only where one is
    // promised; the 0 in the refused rows merely fills the column.
    if (converts)
        QCOMPARE(*value, expected);
}

QTEST_APPLESS_MAIN(TestConversions)
#include "test_conversions.moc"
