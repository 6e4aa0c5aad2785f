/*
 * Exercises the text input dialog in two ways: directly, through Prepare, InsertChar and
 * LoadFromIni on a dialog that is never shown, and modally, through ShowInputText. A modal call
 * returns only once its dialog is closed, so the tests register the answering callback first. The
 * callback finds the widgets by object name, checks them, types, and closes the dialog; after that
 * the test checks the return value, the text and the history. Text and history are both input and
 * output of the call.
 */
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/InpText.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using sorvane::test::Control;

class TestInpText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on the edges of the accepted ranges: 31 is refused and 32 taken, 126 taken and
    // 127 refused, 159 refused and 160 taken. Code 0 stands for a cancelled choice and must insert
    // nothing.
    void insertable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("expected");
        QTest::newRow("cancelled") << 0 << false;
        QTest::newRow("tab") << 9 << false;
        QTest::newRow("line feed") << 10 << false;
        QTest::newRow("carriage return") << 13 << false;
        QTest::newRow("unit separator") << 31 << false;
        QTest::newRow("blank") << 32 << true;
        QTest::newRow("tilde") << 126 << true;
        QTest::newRow("DEL") << 127 << false;
        QTest::newRow("C1") << 0x85 << false;
        QTest::newRow("last C1") << 159 << false;
        QTest::newRow("no-break space") << 160 << true;
        QTest::newRow("y diaeresis") << 255 << true;
    }
    void insertable()
    {
        QFETCH(int, code);
        QFETCH(bool, expected);
        QCOMPARE(CharInsertable(code), expected);
    }

    // Refused codes must leave both the text and the cursor alone. With "ab" prepared, 13, 10 and
    // 0 change nothing; 0xE9 then lands behind the "b", and the cursor follows it from 2 to 3.
    void insertCharRefusesControls()
    {
        TInputTextDialog dialog;
        dialog.Prepare(std::nullopt, QString(), QString(), true, QString(), QStringLiteral("ab"));
        dialog.InsertChar(13);
        dialog.InsertChar(10);
        dialog.InsertChar(0);
        QCOMPARE(dialog.Text(), QStringLiteral("ab"));
        dialog.InsertChar(0xE9);
        QCOMPARE(dialog.Text(), QStringLiteral("ab") + QChar(0xE9));
        QCOMPARE(Control<QComboBox>(dialog, "TextFeld").lineEdit()->cursorPosition(), 3);
    }

    // The comparison with older entries ignores letter case. "Two" moves to the front in its new
    // spelling and the old "two" goes, so the history still has three entries.
    void historyTopHoldsNoDuplicate()
    {
        QStringList history {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
        sorvane::test::whenModalOpens<TInputTextDialog>([](TInputTextDialog* dialog) {
            QVERIFY(!IsComboSimple(
                &Control<QComboBox>(*dialog, "TextFeld")));  // a drop-down: it has a history
            QCOMPARE(Control<QComboBox>(*dialog, "TextFeld").count(), 3);
            // This changes the edit line only; the list below it keeps its three entries until the
            // dialog is accepted.
            Control<QComboBox>(*dialog, "TextFeld").setEditText(QStringLiteral("Two"));
            QTest::keyClick(&Control<QComboBox>(*dialog, "TextFeld"), Qt::Key_Return);
        });
        QString text;
        QVERIFY(ShowInputText(std::nullopt, QStringLiteral("Find"), QStringLiteral("Text:"), false,
            QString(), &history, false, text));
        QCOMPARE(text, QStringLiteral("Two"));
        QCOMPARE(history,
            (QStringList {QStringLiteral("Two"), QStringLiteral("one"), QStringLiteral("three")}));
    }

    // The oldest entries drop off the end once the limit is reached, even when the caller passes
    // in a history that is already too long.
    void historyKeepsFifteen()
    {
        QStringList history;
        for (int i = 0; i < 20; ++i)
            history << QStringLiteral("entry %1").arg(i);
        sorvane::test::whenModalOpens<TInputTextDialog>([](TInputTextDialog* dialog) {
            Control<QComboBox>(*dialog, "TextFeld").setEditText(QStringLiteral("new"));
            QTest::keyClick(&Control<QComboBox>(*dialog, "TextFeld"), Qt::Key_Return);
        });
        QString text;
        QVERIFY(ShowInputText(
            std::nullopt, QString(), QString(), false, QString(), &history, false, text));
        QCOMPARE(history.size(), TInputTextDialog::HistoryLines);
        QCOMPARE(history.first(), QStringLiteral("new"));
        // The list starts as entry 0 to entry 19. "new" takes the first place, which leaves
        // fourteen of the fifteen places for entry 0 to entry 13.
        QCOMPARE(history.last(), QStringLiteral("entry 13"));
    }

    // Sorting concerns the drop-down list only. It shows "a" first, while the caller's history
    // keeps its order b, a. The edited "c" must reach neither the text nor the history after
    // Escape.
    void escapeLeavesTextAndHistory()
    {
        QStringList history {QStringLiteral("b"), QStringLiteral("a")};
        sorvane::test::whenModalOpens<TInputTextDialog>([](TInputTextDialog* dialog) {
            QCOMPARE(Control<QComboBox>(*dialog, "TextFeld").itemText(0),
                QStringLiteral("a"));  // sorted
            QVERIFY(Control<QPushButton>(*dialog, "CharTabBtn").isHidden());
            Control<QComboBox>(*dialog, "TextFeld").setEditText(QStringLiteral("c"));
            QTest::keyClick(&Control<QComboBox>(*dialog, "TextFeld"), Qt::Key_Escape);
        });
        QString text = QStringLiteral("kept");
        QVERIFY(!ShowInputText(
            std::nullopt, QString(), QString(), false, QString(), &history, true, text));
        QCOMPARE(text, QStringLiteral("kept"));
        QCOMPARE(history, (QStringList {QStringLiteral("b"), QStringLiteral("a")}));
    }

    // This overload takes no history, and the combo box then behaves as a plain edit field.
    void withoutHistoryItIsAnEdit()
    {
        sorvane::test::whenModalOpens<TInputTextDialog>([](TInputTextDialog* dialog) {
            QVERIFY(IsComboSimple(&Control<QComboBox>(*dialog, "TextFeld")));
            QVERIFY(!Control<QPushButton>(*dialog, "CharTabBtn").isHidden());
            // End puts the cursor behind the text and drops a selection, so the "!" is appended
            // and cannot overwrite "Hello".
            QTest::keyClick(&Control<QComboBox>(*dialog, "TextFeld"), Qt::Key_End);
            QTest::keyClicks(&Control<QComboBox>(*dialog, "TextFeld"), QStringLiteral("!"));
            QTest::keyClick(&Control<QComboBox>(*dialog, "TextFeld"), Qt::Key_Return);
        });
        QString text = QStringLiteral("Hello");
        QVERIFY(ShowInputText(std::nullopt, QString(), QString(), true, text));
        QCOMPARE(text, QStringLiteral("Hello!"));
    }

    // Two modal levels are nested here: the character table opens from inside the callback that
    // answers the input dialog. Code 0a is refused and leaves "caf"; e9 is appended.
    void characterTableButtonAppends()
    {
        sorvane::test::whenModalOpens<TInputTextDialog>([](TInputTextDialog* dialog) {
            // Each click on the button blocks until the table closes, so the answer for the table
            // has to be registered right before its click.
            sorvane::test::whenModalOpens<TCharTableDialog>([](TCharTableDialog* table) {
                QTest::keyClicks(
                    &Control<QLineEdit>(*table, "ValueEdit"), QStringLiteral("0a"));  // line feed
                QTest::keyClick(&Control<QLineEdit>(*table, "ValueEdit"), Qt::Key_Return);
            });
            QTest::mouseClick(&Control<QPushButton>(*dialog, "CharTabBtn"), Qt::LeftButton);
            sorvane::test::whenModalOpens<TCharTableDialog>([](TCharTableDialog* table) {
                QTest::keyClicks(&Control<QLineEdit>(*table, "ValueEdit"), QStringLiteral("e9"));
                QTest::keyClick(&Control<QLineEdit>(*table, "ValueEdit"), Qt::Key_Return);
            });
            QTest::mouseClick(&Control<QPushButton>(*dialog, "CharTabBtn"), Qt::LeftButton);
            dialog->accept();
        });
        QString text = QStringLiteral("caf");
        QVERIFY(ShowInputText(std::nullopt, QString(), QString(), true, text));
        QCOMPARE(text, QStringLiteral("caf") + QChar(0xE9));
    }

    void historyFromAndToIni()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("history.ini"));
        // LoadFromIni is given the file and the section but no key, so the dialog itself must use
        // the key "History" for this entry to be found.
        SaveHistoryFile(
            ini, QStringLiteral("Find"), QStringLiteral("History"), true, {QStringLiteral("old")});
        {
            // The inner block destroys the dialog before the file is read back, so the check sees
            // everything the dialog has written by the end of its life.
            TInputTextDialog dialog;
            dialog.LoadFromIni(ini, QStringLiteral("Find"));
            QCOMPARE(dialog.History(), QStringList {QStringLiteral("old")});
            Control<QComboBox>(dialog, "TextFeld").setEditText(QStringLiteral("new"));
            dialog.AddTextToHistory();
        }
        QStringList stored;
        LoadHistoryFile(ini, QStringLiteral("Find"), QStringLiteral("History"), stored, 15);
        QCOMPARE(stored, (QStringList {QStringLiteral("new"), QStringLiteral("old")}));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below the class.
SORVANE_TEST_MAIN(TestInpText)
#include "tst_InpText.moc"
