/*
 * Checks how the desktop's dark mode preference is read from gsettings, first the parsing of its
 * output alone, then the whole query against a fake program that runs a given shell script. The
 * answer is an optional bool, which both tests flatten to an int so that unknown has its own value
 * in the tables.
 */
#include "platform/DesktopTheme.h"
#include "tests/support/FakeGsettings.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QtTest>

class TestDesktopTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseColorScheme_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("dark");  // 1 dark, 0 light, -1 unknown
        QTest::newRow("prefer dark") << QByteArray("'prefer-dark'\n") << 1;
        QTest::newRow("default") << QByteArray("'default'\n") << 0;
        QTest::newRow("prefer light") << QByteArray("'prefer-light'\n") << 0;
        QTest::newRow("without quotes") << QByteArray("prefer-dark") << 1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("error text") << QByteArray("No such key “color-scheme”\n") << -1;
        // A single character is both the first and the last quote here, so stripping a pair must
        // not run past the text.
        QTest::newRow("lone quote") << QByteArray("'") << -1;
        QTest::newRow("other value") << QByteArray("'prefer-dark-ish'") << -1;
    }

    void parseColorScheme()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, dark);
        const std::optional<bool> answer = platform::parseColorScheme(output);
        QCOMPARE(answer ? int(*answer) : -1, dark);
    }

    void desktopPrefersDark_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("dark");
        QTest::newRow("dark") << QByteArray("echo \"'prefer-dark'\"") << 1;
        QTest::newRow("default") << QByteArray("echo \"'default'\"") << 0;
        QTest::newRow("no such key") << QByteArray("echo 'No such key' >&2; exit 1") << -1;
        // The exit code outweighs the output: a valid answer followed by a failure counts as
        // unknown.
        QTest::newRow("answer, then failure") << QByteArray("echo \"'prefer-dark'\"; exit 1") << -1;
        // exec puts sleep in the shell's place, so ending that process ends the sleep too and
        // leaves no child behind.
        QTest::newRow("no answer in time") << QByteArray("exec sleep 30") << -1;
        QTest::newRow("killed") << QByteArray("kill -9 $$") << -1;
        QTest::newRow("no gsettings") << QByteArray() << -1;
    }

    void desktopPrefersDark()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, dark);
        const sorvane::test::FakeGsettings fake(script);
        QElapsedTimer clock;
        clock.start();
        // The script sleeps 30 seconds, so the bound of 10000 ms below leaves room for a slow
        // machine yet still catches a query that waits for the script.
        const std::optional<bool> answer = platform::desktopPrefersDark(500);
        QCOMPARE(answer ? int(*answer) : -1, dark);
        // A hanging desktop service must not hold up a program's start.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }
};

SORVANE_TEST_MAIN(TestDesktopTheme)
#include "tst_DesktopTheme.moc"
