/*
 * Checks the rules for filter texts as plain functions, then the dialog that applies them. A mask
 * text is a list joined by "|", and a leading "+" marks it as AND instead of OR. ApplyFilterChoice
 * links the two parts: it takes mode, regular flag and text, and either updates the filter or
 * fills in an error and leaves the filter alone. Dialog tests either register an answer and then
 * call Execute, or use Prepare and show to work the controls without a modal loop.
 */
#include "dialogs/FilterDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace sorvane::test;

namespace {

// Groups the three settings of a filter, so that a test can give its starting state in one
// expression.
struct TState {
    TFilterMode Mode;
    bool Regular;
    QString Text;
};

// Sets the flag before the text, so that the filter at no point holds the new text under the old
// flag.
void SetState(TTextFilter& Filter, const TState& State)
{
    Filter.SetRegular(State.Regular);
    Filter.SetFilter(State.Text);
    Filter.SetMode(State.Mode);
}

}  // namespace

class TestFilterDlg : public QObject {
    Q_OBJECT

private:
    // QTemporaryDir deletes the directory and its files when the test object goes away.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void andMark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("andOn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("add") << "*.txt|*.doc" << true << "+*.txt|*.doc";
        // A text that already has the mark does not get a second one.
        QTest::newRow("add once") << "+*.txt|*.doc" << true << "+*.txt|*.doc";
        QTest::newRow("remove") << "+*.txt|*.doc" << false << "*.txt|*.doc";
        QTest::newRow("nothing to remove") << "*.txt" << false << "*.txt";
        // Even an empty text takes the mark, so a lone "+" is an AND text without masks.
        QTest::newRow("empty and") << "" << true << "+";
    }
    void andMark()
    {
        QFETCH(QString, text);
        QFETCH(bool, andOn);
        QFETCH(QString, expected);
        QCOMPARE(FilterTextWithAnd(text, andOn), expected);
        // The expected text is read back as well: whether it counts as AND must agree with the
        // choice that produced it.
        QCOMPARE(FilterTextIsAnd(expected), andOn);
    }

    void splitAndJoin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("two masks") << "*.txt|*.doc" << QStringList {"*.txt", "*.doc"};
        QTest::newRow("and: without +") << "+*.a|*.b" << QStringList {"*.a", "*.b"};
        // An empty text gives one empty line and not an empty list; joining that line gives the
        // empty text back.
        QTest::newRow("empty: one empty line") << "" << QStringList {""};
        QTest::newRow("one") << "*" << QStringList {"*"};
        QTest::newRow("empty item kept") << "a||b" << QStringList {"a", "", "b"};
    }
    void splitAndJoin()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitFilterText(text), lines);
        // Splitting drops the "+", so whether it was there has to be read from the original text
        // and handed to the join for the round trip to succeed.
        QCOMPARE(JoinFilterText(lines, FilterTextIsAnd(text)), text);
    }

    void joinRules_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("andOn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three with AND")
            << QStringList {"*.a", "*.b", "*.c"} << true << "+*.a|*.b|*.c";
        QTest::newRow("three with OR")
            << QStringList {"*.a", "*.b", "*.c"} << false << "*.a|*.b|*.c";
        // With no lines at all, AND adds no mark. This differs from FilterTextWithAnd, which turns
        // an empty text into "+".
        QTest::newRow("no lines") << QStringList {} << true << "";
    }
    void joinRules()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, andOn);
        QFETCH(QString, expected);
        QCOMPARE(JoinFilterText(lines, andOn), expected);
    }

    // Each text goes through two functions: SwitchMatchAllText exchanges "*" and "." to suit the
    // regular flag, and NormalizedFilterText fills in an empty text. That is why the last two
    // columns differ.
    void matchAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("regular");
        QTest::addColumn<QString>("switched");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("star to dot") << "*" << true << "."
                                     << "*";
        // Only the switch turns "." into "*"; normalizing leaves any text that is not empty as it
        // is.
        QTest::newRow("dot to star") << "." << false << "*"
                                     << ".";
        QTest::newRow("star stays for masks") << "*" << false << "*"
                                              << "*";
        QTest::newRow("other text stays") << "*.txt" << true << "*.txt"
                                          << "*.txt";
        // The switch leaves an empty text empty. Normalizing gives it the match-all text of its
        // kind: "." for regular expressions, "*" for masks.
        QTest::newRow("empty regular") << "" << true << ""
                                       << ".";
        QTest::newRow("empty masks") << "" << false << ""
                                     << "*";
    }
    void matchAll()
    {
        QFETCH(QString, text);
        QFETCH(bool, regular);
        QFETCH(QString, switched);
        QFETCH(QString, normalized);
        QCOMPARE(SwitchMatchAllText(text, regular), switched);
        QCOMPARE(NormalizedFilterText(text, regular), normalized);
    }

    // The first three columns are the choice made, "valid" tells whether it is accepted, and the
    // "After" columns give the filter's state afterwards. errorNames lists the sample masks that
    // the error message has to contain.
    void closeCheck_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("regular");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("modeAfter");
        QTest::addColumn<bool>("regularAfter");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QString>("errorNames");
        // The filter starts as: include, masks, "*.old".
        QTest::newRow("masks") << int(fmExclude) << false << "*.tmp|*.bak" << true << int(fmExclude)
                               << false << "*.tmp|*.bak"
                               << "";
        QTest::newRow("regular") << int(fmInclude) << true << "^a\\d" << true << int(fmInclude)
                                 << true << "^a\\d"
                                 << "";
        // A file filter stores the match-all mask as "*.*".
        QTest::newRow("empty: match-all masks, flag off")
            << int(fmInclude) << true << "" << true << int(fmInclude) << false << "*.*"
            << "";
        // Switching the filter off stores the mode but not the text shown, so "*.old" is still
        // there afterwards.
        QTest::newRow("off keeps the text")
            << int(fmOff) << false << "*" << true << int(fmOff) << false << "*.old"
            << "";
        // The range runs backwards from z to a, which makes the mask invalid. A refused choice
        // changes nothing: mode, flag and text all keep their starting values.
        QTest::newRow("bad mask") << int(fmExclude) << false << "[z-a]" << false << int(fmInclude)
                                  << false << "*.old"
                                  << "\"*\" \"[ab]*\"";
        // The group is never closed, so the expression does not compile; the samples in the
        // message are now regular expressions instead of masks.
        QTest::newRow("bad regular expression")
            << int(fmExclude) << true << "(ab" << false << int(fmInclude) << false << "*.old"
            << "\"\\D\" \"A+[bc].\"";
    }
    void closeCheck()
    {
        QFETCH(int, mode);
        QFETCH(bool, regular);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, modeAfter);
        QFETCH(bool, regularAfter);
        QFETCH(QString, textAfter);
        QFETCH(QString, errorNames);
        TTextFilter filter(true, true);
        SetState(filter, {fmInclude, false, "*.old"});
        QString newText;
        QString error;
        QCOMPARE(
            ApplyFilterChoice(filter, {TFilterMode(mode), regular, text}, newText, error), valid);
        QCOMPARE(int(filter.Mode()), modeAfter);
        QCOMPARE(filter.Regular(), regularAfter);
        QCOMPARE(filter.Filter(), textAfter);
        // The error text has to be empty exactly when the choice is accepted.
        QCOMPARE(error.isEmpty(), valid);
        if (!valid) {
            QVERIFY2(
                error.startsWith("Invalid filter mask!\r\nShould resemble "), qPrintable(error));
            // Each sample is looked up by itself, without its quotes, so the check does not depend
            // on the order or the separators in the message.
            const QStringList names = errorNames.split(' ');
            for (QString name : names)
                QVERIFY2(error.contains(name.remove('"')), qPrintable(error));
        } else if (mode != fmOff) {
            // With the filter on, the text handed back equals the stored one, such as "*.*" for an
            // empty entry. With the filter off the stored text is the earlier one, so the two are
            // not compared.
            QCOMPARE(newText, textAfter);
        }
    }

    void invalidOkStaysOpenAndCancelKeepsTheFilter()
    {
        RecordingMessageService recorder;
        TTextFilter filter(true, true);
        SetState(filter, {fmExclude, false, "*.old"});
        // Set inside the answer and checked after Execute. Capturing by reference works because
        // the answer runs while this function is still waiting in that call.
        bool stayedOpen = false;
        whenModalOpens<TFilterDialog>([&](TFilterDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Filter"));
            QCOMPARE(Control<QGroupBox>(*dialog, "gbFilter").title(),
                QStringLiteral("Files to leave out"));
            QVERIFY(Control<QRadioButton>(*dialog, "ExcMaskBtn").isChecked());
            QCOMPARE(
                Control<QComboBox>(*dialog, "cbFilter").currentText(), QStringLiteral("*.old"));
            // Mode, flag and text are all changed before OK, so the checks at the end show for
            // each of the three that nothing was stored.
            Control<QRadioButton>(*dialog, "IncMaskBtn").click();
            Control<QCheckBox>(*dialog, "RegExpCB").click();
            Control<QComboBox>(*dialog, "cbFilter").setEditText("(unclosed");
            Control<QPushButton>(*dialog, "OKBtn").click();
            // The group is not closed, so OK reports one message and the dialog must still be
            // visible; Cancel then ends it.
            stayedOpen = dialog->isVisible();
            QCOMPARE(recorder.messages.size(), 1);
            QVERIFY(recorder.messages[0].text.contains("A+[bc]."));
            Control<QPushButton>(*dialog, "CancelBtn").click();
        });
        TFilterDialog dialog;
        QVERIFY(!dialog.Execute(std::nullopt, "Filter", "Files to leave out", true, true, filter));
        QVERIFY(stayedOpen);
        QCOMPARE(int(filter.Mode()), int(fmExclude));
        QVERIFY(!filter.Regular());
        QCOMPARE(filter.Filter(), QStringLiteral("*.old"));
    }

    void okStoresTheChoice_data()
    {
        QTest::addColumn<bool>("showRegular");
        QTest::addColumn<bool>("regularAfter");
        QTest::newRow("regular shown") << true << true;
        QTest::newRow("regular hidden: flag off") << false << false;
    }
    void okStoresTheChoice()
    {
        QFETCH(bool, showRegular);
        QFETCH(bool, regularAfter);
        TTextFilter filter(true, true);
        SetState(filter, {fmOff, false, "*"});
        whenModalOpens<TFilterDialog>([&](TFilterDialog* dialog) {
            Control<QRadioButton>(*dialog, "IncMaskBtn").click();
            // The box is checked even when it is hidden. If the flag is off afterwards, it was
            // showRegular that decided and not the state of the box.
            Control<QCheckBox>(*dialog, "RegExpCB").setChecked(true);
            // "a.c" is valid both as a mask and as a regular expression, so OK succeeds in both
            // rows.
            Control<QComboBox>(*dialog, "cbFilter").setEditText("a.c");
            Control<QPushButton>(*dialog, "OKBtn").click();
        });
        TFilterDialog dialog;
        QVERIFY(dialog.Execute(std::nullopt, "Filter", "Files", showRegular, true, filter));
        QCOMPARE(int(filter.Mode()), int(fmInclude));
        QCOMPARE(filter.Regular(), regularAfter);
        QCOMPARE(filter.Filter(), QStringLiteral("a.c"));
    }

    void controlsFollowTheChoices()
    {
        TTextFilter filter(true, true);
        SetState(filter, {fmInclude, false, "+*.a|*.b"});
        TFilterDialog dialog;
        dialog.Prepare(std::nullopt, "Filter", "Files", true, true, filter);
        dialog.show();
        // Index 1 is the AND choice, taken from the leading "+" of the filter text.
        QCOMPARE(dialog.EvalIndex(), 1);
        // OR removes the "+", AND puts it back.
        Control<QRadioButton>(dialog, "rbOr").click();
        QCOMPARE(Control<QComboBox>(dialog, "cbFilter").currentText(), QStringLiteral("*.a|*.b"));
        Control<QRadioButton>(dialog, "rbAnd").click();
        QCOMPARE(Control<QComboBox>(dialog, "cbFilter").currentText(), QStringLiteral("+*.a|*.b"));
        // Regular expressions on: "*" becomes ".", AND/OR and the list editor go.
        Control<QComboBox>(dialog, "cbFilter").setEditText("*");
        // The click changes the flag, and the match-all text in the field follows it; the second
        // click below turns "." back into "*".
        Control<QCheckBox>(dialog, "RegExpCB").click();
        QCOMPARE(Control<QComboBox>(dialog, "cbFilter").currentText(), QStringLiteral("."));
        QVERIFY(!Control<QPushButton>(dialog, "btnEditMask").isEnabled());
        // isHidden tells whether the group itself was hidden, whatever the state of its parents.
        QVERIFY(Control<QGroupBox>(dialog, "rgEval").isHidden());
        Control<QCheckBox>(dialog, "RegExpCB").click();
        QCOMPARE(Control<QComboBox>(dialog, "cbFilter").currentText(), QStringLiteral("*"));
        QVERIFY(!Control<QGroupBox>(dialog, "rgEval").isHidden());
        // "All" clears and disables the regular-expression box and shows "*".
        Control<QCheckBox>(dialog, "RegExpCB").click();
        // A text that is not a match-all one, so the "*" seen below can only come from choosing
        // "All".
        Control<QComboBox>(dialog, "cbFilter").setEditText("x.*");
        Control<QRadioButton>(dialog, "NoMaskBtn").click();
        QVERIFY(!Control<QCheckBox>(dialog, "RegExpCB").isChecked());
        QVERIFY(!Control<QCheckBox>(dialog, "RegExpCB").isEnabled());
        QVERIFY(!Control<QComboBox>(dialog, "cbFilter").isEnabled());
        QCOMPARE(Control<QComboBox>(dialog, "cbFilter").currentText(), QStringLiteral("*"));
        dialog.reject();
        // The clicks changed only the controls; the filter passed to Prepare still has its
        // starting text.
        QCOMPARE(filter.Filter(), QStringLiteral("+*.a|*.b"));
    }

    void historyIsKept()
    {
        const QString ini = m_dir.filePath("history.ini");
        // Sets the file and name that ExecuteFilterDialog uses for its history; the same pair is
        // given to LoadFromIni below.
        SetFilterDialogIni(ini, "Filter");
        TTextFilter filter(true, true);
        SetState(filter, {fmOff, false, "*"});
        whenModalOpens<TFilterDialog>([](TFilterDialog* dialog) {
            Control<QRadioButton>(*dialog, "ExcMaskBtn").click();
            Control<QComboBox>(*dialog, "cbFilter").setEditText("*.iso");
            Control<QPushButton>(*dialog, "OKBtn").click();
        });
        QVERIFY(ExecuteFilterDialog("Filter", "Files", filter, true, true));
        QCOMPARE(filter.Filter(), QStringLiteral("*.iso"));
        // A new dialog has none of the first one's state, so "*.iso" can only have reached its
        // list through the file.
        TFilterDialog again;
        again.LoadFromIni(ini, "Filter");
        // At least one entry, as the list may hold others too; the text just used has to be the
        // first.
        QVERIFY(Control<QComboBox>(again, "cbFilter").count() >= 1);
        QCOMPARE(Control<QComboBox>(again, "cbFilter").itemText(0), QStringLiteral("*.iso"));
        SetFilterDialogIni(QString(), QString());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class.
SORVANE_TEST_MAIN(TestFilterDlg)
#include "tst_FilterDlg.moc"
