/*
 * Drives the list dialog through its uses (choosing one or several entries, editing, reordering,
 * plain display) and checks what comes back through the in-out list and text arguments. The layout
 * arithmetic is tested with fixed metrics, then compared with the geometry of a prepared dialog.
 * The modal calls block, so a handler is registered with whenModalOpens before each of them, and
 * it must close the dialog; editing nests a second handler for the text input in the same way. A
 * RecordingMessageService takes the questions and errors, so that they can be counted and read.
 */
#include "dialogs/InputString.h"
#include "dialogs/SelectFromListDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using sorvane::test::Control;
using sorvane::test::RecordingMessageService;
using sorvane::test::whenModalOpens;

namespace {

// The start list of many tests. It is copied before it goes to SelectFromList, whose list argument
// is in-out.
const QStringList Five = {"first", "second", "third", "fourth", "fifth"};

// Answers the next one-line text dialog with Text (OK), or cancels it when Text is null.
void answerInput(const QString& Text)
{
    // Text is captured by value, because the handler runs after this function has returned.
    whenModalOpens<TInputStringDialog>([Text](TInputStringDialog* input) {
        // Null, unlike an empty string, stands for cancelling, so a test could still enter an
        // empty text.
        if (Text.isNull()) {
            input->reject();
            return;
        }
        Control<QLineEdit>(*input, "TextFeld").setText(Text);
        QTest::keyClick(&Control<QLineEdit>(*input, "TextFeld"), Qt::Key_Return);
    });
}

// A double click as the window system delivers it: press, release, press, release.
void doubleClickRow(QListWidget* List, int Row)
{
    // visualItemRect gives viewport coordinates, while the event is sent to the window, so the
    // point has to be mapped before use.
    const QPoint centre = List->visualItemRect(List->item(Row)).center();
    QWidget* window = List->window();
    const QPoint point = List->viewport()->mapTo(window, centre);
    // The click goes to the window handle, and Qt itself finds the widget under the point. The
    // handle exists once the window has been created, so the dialog must be open by then.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
}

}  // namespace

class TestSelectFromListDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutRule_data()
    {
        QTest::addColumn<bool>("showDefault");
        QTest::addColumn<bool>("delAll");
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<int>("editHeight");
        // -1 when there is no Remove all button, as there is then no place to work out.
        QTest::addColumn<int>("delAllTop");
        // Edit top + edit height + d, for example 5 + 105 + 5 = 115. It is worked out without a
        // move group too, and the hint then starts at the same place.
        QTest::addColumn<int>("moveTop");
        QTest::addColumn<int>("hintTop");
        QTest::addColumn<int>("clientHeight");
        // d 5, edit top 5, Change ends at 100, Default at 130, Remove all 25, move group 50,
        // hint 60, Prompt 25, OK 25.
        // v = 105: 5 + 105 + 10 + 60 + 50 + 10 = 240
        QTest::newRow("nothing extra")
            << false << false << false << false << 105 << -1 << 115 << 115 << 240;
        // v = 135
        QTest::newRow("with Default")
            << true << false << false << false << 135 << -1 << 145 << 145 << 270;
        // v = 135 -> Remove all at 135, v = 135 + 25 + 10 = 170
        QTest::newRow("Default and Remove all")
            << true << true << false << false << 170 << 135 << 180 << 180 << 305;
        // + 2d + 50; hint 2d below the move group
        QTest::newRow("move group")
            << false << false << true << false << 105 << -1 << 115 << 175 << 300;
        // The Prompt button adds its height and 2d at the bottom, 240 + 25 + 10 = 275, and moves
        // nothing above it.
        QTest::newRow("Prompt") << false << false << false << true << 105 << -1 << 115 << 115
                                << 275;
        // The extras add up: v = 170 puts the move group at 5 + 170 + 5 = 180 and the hint at 180
        // + 50 + 10 = 240. The height is 305 for Default and Remove all, + 60 for the move group,
        // + 35 for Prompt = 400.
        QTest::newRow("everything")
            << true << true << true << true << 170 << 135 << 180 << 240 << 400;
    }
    void layoutRule()
    {
        QFETCH(bool, showDefault);
        QFETCH(bool, delAll);
        QFETCH(bool, move);
        QFETCH(bool, prompt);
        // The metrics are set by hand, so the expected numbers do not depend on the font or style
        // of the machine.
        TSelectListMetrics m;
        m.Dist = 5;
        m.EditTop = 5;
        m.EditBottom = 100;
        m.DefaultBottom = 130;
        m.DelAllHeight = 25;
        m.MoveHeight = 50;
        m.HintHeight = 60;
        m.PromptHeight = 25;
        m.OkHeight = 25;
        const TSelectListLayout layout = SelectListLayout(m, showDefault, delAll, move, prompt);
        // QTEST compares with the column of that name in the current row, so no QFETCH is needed
        // for the expected values.
        QTEST(layout.EditHeight, "editHeight");
        QTEST(layout.DelAllTop, "delAllTop");
        QTEST(layout.MoveTop, "moveTop");
        QTEST(layout.HintTop, "hintTop");
        QTEST(layout.ClientHeight, "clientHeight");
    }

    void buttonsPerOption_data()
    {
        // The option set travels through the table as its plain bits and is rebuilt with FromBits
        // in the test, which spares a metatype for it.
        QTest::addColumn<quint32>("options");
        QTest::addColumn<QString>("defaultList");
        QTest::addColumn<bool>("showCancel");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("selectionMode");
        auto bits = [](TSelectOptions Options) { return Options.Bits(); };
        QTest::newRow("none") << bits({}) << "" << true << ""
                              << int(QAbstractItemView::SingleSelection);
        QTest::newRow("prompt") << bits({soPrompt}) << "" << true << "Pick one"
                                << int(QAbstractItemView::SingleSelection);
        QTest::newRow("edit") << bits({soEdit}) << "" << false << ""
                              << int(QAbstractItemView::SingleSelection);
        QTest::newRow("edit, default")
            << bits({soEdit}) << "a,b" << true << "" << int(QAbstractItemView::SingleSelection);
        // soMulti is what switches the list to extended selection; the other options leave it at
        // single selection.
        QTest::newRow("edit, order, remove all, multi")
            << bits({soEdit, soOrder, soDelAll, soMulti}) << "a" << true << "hint"
            << int(QAbstractItemView::ExtendedSelection);
        QTest::newRow("order only")
            << bits({soOrder}) << "" << true << "" << int(QAbstractItemView::SingleSelection);
        QTest::newRow("everything")
            << bits({soPrompt, soEdit, soOrder, soMulti, soDelAll, soNoConfirm}) << "x" << true
            << "h" << int(QAbstractItemView::ExtendedSelection);
    }
    void buttonsPerOption()
    {
        QFETCH(quint32, options);
        QFETCH(QString, defaultList);
        QFETCH(bool, showCancel);
        QFETCH(QString, hint);
        QFETCH(int, selectionMode);
        const TSelectOptions set = TSelectOptions::FromBits(options);
        TSelectFromListDialog dialog;
        dialog.Prepare(std::nullopt, "Title", "Entries:", hint, set, 1, defaultList, Five, "third",
            showCancel, {}, Qt::CaseInsensitive);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Title"));
        // The dialog is not shown yet, so isVisible would be false for every child. isVisibleTo
        // tells whether the control would appear once the dialog does.
        QCOMPARE(
            Control<QPushButton>(dialog, "btnPrompt").isVisibleTo(&dialog), set.Contains(soPrompt));
        QCOMPARE(Control<QGroupBox>(dialog, "gbxEdit").isVisibleTo(&dialog), set.Contains(soEdit));
        QCOMPARE(Control<QGroupBox>(dialog, "gbxMove").isVisibleTo(&dialog), set.Contains(soOrder));
        QCOMPARE(
            Control<QPushButton>(dialog, "btnDelAll").isVisibleTo(&dialog), set.Contains(soDelAll));
        // Default has no option of its own: a non-empty default list is enough to show it.
        QCOMPARE(Control<QPushButton>(dialog, "btnDefault").isVisibleTo(&dialog),
            !defaultList.isEmpty());
        QCOMPARE(Control<QPushButton>(dialog, "CancelBtn").isVisibleTo(&dialog), showCancel);
        QVERIFY(Control<QPushButton>(dialog, "OKBtn").isDefault());
        QCOMPARE(int(Control<QListWidget>(dialog, "lbxStringList").selectionMode()), selectionMode);
        QCOMPARE(Control<QLabel>(dialog, "lbHint").text(), hint);
        // The hint can take the focus only when it has a text, so the Tab key does not stop at an
        // empty label.
        QCOMPARE(Control<QLabel>(dialog, "lbHint").focusPolicy() != Qt::NoFocus, !hint.isEmpty());
        QCOMPARE(
            Control<QListWidget>(dialog, "lbxStringList").toolTip(), QStringLiteral("Entries:"));
        // The current entry is the one equal to AText.
        QCOMPARE(Control<QListWidget>(dialog, "lbxStringList").currentRow(), 2);

        // The expected places come from the function tested in layoutRule, fed with the dialog's
        // own metrics, so this checks that Prepare really applies the rule whatever the font.
        const TSelectListLayout layout = SelectListLayout(dialog.Metrics(), !defaultList.isEmpty(),
            set.Contains(soDelAll), set.Contains(soOrder), set.Contains(soPrompt));
        QCOMPARE(dialog.height(), layout.ClientHeight);
        QCOMPARE(Control<QGroupBox>(dialog, "gbxEdit").height(), layout.EditHeight);
        QCOMPARE(Control<QLabel>(dialog, "lbHint").y(), layout.HintTop);
        QCOMPARE(Control<QLabel>(dialog, "lbHint").height(), dialog.Metrics().HintHeight);
        // The buttons stay at the bottom when the dialog grows.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(dialog.width(), layout.ClientHeight + 100);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1; the 3 is the gap
        // left below the button. The new layout may arrive with a later event, so the check polls.
        QTRY_COMPARE(
            Control<QPushButton>(dialog, "CancelBtn").geometry().bottom() + 1 + 3, dialog.height());
        // The hint takes up all of the extra 100 px, which is what keeps the buttons at the
        // bottom.
        QCOMPARE(Control<QLabel>(dialog, "lbHint").height(), dialog.Metrics().HintHeight + 100);
    }

    void currentEntryIgnoresCase_data()
    {
        QTest::addColumn<bool>("paths");
        QTest::addColumn<int>("row");
        QTest::newRow("ignoring case") << false << 1;
        // "/b" and "/B" are different paths when case counts, so no entry becomes current and the
        // row is -1.
        QTest::newRow("a path list compares exactly") << true << -1;
    }
    void currentEntryIgnoresCase()
    {
        QFETCH(bool, paths);
        QFETCH(int, row);
        TSelectFromListDialog dialog;
        dialog.Prepare(std::nullopt, "", "", "", {}, 1, "", {"/a", "/B"}, "/b", true, {},
            paths ? Qt::CaseSensitive : Qt::CaseInsensitive);
        QCOMPARE(dialog.Model().Current(), row);
    }

    void multiSelectionJoins()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            QListWidget* list = &Control<QListWidget>(*dialog, "lbxStringList");
            // Starts from an empty selection, so that just the three rows picked below can end up
            // in the result.
            list->clearSelection();
            for (int row : {0, 2, 4})
                list->item(row)->setSelected(true);
            // NoUpdate moves the current row without touching the selection; a plain setCurrentRow
            // would replace the three selected rows by one.
            list->setCurrentRow(4, QItemSelectionModel::NoUpdate);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = Five;
        QString text;
        QVERIFY(SelectFromList(std::nullopt, "t", "d", "", {soMulti}, 1, tcNone, "", list, text));
        // The selected entries are joined with "|" in list order.
        QCOMPARE(text, QStringLiteral("first|third|fifth"));
        // Without soEdit the caller's list comes back as it was.
        QCOMPARE(list, Five);
    }

    void noCurrentEntryGivesEmptyText()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            // A text that matches no entry selects nothing, rather than falling back to the first
            // row.
            QVERIFY(Control<QListWidget>(*dialog, "lbxStringList").selectedItems().isEmpty());
            QTest::keyClick(&Control<QListWidget>(*dialog, "lbxStringList"), Qt::Key_Return);
        });
        QStringList list = Five;
        QString text = QStringLiteral("not there");
        QVERIFY(SelectFromList(std::nullopt, "t", "d", "", {}, 1, tcNone, "", list, text));
        // The call still succeeds, as Return accepts the dialog, but the old text is replaced by
        // an empty one. Callers must be ready for true with no choice.
        QCOMPARE(text, QString());
    }

    void returnChoosesTheCurrentEntry()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            QListWidget* list = &Control<QListWidget>(*dialog, "lbxStringList");
            QCOMPARE(QApplication::focusWidget(), list);
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        });
        QStringList list = Five;
        // Matches "second" ignoring case, which puts the start at row 1; one Down then leads to
        // "third".
        QString text = QStringLiteral("SECOND");
        QVERIFY(SelectFromList(std::nullopt, "t", "d", "", {}, 1, tcNone, "", list, text));
        QCOMPARE(text, QStringLiteral("third"));
    }

    void addedEntryIsConverted()
    {
        RecordingMessageService recorder;
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            // The click on btnInsert blocks while the text dialog is open, so its answer has to be
            // registered before the click.
            answerInput(QStringLiteral("ABC"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnInsert"), Qt::LeftButton);
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").count(), 3);
            // A new entry goes to the end here and becomes the current one, which is why OK
            // returns it as the text.
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").currentRow(), 2);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"One", "two"};
        QString text;
        QVERIFY(SelectFromList(std::nullopt, "t", "d", "", {soEdit}, 1, tcLower, "", list, text));
        // tcLower applies to the entries that were there before as well as to the new one: "One"
        // comes back as "one".
        QCOMPARE(list, (QStringList {"one", "two", "abc"}));
        QCOMPARE(text, QStringLiteral("abc"));
        QVERIFY(recorder.messages.isEmpty());
    }

    void pathListKeepsItsCase()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"/Data/A", "/data/b"};
        QString text = QStringLiteral("/Data/A");
        // Qt::CaseSensitive marks a list of paths and outweighs tcLower: on a file system where
        // case counts, "/data/a" would name another file.
        QVERIFY(SelectFromList(
            std::nullopt, "t", "d", "", {soEdit}, 1, tcLower, "", list, text, Qt::CaseSensitive));
        QCOMPARE(list, (QStringList {"/Data/A", "/data/b"}));
        QCOMPARE(text, QStringLiteral("/Data/A"));
    }

    void cancelKeepsListAndText()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            answerInput(QStringLiteral("ABC"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnInsert"), Qt::LeftButton);
            // By now the dialog shows two entries, so Escape has a change to throw away.
            QTest::keyClick(&Control<QListWidget>(*dialog, "lbxStringList"), Qt::Key_Escape);
        });
        QStringList list = {"One"};
        QString text = QStringLiteral("One");
        QVERIFY(!SelectFromList(std::nullopt, "t", "d", "", {soEdit}, 1, tcLower, "", list, text));
        // "One" has not even been lowered, so neither the new entry nor the conversion reaches the
        // caller on cancel.
        QCOMPARE(list, QStringList {"One"});
        QCOMPARE(text, QStringLiteral("One"));
    }

    void removeKeepsAnEntryCurrent()
    {
        RecordingMessageService recorder;
        whenModalOpens<TSelectFromListDialog>([&recorder](TSelectFromListDialog* dialog) {
            QListWidget* list = &Control<QListWidget>(*dialog, "lbxStringList");
            // The recorder's answer is left at its start value, which the dialog takes as consent,
            // so the entry goes after the question.
            QTest::mouseClick(
                &Control<QPushButton>(*dialog, "btnDelete"), Qt::LeftButton);  // "c", the last
            QCOMPARE(recorder.messages.size(), 1);
            QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Remove item: \"c\"?"));
            QCOMPARE(list->count(), 2);
            QCOMPARE(list->currentRow(), 1);  // the new last
            // Two more clicks without choosing a row: they empty the list only because each
            // removal leaves a neighbour current.
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnDelete"), Qt::LeftButton);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnDelete"), Qt::LeftButton);
            QCOMPARE(list->count(), 0);
            // With the list empty no row is current, and OK then returns an empty text.
            QCOMPARE(list->currentRow(), -1);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"a", "b", "c"};
        QString text = QStringLiteral("c");
        QVERIFY(SelectFromList(std::nullopt, "t", "d", "", {soEdit}, 1, tcNone, "", list, text));
        QCOMPARE(list, QStringList());
        QCOMPARE(text, QString());
    }

    void confirmation_data()
    {
        QTest::addColumn<bool>("noConfirm");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("left");
        // The -1 is a filler: soNoConfirm means that no question is asked, so no answer is ever
        // read.
        QTest::newRow("no confirmation: emptied without a question") << true << -1 << 0 << 0;
        QTest::newRow("answered Yes: emptied") << false << int(mrYes) << 1 << 0;
        QTest::newRow("answered No: kept") << false << int(mrNo) << 1 << 3;
    }
    void confirmation()
    {
        QFETCH(bool, noConfirm);
        QFETCH(int, answer);
        QFETCH(int, questions);
        QFETCH(int, left);
        RecordingMessageService recorder;
        // Set before the dialog opens, because the question is answered inside the blocking click
        // on btnDelAll.
        recorder.answer = answer;
        whenModalOpens<TSelectFromListDialog>([left](TSelectFromListDialog* dialog) {
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnDelAll"), Qt::LeftButton);
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").count(), left);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"a", "b", "c"};
        QString text;
        TSelectOptions options {soEdit, soDelAll};
        if (noConfirm)
            options.Include(soNoConfirm);
        QVERIFY(SelectFromList(std::nullopt, "t", "d", "", options, 1, tcNone, "", list, text));
        QCOMPARE(recorder.messages.size(), questions);
        // The no-confirmation row records no message, and reading the first one would then be out
        // of range.
        if (questions > 0) {
            QCOMPARE(recorder.messages.at(0).type, mtConfirmation);
            QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Clear whole list?"));
        }
        // The count seen in the dialog must also reach the caller's list after OK.
        QCOMPARE(list.size(), left);
    }

    void defaultResetsTheList()
    {
        RecordingMessageService recorder;
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnDefault"), Qt::LeftButton);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"mine"};
        QString text;
        // The default list is one string, split at commas and at spaces. Quotes are removed and
        // protect a space inside them, so "a b" stays one entry and the three parts replace
        // "mine".
        QVERIFY(SelectFromList(std::nullopt, "t", "d", "", {soEdit}, 1, tcNone,
            "\"*.zip\", *.7z \"a b\"", list, text));
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Reset to default values?"));
        QCOMPARE(list, (QStringList {"*.zip", "*.7z", "a b"}));
    }

    void invalidEntryIsRefused()
    {
        RecordingMessageService recorder;
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            // One handler serves one text dialog, so a new one is registered before each click
            // that opens the input.
            answerInput(QStringLiteral("bad entry"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnInsert"), Qt::LeftButton);
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").count(), 1);
            // Editing works on the current row, so row 0 is chosen explicitly after the refused
            // insert.
            Control<QListWidget>(*dialog, "lbxStringList").setCurrentRow(0);
            answerInput(QStringLiteral("bad too"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnEdit"), Qt::LeftButton);
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").item(0)->text(),
                QStringLiteral("good"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"good"};
        QString text;
        TSelectFromListDialog dialog;
        // The check returns false for a text that must not enter the list. It guards new entries
        // and edited ones alike.
        const auto check = [](const QString& Text) { return !Text.startsWith("bad"); };
        QCOMPARE(dialog.Execute(
                     std::nullopt, "t", "d", "", {soEdit}, 1, tcNone, "", list, text, true, check),
            mrOk);
        QCOMPARE(list, QStringList {"good"});
        // One error for the insert and one for the edit; the list itself stayed as it was.
        QCOMPARE(recorder.messages.size(), 2);
        QCOMPARE(recorder.messages.at(0).type, mtError);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Invalid entry: \"bad entry\""));
        QCOMPARE(recorder.messages.at(1).text, QStringLiteral("Invalid entry: \"bad too\""));
    }

    void separatorRefusedInMultiList()
    {
        RecordingMessageService recorder;
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            answerInput(QStringLiteral("a|b"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnInsert"), Qt::LeftButton);
            // "|" joins the entries of a multiple selection, so an entry that contains it could
            // not be told from two entries. It is refused although no check function is passed.
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").count(), 1);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"x"};
        QString text;
        QVERIFY(SelectFromList(
            std::nullopt, "t", "d", "", {soEdit, soMulti}, 1, tcNone, "", list, text));
        QCOMPARE(recorder.messages.size(), 1);
        // The usual message comes first, and a further line after the line break names the
        // character that is not allowed.
        QVERIFY(recorder.messages.at(0).text.startsWith("Invalid entry: \"a|b\"\r\n"));
        QVERIFY(recorder.messages.at(0).text.contains("\"|\""));
    }

    void doubleClickChoosesWithoutEditing()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            // Without soEdit a double click is a choice and closes the dialog itself, so no OK
            // follows.
            doubleClickRow(&Control<QListWidget>(*dialog, "lbxStringList"), 3);
        });
        QStringList list = Five;
        QString text;
        TSelectFromListDialog dialog;
        QCOMPARE(
            dialog.Execute(std::nullopt, "t", "d", "", {}, 1, tcNone, "", list, text, true), mrOk);
        QCOMPARE(text, QStringLiteral("fourth"));
    }

    void doubleClickEditIsChecked()
    {
        RecordingMessageService recorder;
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            answerInput(QStringLiteral("bad"));
            // With soEdit the same double click opens the text input. "bad" fails the check, so
            // row 1 keeps "b" and can be edited again below.
            doubleClickRow(&Control<QListWidget>(*dialog, "lbxStringList"), 1);
            QVERIFY(dialog->isVisible());  // editing, not choosing
            answerInput(QStringLiteral("fine"));
            doubleClickRow(&Control<QListWidget>(*dialog, "lbxStringList"), 1);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"a", "b"};
        QString text;
        TSelectFromListDialog dialog;
        const auto check = [](const QString& Text) { return Text != "bad"; };
        QCOMPARE(dialog.Execute(
                     std::nullopt, "t", "d", "", {soEdit}, 1, tcNone, "", list, text, true, check),
            mrOk);
        QCOMPARE(list, (QStringList {"a", "fine"}));
        // The edited row stays current, so OK returns its new text.
        QCOMPARE(text, QStringLiteral("fine"));
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Invalid entry: \"bad\""));
    }

    void upAndDown()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            Control<QListWidget>(*dialog, "lbxStringList").setCurrentRow(1);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "UpBtn"), Qt::LeftButton);
            QTest::mouseClick(
                &Control<QPushButton>(*dialog, "UpBtn"), Qt::LeftButton);  // first: nothing
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").currentRow(), 0);
            // After the first move the list is b, a, c, so row 1 is "a" again, and the two Down
            // clicks act on that entry.
            Control<QListWidget>(*dialog, "lbxStringList").setCurrentRow(1);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "DownBtn"), Qt::LeftButton);
            QTest::mouseClick(
                &Control<QPushButton>(*dialog, "DownBtn"), Qt::LeftButton);  // last: nothing
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").currentRow(), 2);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList list = {"a", "b", "c"};
        QString text;
        QVERIFY(SelectFromList(
            std::nullopt, "t", "d", "", {soEdit, soOrder}, 1, tcNone, "", list, text));
        // Up gives b, a, c and Down gives b, c, a; the clicks at either end change nothing. The
        // selection follows the moved entry, so the returned text is "a".
        QCOMPARE(list, (QStringList {"b", "c", "a"}));
        QCOMPARE(text, QStringLiteral("a"));
    }

    void promptAnswersYes()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            QVERIFY(Control<QPushButton>(*dialog, "btnPrompt").isVisible());
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnPrompt"), Qt::LeftButton);
        });
        QStringList list = Five;
        QString text = QStringLiteral("second");
        TSelectFromListDialog dialog;
        // The prompt button ends the dialog with mrYes, so a caller can tell it from OK, which
        // gives mrOk; the chosen text is there in both cases.
        QCOMPARE(dialog.Select(std::nullopt, "t", "d", "", true, list, text), mrYes);
        QCOMPARE(text, QStringLiteral("second"));
    }

    void sortedDelimitedList()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            // The order ignores case: compared exactly, "Apple" would come first, as capitals sort
            // before small letters. The quotes are gone, and the dot inside them did not split the
            // entry.
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").item(0)->text(),
                QStringLiteral("a.b"));
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").item(1)->text(),
                QStringLiteral("Apple"));
            QVERIFY(!Control<QGroupBox>(*dialog, "gbxEdit").isVisible());
            QVERIFY(Control<QPushButton>(*dialog, "CancelBtn").isVisible());
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QString listText = QStringLiteral("pear.Apple.\"a.b\".fig");
        TSelectFromListDialog dialog;
        QVERIFY(dialog.Select(std::nullopt, "t", "d", "", 1, tcNone, "", listText, QLatin1Char('.'),
            QLatin1Char('"')));
        // The sorted order is written back to the caller on OK. Just "a.b" gets quotes, because it
        // contains the delimiter and would otherwise be read as two entries.
        QCOMPARE(listText, QStringLiteral("\"a.b\".Apple.fig.pear"));
    }

    void showListHasNoCancel()
    {
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            // The list is only displayed here, so there is nothing to cancel and OK is the way
            // out.
            QVERIFY(!Control<QPushButton>(*dialog, "CancelBtn").isVisible());
            QVERIFY(!Control<QGroupBox>(*dialog, "gbxEdit").isVisible());
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        TSelectFromListDialog dialog;
        dialog.ShowList(std::nullopt, "t", "d", "", 3, Five);
    }

    void columnsFlowTopToBottom()
    {
        TSelectFromListDialog dialog;
        dialog.Prepare(
            std::nullopt, "", "", "", {}, 3, "", Five, "", true, {}, Qt::CaseInsensitive);
        QListWidget* list = &Control<QListWidget>(dialog, "lbxStringList");
        // Top to bottom with wrapping fills one column before starting the next, like a newspaper
        // page.
        QCOMPARE(list->flow(), QListView::TopToBottom);
        QVERIFY(list->isWrapping());
        // Integer division: three cells never add up to more than the viewport, so the third
        // column still fits.
        QCOMPARE(list->gridSize().width(), list->viewport()->width() / 3);
        // The columns follow the list's width.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(dialog.width() + 150, dialog.height());
        // The grid is worked out again when the resize reaches the list, which may take a turn of
        // the event loop.
        QTRY_COMPARE(list->gridSize().width(), list->viewport()->width() / 3);
        // Makes sure the match above was made on a real, widened viewport and not on a width near
        // zero.
        QVERIFY(list->viewport()->width() > 150);
    }

    void f11ShowsTheHint()
    {
        RecordingMessageService recorder;
        whenModalOpens<TSelectFromListDialog>([](TSelectFromListDialog* dialog) {
            // The message goes to the recorder and not to a modal box, so the key press returns at
            // once and the dialog can be closed next.
            QTest::keyClick(&Control<QListWidget>(*dialog, "lbxStringList"), Qt::Key_F11);
            dialog->reject();
        });
        QStringList list = Five;
        QString text;
        SelectFromList(std::nullopt, "t", "Pick a colour", "", {}, 1, tcNone, "", list, text);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).type, mtCustom);
        // Without a separate hint text, F11 on the list shows the description that was passed to
        // the call.
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Pick a colour"));
    }
};

SORVANE_TEST_MAIN(TestSelectFromListDlg)
#include "tst_SelectFromListDlg.moc"
