/*
 * Checks number entry in decimal, hex, octal, binary and zero-padded decimal, from the conversion
 * functions up to the widgets. The first half covers pure functions: TNumFormat tells FormatNumber
 * how to write a value, and ParseNumber reads the text back. The second half drives TNumberEdit,
 * TRangeEdit, which adds limits, and TNumUpDown, which docks beside an edit and steps its value.
 * An edit filters keys while typing and rewrites its text in full form only when it loses the
 * focus, so many tests move the focus and wait for the result.
 */
#include "dialogs/NumberEd.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

// Lets QtTest store the mode as a table column, inside a QVariant.
Q_DECLARE_METATYPE(TNumMode)

namespace {

// Builds a format in one expression for use in table rows. Digits 0 leaves the digit count to be
// worked out from the bits, and Group 0 means no grouping.
TNumFormat fmt(
    TNumMode Mode, int Bits, int Digits = 0, bool Prefix = true, bool Bytes = false, int Group = 0)
{
    TNumFormat f;
    f.NumMode = Mode;
    f.Bits = Bits;
    f.Digits = Digits;
    f.Prefix = Prefix;
    f.Bytes = Bytes;
    f.GroupDigits = Group;
    return f;
}

}  // namespace

class TestNumberEd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void digitCount_data();
    void digitCount();
    void format_data();
    void format();
    void parse_data();
    void parse();
    void roundTrip_data();
    void roundTrip();
    void keys_data();
    void keys();
    void rangeText_data();
    void rangeText();
    void clamp();

    void editFiltersKeys();
    void editReformatsOnLeave();
    void editPropertiesReformat();
    void rangeErrorKeepsFocus();
    void rangeEditClampsSteps();
    void upDownKeysAndMouse();
    void secondUpDownRefused();
    void editDestroyedWhileDocked();
};

void TestNumberEd::digitCount_data()
{
    QTest::addColumn<TNumMode>("mode");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("expected");

    // Hex digits come in pairs, so that whole bytes are shown: 12 bits need 3 digits and get 4,
    // and 20 bits need 5 and get 6.
    const int hex[][2] = {{4, 2}, {8, 2}, {12, 4}, {16, 4}, {20, 6}, {24, 6}, {32, 8}, {64, 16}};
    for (const auto& row : hex)
        QTest::addRow("hex %d", row[0]) << nmHex << row[0] << 0 << row[1];
    // The octal rows agree with bits / 3 + 0.5 rounded to the nearest whole number: 32 bits give
    // 11.17 and so 11, 64 bits give 21.83 and so 22.
    QTest::newRow("octal 32") << nmOctal << 32 << 0 << 11;
    QTest::newRow("octal 64") << nmOctal << 64 << 0 << 22;
    // 7 bits are filled up to 8 digits; in the format table 4 bits stay at 4.
    QTest::newRow("binary 7") << nmBin << 7 << 0 << 8;
    QTest::newRow("binary 32") << nmBin << 32 << 0 << 32;
    QTest::newRow("binary 64") << nmBin << 64 << 0 << 64;
    QTest::newRow("zero-decimal 32") << nmZeroDec << 32 << 0 << 10;
    // The largest 10-bit value, 1023, has 4 digits.
    QTest::newRow("zero-decimal 10") << nmZeroDec << 10 << 0 << 4;
    // The signed maximum, 9223372036854775807, has 19 digits; the unsigned one would need 20.
    QTest::newRow("zero-decimal 64") << nmZeroDec << 64 << 0 << 19;
    QTest::newRow("bits 0 is 32") << nmHex << 0 << 0 << 8;
    // An explicit digit count is taken as it is, even an odd one that hex would otherwise round
    // up.
    QTest::newRow("digits win") << nmHex << 32 << 3 << 3;
    // Plain decimal is not padded unless digits are given, so the count stays 0.
    QTest::newRow("decimal takes digits") << nmDecimal << 32 << 0 << 0;
}

void TestNumberEd::digitCount()
{
    QFETCH(TNumMode, mode);
    QFETCH(int, bits);
    QFETCH(int, digits);
    QFETCH(int, expected);
    QCOMPARE(NumDigitCount(mode, bits, digits), expected);
}

void TestNumberEd::format_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<TNumFormat>("format");
    QTest::addColumn<QString>("text");

    // 4660 is 0x1234. In byte form each byte is written on its own with its own prefix, the
    // highest first, joined by underscores.
    QTest::newRow("hex bytes") << qint64(4660) << fmt(nmHex, 16, 0, true, true) << "$12_$34";
    QTest::newRow("hex 32") << qint64(255) << fmt(nmHex, 32) << "$000000FF";
    QTest::newRow("hex grouped") << qint64(255) << fmt(nmHex, 32, 0, true, false, 4)
                                 << "$0000 00FF";
    QTest::newRow("hex no prefix") << qint64(255) << fmt(nmHex, 16, 0, false) << "00FF";
    QTest::newRow("hex -1 in 64 bits") << qint64(-1) << fmt(nmHex, 64) << "$FFFFFFFFFFFFFFFF";
    // Only the low 16 bits are shown, all of them set for -1.
    QTest::newRow("hex -1 cut to 16 bits") << qint64(-1) << fmt(nmHex, 16) << "$FFFF";
    QTest::newRow("hex 40 bits") << qint64(0x123456789A) << fmt(nmHex, 40) << "$123456789A";
    QTest::newRow("hex above 32 bits")
        << qint64(0x123456789A) << fmt(nmHex, 64) << "$000000123456789A";
    // 9 / 3 + 0.5 = 3.5 goes to 4 digits, while 2.5 in the next row goes to 2: a half is rounded
    // to the even number.
    QTest::newRow("octal, 3.5 digits to 4") << qint64(8) << fmt(nmOctal, 9) << "%0010";
    QTest::newRow("octal, 2.5 digits to 2") << qint64(8) << fmt(nmOctal, 6) << "%10";
    // 0x1FF splits into the bytes 1 and 255, which are 001 and 377 in octal, with 3 digits for 8
    // bits.
    QTest::newRow("octal bytes") << qint64(0x1FF) << fmt(nmOctal, 16, 0, true, true) << "%001_%377";
    QTest::newRow("binary") << qint64(5) << fmt(nmBin, 4) << "!0101";
    // Groups are counted inside each byte, so the blank and the underscore never meet.
    QTest::newRow("binary bytes grouped")
        << qint64(0x1234) << fmt(nmBin, 16, 0, true, true, 4) << "!0001 0010_!0011 0100";
    QTest::newRow("binary digits") << qint64(1) << fmt(nmBin, 32, 3, false) << "001";
    QTest::newRow("decimal") << qint64(-42) << fmt(nmDecimal, 32) << "-42";
    QTest::newRow("decimal width") << qint64(42) << fmt(nmDecimal, 32, 5) << "   42";
    // Groups are counted from the right, so the first one may be short.
    QTest::newRow("decimal grouped")
        << qint64(1234567) << fmt(nmDecimal, 32, 0, true, false, 3) << "1 234 567";
    // The bytes 18 and 52 are padded to 3 places, the width of 255, with blanks here and with
    // zeros in nmZeroDec.
    QTest::newRow("decimal bytes")
        << qint64(4660) << fmt(nmDecimal, 16, 0, true, true) << " 18_ 52";
    QTest::newRow("zero decimal") << qint64(42) << fmt(nmZeroDec, 16) << "00042";
    QTest::newRow("zero decimal bytes")
        << qint64(4660) << fmt(nmZeroDec, 16, 0, true, true) << "018_052";
    // The smallest value has no positive counterpart in 64 bits, so writing it by negating first
    // would overflow.
    QTest::newRow("decimal 64-bit")
        << std::numeric_limits<qint64>::min() << fmt(nmDecimal, 64) << "-9223372036854775808";
    // -2 in 16 bits is 0xFFFE, which gives the bytes FF and FE.
    QTest::newRow("bytes of a negative")
        << qint64(-2) << fmt(nmHex, 16, 0, true, true) << "$FF_$FE";
}

void TestNumberEd::format()
{
    QFETCH(qint64, value);
    QFETCH(TNumFormat, format);
    QFETCH(QString, text);
    QCOMPARE(FormatNumber(value, format), text);
}

void TestNumberEd::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<TNumMode>("mode");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("error");

    QTest::newRow("hex bytes") << "$12_$34" << true << nmDecimal << qint64(4660) << false;
    // Blanks are skipped at both ends and between the digits, so grouped output can be read back.
    QTest::newRow("grouped hex") << " $0000 00FF " << true << nmDecimal << qint64(255) << false;
    QTest::newRow("lower-case hex") << "$ff" << true << nmDecimal << qint64(255) << false;
    // Hex is read as a bit pattern: 64 set bits are -1 and no error.
    QTest::newRow("64-bit pattern")
        << "$FFFFFFFFFFFFFFFF" << true << nmDecimal << qint64(-1) << false;
    // 17 hex digits do not fit in 64 bits, so the result is 0 with the error set.
    QTest::newRow("more than 64 bits")
        << "$1FFFFFFFFFFFFFFFF" << true << nmDecimal << qint64(0) << true;
    QTest::newRow("octal") << "%17" << true << nmDecimal << qint64(15) << false;
    QTest::newRow("binary") << "!1010" << true << nmDecimal << qint64(10) << false;
    QTest::newRow("mode without prefix") << "ff" << false << nmHex << qint64(255) << false;
    // A prefix in the text wins over the mode passed in: "$10" is 16 although the mode is binary.
    QTest::newRow("prefix decides") << "$10" << true << nmBin << qint64(16) << false;
    QTest::newRow("decimal") << "-1 234" << true << nmDecimal << qint64(-1234) << false;
    QTest::newRow("decimal plus") << "+7" << true << nmDecimal << qint64(7) << false;
    QTest::newRow("above 32 bits")
        << "4294967296" << true << nmDecimal << qint64(4294967296) << false;
    QTest::newRow("int64 max") << "9223372036854775807" << true << nmDecimal
                               << std::numeric_limits<qint64>::max() << false;
    QTest::newRow("int64 min") << "-9223372036854775808" << true << nmDecimal
                               << std::numeric_limits<qint64>::min() << false;
    // Decimal is limited to the signed range, so one above the maximum is an error, although it
    // would fit as a 64-bit pattern.
    QTest::newRow("decimal overflow")
        << "9223372036854775808" << true << nmDecimal << qint64(0) << true;
    // Empty text, or a sign alone, counts as 0 without an error, so a field that is only half
    // typed is not reported.
    QTest::newRow("empty") << "  " << true << nmDecimal << qint64(0) << false;
    QTest::newRow("lone minus") << "-" << true << nmDecimal << qint64(0) << false;
    QTest::newRow("lone plus") << " + " << true << nmDecimal << qint64(0) << false;
    QTest::newRow("bad digit") << "12x" << true << nmDecimal << qint64(0) << true;
    QTest::newRow("bad hex digit") << "$1G" << true << nmDecimal << qint64(0) << true;
    // The bad part counts 0 and the others keep their places: 1 * 65536 + 0 * 256 + 2 = 65538,
    // with the error set.
    QTest::newRow("bad part counts 0") << "1_x_2" << true << nmDecimal << qint64(65538) << true;
    // A missing part between two underscores is an error, unlike a text that is empty altogether.
    QTest::newRow("empty part") << "$12__$34" << true << nmDecimal << qint64(0x120034) << true;
    // Nine bytes are one too many. The first is shifted out at the top, leaving 64 set bits, and
    // this is not an error.
    QTest::newRow("bytes wrap at 64 bits")
        << "$FF_$FF_$FF_$FF_$FF_$FF_$FF_$FF_$FF" << true << nmDecimal << qint64(-1) << false;
}

void TestNumberEd::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, prefix);
    QFETCH(TNumMode, mode);
    QFETCH(qint64, value);
    QFETCH(bool, error);
    // Starts as the opposite of the expected flag, so the test fails if ParseNumber does not write
    // it on success as well as on failure.
    bool convertError = !error;
    QCOMPARE(ParseNumber(text, prefix, mode, &convertError), value);
    QCOMPARE(convertError, error);
}

void TestNumberEd::roundTrip_data()
{
    QTest::addColumn<TNumFormat>("format");

    // Combines 5 modes, 9 bit counts and three two-way choices into 360 rows. The bit counts lie
    // around the edges of 8, 32 and 64, and the row name carries the settings so that a failure
    // can be traced.
    for (TNumMode mode : {nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec})
        for (int bits : {1, 7, 8, 16, 31, 32, 33, 63, 64})
            for (bool prefix : {true, false})
                for (bool bytes : {false, true})
                    for (int group : {0, 3}) {
                        // Without prefix the edit reads in its own mode.
                        QTest::addRow(
                            "m%d b%d p%d y%d g%d", int(mode), bits, int(prefix), int(bytes), group)
                            << fmt(mode, bits, 0, prefix, bytes, group);
                    }
}

void TestNumberEd::roundTrip()
{
    QFETCH(TNumFormat, format);
    // The values lie at the edges of one byte, of signed and unsigned 32 bits and of signed 64
    // bits, with negatives among them.
    const qint64 values[] = {0, 1, -1, 2, 127, 255, 256, 4660, -4660, 0x7FFFFFFF,
        qint64(0x80000000), qint64(0xFFFFFFFF), 0x123456789ABCDEF,
        std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    for (qint64 v : values) {
        const QString text = FormatNumber(v, format);
        bool error = true;
        // Reads with the prefix setting and mode used for writing; without a prefix the text alone
        // does not tell 10 in hex from 10 in decimal.
        const qint64 back = ParseNumber(text, format.Prefix, format.NumMode, &error);
        QVERIFY2(!error, qPrintable(text));
        // The text shows the value as stored; parsing it gives exactly that value back.
        QCOMPARE(back, NormalizeNumber(v, format));
        // Values that fit the bits are stored unchanged.
        const int bits = EffectiveBits(format.Bits);
        // The test for 64 comes before the shift, because shifting a 64-bit value by 64 is
        // undefined. An example for the rule: in hex with 8 bits 255 must come back as 255, while
        // -1 is outside and comes back as 255 too.
        if (!ShowsBitPattern(format) || bits == 64 || (v >= 0 && v < (qint64(1) << bits)))
            QCOMPARE(back, v);
    }
}

void TestNumberEd::keys_data()
{
    QTest::addColumn<QString>("text");
    // "wholly" says that the key replaces the whole text, so a prefix already there no longer
    // counts.
    QTest::addColumn<bool>("wholly");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<TNumMode>("current");
    QTest::addColumn<bool>("valid");

    QTest::newRow("decimal digit") << "" << false << QChar('5') << true << nmDecimal << true;
    QTest::newRow("decimal minus") << "" << false << QChar('-') << true << nmDecimal << true;
    QTest::newRow("decimal letter") << "1" << false << QChar('a') << true << nmDecimal << false;
    // The underscore is refused although the byte form shows it: it comes from formatting, not
    // from typing.
    QTest::newRow("no underscore") << "$1" << false << QChar('_') << true << nmHex << false;
    QTest::newRow("hex after dollar") << "$1" << false << QChar('f') << true << nmDecimal << true;
    // With prefixes in use, text without "$" is decimal even when the edit's own mode is hex, so
    // the letter is refused.
    QTest::newRow("hex needs its prefix") << "" << false << QChar('A') << true << nmHex << false;
    QTest::newRow("dollar starts hex") << "" << false << QChar('$') << true << nmDecimal << true;
    // The "$" goes away with the selection, which leaves "a" as a decimal text and makes it
    // invalid.
    QTest::newRow("replacing all") << "$12" << true << QChar('a') << true << nmHex << false;
    QTest::newRow("hex without prefix") << "" << false << QChar('c') << false << nmHex << true;
    QTest::newRow("octal 8") << "%1" << false << QChar('8') << true << nmDecimal << false;
    QTest::newRow("octal 7") << "%1" << false << QChar('7') << true << nmDecimal << true;
    QTest::newRow("binary 2") << "!1" << false << QChar('2') << true << nmDecimal << false;
    QTest::newRow("binary 1") << "!1" << false << QChar('1') << true << nmDecimal << true;
    // Character 8 is Backspace; control characters have to pass the filter or editing keys would
    // stop working.
    QTest::newRow("control key") << "!1" << false << QChar(8) << true << nmDecimal << true;
    QTest::newRow("blank") << "$1" << false << QChar(' ') << true << nmDecimal << true;
    // U+0661 is a digit by Unicode, but only the plain digits count here.
    QTest::newRow("above 255") << "" << false << QChar(0x0661) << false << nmDecimal << false;
}

void TestNumberEd::keys()
{
    QFETCH(QString, text);
    QFETCH(bool, wholly);
    QFETCH(QChar, key);
    QFETCH(bool, prefix);
    QFETCH(TNumMode, current);
    QFETCH(bool, valid);
    // Works in two steps: the text and the key decide which mode the input is in, then the key is
    // checked against that mode.
    QCOMPARE(IsValidNumKey(key, InputModeFor(text, wholly, key, prefix, current)), valid);
}

void TestNumberEd::rangeText_data()
{
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<TNumMode>("mode");
    QTest::addColumn<QString>("text");

    QTest::newRow("decimal") << qint64(0) << qint64(100) << nmDecimal
                             << "Range check error (0 .. 100)";
    // The limits are written without leading zeros, even in zero-padded mode.
    QTest::newRow("64-bit") << qint64(-5) << qint64(10000000000) << nmZeroDec
                            << "Range check error (-5 .. 10000000000)";
    // Both limits carry the prefix of the mode and no padding: 255 is $FF, not $000000FF.
    QTest::newRow("hex") << qint64(0) << qint64(255) << nmHex << "Range check error ($0 .. $FF)";
    QTest::newRow("octal") << qint64(1) << qint64(63) << nmOctal << "Range check error (%1 .. %77)";
    QTest::newRow("binary") << qint64(0) << qint64(3) << nmBin << "Range check error (!0 .. !11)";
}

void TestNumberEd::rangeText()
{
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(TNumMode, mode);
    QFETCH(QString, text);
    QCOMPARE(RangeErrorText(min, max, mode), text);
}

void TestNumberEd::clamp()
{
    QVERIFY(NumInRange(5, 5, 5));
    // Equal limits mean that no range is set, so -99 passes although both limits are 3.
    QVERIFY(NumInRange(-99, 3, 3));
    QVERIFY(!NumInRange(101, 0, 100));
    QCOMPARE(ClampToRange(150, 0, 100), qint64(100));
    QCOMPARE(ClampToRange(-1, 0, 100), qint64(0));
    // For the same reason nothing is clamped here, and 150 stays 150.
    QCOMPARE(ClampToRange(150, 7, 7), qint64(150));
}

void TestNumberEd::editFiltersKeys()
{
    TNumberEdit edit;
    edit.SetNumMode(nmHex);
    edit.SetBits(16);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    // The new edit already shows a formatted 0. Selecting it lets the typed "$" replace it instead
    // of landing behind it.
    edit.selectAll();
    QTest::keyClicks(&edit, "$1g_F");  // "g" and "_" are dropped
    QCOMPARE(edit.text(), QString("$1F"));
    // The text stays "$1F" while the value is already 31; the full form "$001F" would disturb the
    // typing.
    QCOMPARE(edit.StoredValue(), qint64(0x1F));  // key-up parses without reformatting
    edit.clear();
    QTest::keyClicks(&edit, "1a2");  // without "$" the text is decimal
    QCOMPARE(edit.text(), QString("12"));
}

void TestNumberEd::editReformatsOnLeave()
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new TNumberEdit;
    auto* other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    edit->SetNumMode(nmHex);
    edit->SetBits(16);
    edit->SetBytes(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Value 0 in byte form: two bytes for the 16 bits, shown before anything is typed.
    QCOMPARE(edit->text(), QString("$00_$00"));
    edit->setFocus();
    edit->selectAll();
    // Typed without an underscore, which the key filter would drop; the byte form appears only
    // when the edit is left.
    QTest::keyClicks(edit, "$1234");
    other->setFocus();
    QTRY_COMPARE(edit->text(), QString("$12_$34"));
    QCOMPARE(edit->Value(), qint64(4660));
    // Rewriting the text on leaving must not clear the modified mark, which setText would do by
    // itself in a line edit.
    QVERIFY(edit->isModified());
    edit->setText("-");
    // A lone minus reads as 0 and is not an error.
    QCOMPARE(edit->Value(), qint64(0));
    QVERIFY(!edit->CheckError());
    edit->SetNumMode(nmDecimal);
    // Twenty nines are far above the 64-bit maximum, so the value falls back to 0 with the error
    // set.
    edit->setText("99999999999999999999");
    QCOMPARE(edit->Value(), qint64(0));
    QVERIFY(edit->CheckError());
}

void TestNumberEd::editPropertiesReformat()
{
    TNumberEdit edit;
    edit.SetNumMode(nmHex);
    // The 8 digits come from the 32 bits that apply when SetBits has not been called.
    edit.SetValue(255);
    QCOMPARE(edit.text(), QString("$000000FF"));
    edit.SetGroupDigits(4);
    QCOMPARE(edit.text(), QString("$0000 00FF"));
    // Changing a setting must rewrite the text and keep the value. Without the "$" the text is
    // then read in the edit's own mode, so it still gives 255.
    edit.SetPrefix(false);
    QCOMPARE(edit.text(), QString("0000 00FF"));
    QCOMPARE(edit.Value(), qint64(255));
    // The bits are widened before -1 is set; with fewer bits the upper part of the pattern would
    // be cut off.
    edit.SetBits(64);
    edit.SetGroupDigits(0);
    edit.SetPrefix(true);
    edit.SetValue(-1);
    QCOMPARE(edit.text(), QString("$FFFFFFFFFFFFFFFF"));
    QCOMPARE(edit.Value(), qint64(-1));
    // Narrowing cuts the value itself and not just the text: of the 64 set bits 8 remain, and -1
    // becomes 255.
    edit.SetBits(8);
    QCOMPARE(edit.text(), QString("$FF"));
    QCOMPARE(edit.Value(), qint64(255));
}

void TestNumberEd::rangeErrorKeepsFocus()
{
    // Answers the boxes at once and moves the focus away while "open", as a real box does.
    struct FocusStealingService : sorvane::test::RecordingMessageService {
        // Both pointers stay null in the first part of the test, where the service only records.
        QWidget* bounce = nullptr;
        QWidget* thief = nullptr;
        // Moves the focus before recording: the edit first gets it back, then loses it again with
        // the bad text still in it, which could start a second report inside the first.
        TModalResult ShowMessage(TMsgDlgType DlgType, const QString& Caption, const QString& Text,
            TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton) override
        {
            // The edit gains and loses the focus while its own report is open.
            if (bounce)
                bounce->setFocus();
            if (thief)
                thief->setFocus();
            return RecordingMessageService::ShowMessage(
                DlgType, Caption, Text, Buttons, DefaultButton);
        }
    } boxes;
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new TRangeEdit;
    auto* other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Widgets get the focus only in an active window, and the error check depends on a real loss
    // of focus.
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "150");
    // Leaves the edit by the Tab key, as a user would; the limits are the 0 and 100 the edit
    // starts with.
    QTest::keyClick(&form, Qt::Key_Tab);
    QTRY_COMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages.front().text, QString("Range check error (0 .. 100)"));
    QCOMPARE(boxes.messages.front().type, mtError);
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(edit->RangeError());
    // The refused text is kept so that the user can correct it, and it is not clamped.
    QCOMPARE(edit->text(), QString("150"));
    // Gives late events time to arrive, so that a second report would be seen.
    QTest::qWait(50);
    QCOMPARE(boxes.messages.size(), 1);  // taking the focus back reports nothing again

    // A box that moves the focus elsewhere while it is open does not report twice.
    boxes.bounce = edit;
    boxes.thief = other;
    // The edit still holds 150, so leaving it reports the error again, this time with the focus
    // moving about meanwhile.
    other->setFocus();
    QTRY_COMPARE(boxes.messages.size(), 2);
    QTRY_VERIFY(edit->hasFocus());
    QTest::qWait(50);
    QCOMPARE(boxes.messages.size(), 2);

    edit->selectAll();
    QTest::keyClicks(edit, "42");
    other->setFocus();
    // With 42 in range the focus may stay where it went, and the message count does not rise.
    QTRY_VERIFY(other->hasFocus());
    QTest::qWait(20);
    QCOMPARE(boxes.messages.size(), 2);
    QVERIFY(!edit->RangeError());
    QCOMPARE(edit->Value(), qint64(42));

    // Without the check a value outside the limits is corrected silently on leaving: 500 becomes
    // 100.
    edit->SetRangeCheck(false);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "500");
    other->setFocus();
    QTRY_COMPARE(edit->text(), QString("100"));  // clamped, not reported
    QCOMPARE(boxes.messages.size(), 2);
}

void TestNumberEd::rangeEditClampsSteps()
{
    TRangeEdit edit;
    edit.SetValue(100);
    // Stepping obeys the same limits as setting: 101 is cut back to 100.
    edit.IncrementValue(1);
    QCOMPARE(edit.Value(), qint64(100));
    edit.SetValue(-3);
    QCOMPARE(edit.Value(), qint64(0));
    // Raising the minimum also corrects the value already held, from 0 to 10.
    edit.SetMinValue(10);
    QCOMPARE(edit.Value(), qint64(10));
    edit.SetMinValue(5);
    edit.SetMaxValue(5);
    edit.SetValue(12345);
    QCOMPARE(edit.Value(), qint64(12345));  // equal limits: no range

    TNumberEdit plain;
    plain.SetBits(64);
    plain.SetValue(std::numeric_limits<qint64>::max());
    // Signed overflow is undefined in C++, so the step has to be computed in a way that wraps from
    // the largest value to the smallest.
    plain.IncrementValue(1);  // wraps without undefined behaviour
    QCOMPARE(plain.Value(), std::numeric_limits<qint64>::min());
}

void TestNumberEd::upDownKeysAndMouse()
{
    QWidget form;
    form.resize(200, 100);
    auto* edit = new TRangeEdit(&form);
    edit->setGeometry(10, 10, 80, 24);
    auto* updown = new TNumUpDown(&form);
    QVERIFY(updown->SetAssociate(edit));
    // Docked on the right it starts where the edit ends, at 10 + 80 = 90, is 16 wide and takes the
    // edit's height.
    QCOMPARE(updown->geometry(), QRect(90, 10, 16, 24));
    updown->SetAlignButton(udLeft);
    // On the left its 16 pixels end at the edit's edge: 10 - 16 = -6, so it may lie partly outside
    // the parent.
    QCOMPARE(updown->geometry().left(), -6);
    updown->SetAlignButton(udRight);
    updown->SetTabStop(true);
    updown->SetIncrement(5);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Moving the edit takes the control along without another call: 20 + 80 = 100.
    edit->move(20, 30);
    QCOMPARE(updown->geometry(), QRect(100, 30, 16, 24));
    QSignalSpy ups(updown, &TNumUpDown::OnUpClick);
    QSignalSpy downs(updown, &TNumUpDown::OnDownClick);

    edit->SetValue(50);
    QTest::mouseClick(updown, Qt::LeftButton, {}, updown->UpRect().center());
    QCOMPARE(edit->Value(), qint64(55));
    QTest::mouseClick(updown, Qt::LeftButton, {}, updown->DownRect().center());
    QCOMPARE(edit->Value(), qint64(50));
    // The clicks above have given the control the focus, which its keys need; the tab stop was
    // switched on before showing.
    QVERIFY(updown->hasFocus());
    QTest::keyClick(updown, Qt::Key_Plus);
    // The equals key steps up just like plus, so the two keys together take 50 to 60.
    QTest::keyClick(updown, Qt::Key_Equal);
    QCOMPARE(edit->Value(), qint64(60));
    QTest::keyClick(updown, Qt::Key_Minus, Qt::KeypadModifier);
    QCOMPARE(edit->Value(), qint64(55));
    // One click and two keys went up, one click and one key went down.
    QCOMPARE(ups.size(), 3);
    QCOMPARE(downs.size(), 2);

    edit->SetValue(98);
    QTest::mouseClick(updown, Qt::LeftButton, {}, updown->UpRect().center());
    QTest::mouseClick(updown, Qt::LeftButton, {}, updown->UpRect().center());
    // 98 + 5 is cut to 100, and the second step changes nothing.
    QCOMPARE(edit->Value(), qint64(100));  // stays at the maximum
    // Pressed on the up button and released outside it: no step.
    QTest::mousePress(updown, Qt::LeftButton, {}, updown->UpRect().center());
    // The bottom row lies outside the up button, so letting go there cancels the press.
    QTest::mouseRelease(updown, Qt::LeftButton, {}, QPoint(8, updown->height() - 1));
    // The 3 earlier steps and the 2 clicks at the maximum: the signal comes even when the value
    // stays the same.
    QCOMPARE(ups.size(), 5);
}

void TestNumberEd::secondUpDownRefused()
{
    QWidget form;
    auto* edit = new TNumberEdit(&form);
    auto* first = new TNumUpDown(&form);
    auto* second = new TNumUpDown(&form);
    QVERIFY(first->SetAssociate(edit));
    // Has to stand before the call that warns. The test also fails if the expected warning does
    // not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is already associated with"));
    QVERIFY(!second->SetAssociate(edit));
    // After the refusal the second control is left without an edit, and the first keeps its own.
    QVERIFY(second->Associate() == nullptr);

    QWidget elsewhere;
    auto* foreign = new TNumberEdit(&elsewhere);
    // The call returns true here although the edit is not taken, so success has to be read from
    // Associate().
    QVERIFY(second->SetAssociate(foreign));
    QVERIFY(second->Associate() == nullptr);  // another parent: not taken
}

// The edit goes first while the up/down still filters its events: the filter sees the events
// of the edit's own destruction and must not treat the half-destroyed object as an edit (the
// sanitizer build reports a bad downcast otherwise). Afterwards the control has no edit and
// steps harmlessly.
void TestNumberEd::editDestroyedWhileDocked()
{
    QWidget form;
    auto* edit = new TNumberEdit(&form);
    auto* updown = new TNumUpDown(&form);
    QVERIFY(updown->SetAssociate(edit));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The edit holds the focus when it is deleted, so focus handling is part of its destruction
    // too.
    edit->setFocus();
    edit->move(10, 10);
    // QRect::right() is the last column inside, so the next one is right() + 1. This shows that
    // the filter is at work before the deletion.
    QCOMPARE(updown->geometry().left(), edit->geometry().right() + 1);

    // Deleting a child takes it off its parent, so the form does not delete it again later.
    delete edit;
    QVERIFY(updown->Associate() == nullptr);
    updown->StepUp();
    // Changing the side normally places the control beside its edit; with none left this must not
    // touch the old pointer.
    updown->SetAlignButton(udLeft);
    QVERIFY(updown->Associate() == nullptr);
}

SORVANE_TEST_MAIN(TestNumberEd)
#include "tst_NumberEd.moc"
