/*
 * Checks the dialog that edits a list of entries: removing, renaming and moving them, and what the
 * caller gets back. Each modal test registers an answer with whenModalOpens, calls
 * ShowEditHistList, and compares the list and index after it returns; the answer works the
 * controls while that call is running. Changes reach the caller's list and index only through OK.
 * Renaming opens a second modal dialog, so its answer has to be registered before the Edit button
 * is clicked.
 */
#include "common/WinUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

using sorvane::test::Control;
using sorvane::test::RecordingMessageService;
using sorvane::test::whenModalOpens;

namespace {

// a, b, c with objects; Weak watches them without keeping them.
struct Fixture {
    TListEntries list;
    std::weak_ptr<void> weak[3];
    Fixture()
    {
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            auto object = std::make_shared<int>(i);
            // The local pointer ends with each turn of the loop, so the list entry is then the
            // only owner, and weak[i] expires once no list holds that entry any more.
            weak[i] = object;
            list.append({QString::fromLatin1(names[i]), object});
        }
    }
};

// Replaces the selection by Rows and makes the first of them the current row. The rows must exist,
// since QListWidget::item returns null for a row outside the list.
void selectRows(QListWidget* List, const QList<int>& Rows)
{
    List->clearSelection();
    for (int row : Rows)
        List->item(row)->setSelected(true);
    // Without NoUpdate, setting the current row would also change the selection and could reduce
    // several selected rows to one.
    if (!Rows.isEmpty())
        List->setCurrentRow(Rows.first(), QItemSelectionModel::NoUpdate);
}

// Registers the answer for the next input dialog, so it must be called before the click that opens
// it. Text is captured by value because the answer runs after this function has returned.
void answerInput(const QString& Text)
{
    whenModalOpens<TInputTextDialog>([Text](TInputTextDialog* input) {
        Control<QComboBox>(*input, "TextFeld").setEditText(Text);
        QTest::keyClick(&Control<QComboBox>(*input, "TextFeld"), Qt::Key_Return);
    });
}

}  // namespace

class TestEditHistListDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void removeAndIndex_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("left");
        // The index starts at 1, on "b". Removing "b" itself leaves nothing to point at, hence -1;
        // removing "a" moves "b" up from 1 to 0, and the index follows it.
        QTest::newRow("b removed: -1") << 1 << -1 << QStringList {"a", "c"};
        QTest::newRow("a removed: 0") << 0 << 0 << QStringList {"b", "c"};
    }
    void removeAndIndex()
    {
        QFETCH(int, row);
        QFETCH(int, index);
        QFETCH(QStringList, left);
        Fixture fixture;
        whenModalOpens<TEditHistListDialog>([row](TEditHistListDialog* dialog) {
            // The two flags passed below, true and false, decide which of the Delete and Edit
            // buttons can be seen.
            QVERIFY(Control<QPushButton>(*dialog, "btnDelete").isVisible());
            QVERIFY(!Control<QPushButton>(*dialog, "btnEdit").isVisible());
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").selectedItems().size(),
                1);  // AIndex 1
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").currentRow(), 1);
            selectRows(&Control<QListWidget>(*dialog, "lbxStringList"), {row});
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnDelete"), Qt::LeftButton);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        int aIndex = 1;
        QVERIFY(ShowEditHistList(
            std::nullopt, "History", "Entries:", fixture.list, true, false, aIndex));
        QCOMPARE(aIndex, index);
        QCOMPARE(TextsOfEntries(fixture.list), left);
        // An expired pointer shows that neither the caller's list nor the closed dialog still
        // holds the object; the loop below checks that the other two were kept.
        QVERIFY(fixture.weak[row].expired());  // the removed entry's object is freed
        for (int i = 0; i < 3; ++i)
            if (i != row)
                QVERIFY(!fixture.weak[i].expired());
    }

    void cancelChangesNothing()
    {
        Fixture fixture;
        whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* dialog) {
            selectRows(&Control<QListWidget>(*dialog, "lbxStringList"), {0, 1});
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnDelete"), Qt::LeftButton);
            QCOMPARE(Control<QListWidget>(*dialog, "lbxStringList").count(), 1);
            // Removed entries are collected in the dialog, so their objects outlive the click and
            // Escape can still leave the list whole.
            QCOMPARE(dialog->DelList().size(), 2);
            QTest::keyClick(&Control<QListWidget>(*dialog, "lbxStringList"), Qt::Key_Escape);
        });
        int aIndex = 2;
        // On Cancel the result is false and the index keeps the 2 it came in with.
        QVERIFY(!ShowEditHistList(std::nullopt, "", "", fixture.list, true, true, aIndex));
        QCOMPARE(aIndex, 2);
        QCOMPARE(TextsOfEntries(fixture.list), (QStringList {"a", "b", "c"}));
        for (const auto& weak : fixture.weak)
            QVERIFY(!weak.expired());
    }

    void removeSelectsTheNextEntry()
    {
        whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* dialog) {
            QListWidget* list = &Control<QListWidget>(*dialog, "lbxStringList");
            QCOMPARE(list->selectedItems().size(), 0);  // no entry selected at the start
            // Nothing follows rows 3 and 4, so after their removal the new last row, 2, is
            // selected instead.
            selectRows(list, {3, 4});
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnDelete"), Qt::LeftButton);
            QCOMPARE(list->currentRow(), 2);
            QCOMPARE(list->selectedItems().size(), 1);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QStringList history = {"a", "b", "c", "d", "e"};
        QVERIFY(ShowEditHistList(std::nullopt, "", "", history));
        QCOMPARE(history, (QStringList {"a", "b", "c"}));
    }

    void editRefusesDuplicates()
    {
        // Made before the dialog opens, so that it holds the refusal raised during the run for the
        // checks at the end.
        RecordingMessageService recorder;
        whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* dialog) {
            QListWidget* list = &Control<QListWidget>(*dialog, "lbxStringList");
            QVERIFY(Control<QPushButton>(*dialog, "btnEdit").isVisible());
            QVERIFY(!Control<QPushButton>(*dialog, "btnDelete").isVisible());
            selectRows(list, {0});
            // "BEE" differs from the entry "bee" only in case. This call uses the default
            // comparison, which ignores case, so the new name is refused and row 0 keeps "alpha".
            answerInput(QStringLiteral("BEE"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnEdit"), Qt::LeftButton);
            QCOMPARE(list->item(0)->text(), QStringLiteral("alpha"));
            // An entry is not a duplicate of itself: changing only the case of its own text is
            // accepted.
            answerInput(QStringLiteral("ALPHA"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnEdit"), Qt::LeftButton);
            QCOMPARE(list->item(0)->text(), QStringLiteral("ALPHA"));
            // Leaves row 1 current, so that the index returned at the end differs from the 0
            // passed in.
            selectRows(list, {1});
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        auto object = std::make_shared<int>(7);
        // Only the first entry has an object; renaming must change the text and leave that pointer
        // in place.
        TListEntries list = {{"alpha", object}, {"bee", nullptr}};
        int aIndex = 0;
        QVERIFY(ShowEditHistList(std::nullopt, "", "", list, false, true, aIndex));
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).type, mtError);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Item \"BEE\" already exists!"));
        QCOMPARE(TextsOfEntries(list), (QStringList {"ALPHA", "bee"}));
        QCOMPARE(list.first().Object, std::shared_ptr<void>(object));  // the object stays
        QCOMPARE(aIndex, 1);  // with editing: the current index
    }

    void pathHistoryComparesExactly()
    {
        RecordingMessageService recorder;
        whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* dialog) {
            selectRows(&Control<QListWidget>(*dialog, "lbxStringList"), {0});
            answerInput(QStringLiteral("/Data"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btnEdit"), Qt::LeftButton);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        TListEntries list = EntriesOfTexts({"/tmp", "/data"});
        int aIndex = -1;
        // Qt::CaseSensitive makes "/Data" and "/data" two different entries, so the same kind of
        // rename that was refused above goes through without a message.
        QVERIFY(
            ShowEditHistList(std::nullopt, "", "", list, false, true, aIndex, Qt::CaseSensitive));
        QVERIFY(recorder.messages.isEmpty());
        QCOMPARE(TextsOfEntries(list), (QStringList {"/Data", "/data"}));
    }

    void blockMoves()
    {
        whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* dialog) {
            QListWidget* list = &Control<QListWidget>(*dialog, "lbxStringList");
            // Two selected rows with a gap between them: "a" at 0 and "c" at 2.
            selectRows(list, {0, 2});
            // "a" is already at the top and stays, while "c" moves from 2 to 1. The order is now
            // a, c, b, d and the gap is closed.
            QTest::mouseClick(&Control<QPushButton>(*dialog, "UpBtn"), Qt::LeftButton);
            QCOMPARE(list->item(1)->text(), QStringLiteral("c"));
            // Both selected rows now stand at the top, so a further Up changes neither the order
            // nor the selection; "c" must not jump over "a".
            QTest::mouseClick(&Control<QPushButton>(*dialog, "UpBtn"), Qt::LeftButton);
            QCOMPARE(list->item(0)->text(), QStringLiteral("a"));
            QCOMPARE(list->item(1)->text(), QStringLiteral("c"));
            QCOMPARE(list->currentRow(), 0);
            QCOMPARE(list->selectedItems().size(), 2);
            // The pair moves down together and "b" goes above it: b, a, c, d.
            QTest::mouseClick(&Control<QPushButton>(*dialog, "DownBtn"), Qt::LeftButton);
            QCOMPARE(list->item(2)->text(), QStringLiteral("c"));
            QCOMPARE(list->item(1)->text(), QStringLiteral("a"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        TListEntries list = EntriesOfTexts({"a", "b", "c", "d"});
        int aIndex = 0;
        QVERIFY(ShowEditHistList(std::nullopt, "", "", list, true, false, aIndex));
        QCOMPARE(TextsOfEntries(list), (QStringList {"b", "a", "c", "d"}));
        QCOMPARE(aIndex, 1);  // where "a" went
    }

    void captionAndPlacement()
    {
        QWidget mainForm;
        // A small form near the corner has its centre far from that of a usual screen, so centring
        // on the form by mistake would be noticed.
        mainForm.setGeometry(10, 10, 200, 150);
        mainForm.show();
        TEditHistListDialog dialog(&mainForm);
        // Prepare sets caption and position without a modal loop, so one dialog can be prepared
        // twice. An empty title gives the default caption.
        dialog.Prepare(DefaultDialogPos, QString(), "d", EntriesOfTexts({"a"}), true, true, -1,
            Qt::CaseInsensitive);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit list entries"));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // One pixel of tolerance covers the rounding when a width or height is odd.
        QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);
        dialog.Prepare(QPoint(30, 40), "Groups", "d", {}, true, true, -1, Qt::CaseInsensitive);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Groups"));
        // The given point is the corner of the frame, title bar included, not of the area inside
        // it.
        QCOMPARE(dialog.frameGeometry().topLeft(), QPoint(30, 40));
    }

    void f11ShowsTheDescription()
    {
        RecordingMessageService recorder;
        whenModalOpens<TEditHistListDialog>([](TEditHistListDialog* dialog) {
            // The list must have the focus as soon as the dialog opens, so that F11 works without
            // a click first.
            QCOMPARE(QApplication::focusWidget(), &Control<QListWidget>(*dialog, "lbxStringList"));
            QTest::keyClick(&Control<QListWidget>(*dialog, "lbxStringList"), Qt::Key_F11);
            // Showing the description does not end the dialog; it has to be closed here for
            // ShowEditHistList to return.
            dialog->reject();
        });
        QStringList history = {"x"};
        ShowEditHistList(std::nullopt, "", "Recent servers", history);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("Recent servers"));
    }
};

SORVANE_TEST_MAIN(TestEditHistListDlg)
#include "tst_EditHistListDlg.moc"
