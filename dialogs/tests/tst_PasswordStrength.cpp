/*
 * Checks the rating of passwords in stages: the counts AnalyzePassword takes from a text, the sum
 * PasswordScoreSum makes of them, and the number GetPasswordQuality gives for the same text. QTest
 * runs each slot ending in _data first and then the slot of the same name once per row. Two
 * further tests cover text reversal and very long input.
 */
#include "dialogs/PasswordStrength.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QTest>

class TestPasswordStrength : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quality_data();
    void quality();
    void analysis_data();
    void analysis();
    void reverseText();
    void longestFieldIsQuick();
};

void TestPasswordStrength::quality_data()
{
    // The cells of a row must have exactly these types, which is why scores are written as
    // qint64(...) while plain integers fill the int column.
    QTest::addColumn<QString>("password");
    QTest::addColumn<qint64>("score");
    QTest::addColumn<int>("quality");

    QTest::newRow("empty") << QString() << qint64(0) << -1;
    QTest::newRow("one lower-case letter") << "a" << qint64(3) << 2;
    QTest::newRow("alphabet run") << "abc" << qint64(2) << 1;
    QTest::newRow("six equal letters") << "aaaaaa" << qint64(-40) << -1;
    QTest::newRow("ascending digits") << "12345678" << qint64(-8) << -1;
    QTest::newRow("one of each class") << "Ab1!" << qint64(48) << 38;
    // Gives the same figures as "abc", so blanks neither add to the score nor break up a run.
    QTest::newRow("blanks do not count") << " a b c " << qint64(2) << 1;
    QTest::newRow("reversed run") << "cba" << qint64(2) << 1;
    QTest::newRow("upper-case run") << "ABC" << qint64(2) << 1;
    // 12 + 6 per symbol + 2 for the middle one, minus one symbol sequence (3).
    QTest::newRow("symbol run") << "!@#" << qint64(29) << 25;
    // Non-ASCII letters are symbols: 4 + 6 = 10.
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("ä") << qint64(10) << 9;
    // A long varied password reaches the top of the clamp.
    QTest::newRow("clamped at 500")
        << QString("Zq7!Wm2#Xp9$Lk4%Rt6&Yb1*Nc3(Vd8)Gh5[Jf0]Se").repeated(4) << qint64(500) << 99;
}

void TestPasswordStrength::quality()
{
    QFETCH(QString, password);
    QFETCH(qint64, score);
    QFETCH(int, quality);
    const qint64 sum = PasswordScoreSum(AnalyzePassword(password));
    // A row score of 500 stands for any sum from 500 upwards; other rows need the exact sum.
    if (score == 500)
        QVERIFY2(sum >= 500, "a score above the clamp was expected");
    else
        QCOMPARE(sum, score);
    QCOMPARE(GetPasswordQuality(password), quality);
}

void TestPasswordStrength::analysis_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<int>>("counts");  // upper lower digit symbol middle requirements
    QTest::addColumn<double>("increment");

    // The rule shown below for "aba" gives the steps 3, 6, 9, 15, 34 and 48 here; at the last one
    // no unique character is left to divide by.
    QTest::newRow("six equal letters") << "aaaaaa" << QList<int> {0, 6, 0, 0, 0, 1} << 48.0;
    // Middle characters are digits and symbols away from both ends: 2 to 7 here, and the 1 in
    // "Ab1!" but not its b.
    QTest::newRow("digits") << "12345678" << QList<int> {0, 0, 8, 0, 6, 2} << 0.0;
    QTest::newRow("mixed") << "Ab1!" << QList<int> {1, 1, 1, 1, 1, 4} << 0.0;
    // 'a' at 1 and 3: 3/2 each; unique 2 after the first, ceil(1.5/2) = 1, then
    // ceil((1 + 1.5) / 1) = 3.
    QTest::newRow("one repeat") << "aba" << QList<int> {0, 3, 0, 0, 0, 1} << 3.0;
}

void TestPasswordStrength::analysis()
{
    QFETCH(QString, password);
    QFETCH(QList<int>, counts);
    QFETCH(double, increment);
    const TPasswordAnalysis a = AnalyzePassword(password);
    QCOMPARE(a.UpperCount, counts[0]);
    QCOMPARE(a.LowerCount, counts[1]);
    QCOMPARE(a.DigitCount, counts[2]);
    QCOMPARE(a.SymbolCount, counts[3]);
    QCOMPARE(a.MiddleChars, counts[4]);
    QCOMPARE(a.Requirements, counts[5]);
    QCOMPARE(static_cast<double>(a.RepeatIncrement), increment);
}

void TestPasswordStrength::reverseText()
{
    QCOMPARE(ReverseText("abc"), QString("cba"));
    QCOMPARE(ReverseText(QString()), QString());
}

void TestPasswordStrength::longestFieldIsQuick()
{
    // The worst case of the longest field is all one character; a repeat of it must not
    // overflow the score either.
    const QString same(MaxPasswordFieldLength, QLatin1Char('x'));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(GetPasswordQuality(same), -1);
    QVERIFY2(timer.elapsed() < 2000, "analysis of the longest field took too long");
    // Runs after the clock was read, so only the result counts here, not the time.
    QCOMPARE(GetPasswordQuality(QString(5000, QLatin1Char('x'))), -1);
}

SORVANE_TEST_MAIN(TestPasswordStrength)
#include "tst_PasswordStrength.moc"
