#include "common/StringUtils.h"
#include "tests/support/TestEnv.h"

class TestStringUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isAbbrevOf_data();
    void isAbbrevOf();
    void cutOptionName_data();
    void cutOptionName();
    void optionText_data();
    void optionText();
};

void TestStringUtils::isAbbrevOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("match");
    QTest::newRow("whole word") << "portable" << "portable" << true;
    QTest::newRow("prefix") << "port" << "portable" << true;
    QTest::newRow("upper case") << "PORT" << "portable" << true;
    QTest::newRow("empty matches every keyword") << "" << "lang" << true;
    QTest::newRow("longer than keyword") << "portablex" << "portable" << false;
    QTest::newRow("other word") << "x" << "portable" << false;
    // Lower-casing must not follow a Turkish locale's dotless i.
    QTest::newRow("capital I") << "INI" << "ini" << true;
}

void TestStringUtils::isAbbrevOf()
{
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QFETCH(bool, match);
    QCOMPARE(IsAbbrevOf(text, keyword), match);
}

void TestStringUtils::cutOptionName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("after");
    QTest::newRow("value") << "lang:de" << "lang" << true << "de";
    QTest::newRow("abbreviated") << "l:de" << "lang" << true << "de";
    QTest::newRow("value keeps colons") << "ini:/a:b/c.ini" << "ini" << true << "/a:b/c.ini";
    QTest::newRow("empty value") << "lang:" << "lang" << true << "";
    QTest::newRow("no colon") << "lang" << "lang" << false << "lang";
    QTest::newRow("other keyword") << "ini:x" << "lang" << false << "ini:x";
}

void TestStringUtils::cutOptionName()
{
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QFETCH(bool, cut);
    QFETCH(QString, after);
    QCOMPARE(CutOptionName(text, keyword), cut);
    QCOMPARE(text, after);
}

void TestStringUtils::optionText_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("isOption");
    QTest::addColumn<QString>("text");
    QTest::newRow("minus") << "-lang:de" << true << "lang:de";
    QTest::newRow("minus, unknown word") << "-xyz" << true << "xyz";
    QTest::newRow("lone minus") << "-" << true << "";
    QTest::newRow("slash keyword") << "/LANG:de" << true << "LANG:de";
    QTest::newRow("slash abbreviation") << "/port" << true << "port";
    QTest::newRow("absolute path") << "/home/u/x.gz" << false << "";
    QTest::newRow("path that starts like a keyword") << "/lang/file" << false << "";
    QTest::newRow("lone slash") << "/" << false << "";
    QTest::newRow("slash, unknown word") << "/xyz" << false << "";
    QTest::newRow("positional") << "file.gz" << false << "";
}

void TestStringUtils::optionText()
{
    QFETCH(QString, arg);
    QFETCH(bool, isOption);
    QFETCH(QString, text);
    const auto option = OptionText(arg, {QStringLiteral("lang"), QStringLiteral("ini"),
                                         QStringLiteral("portable")});
    QCOMPARE(option.has_value(), isOption);
    if (option)
        QCOMPARE(*option, text);
}

SORVANE_TEST_MAIN(TestStringUtils)
#include "tst_StringUtils.moc"
