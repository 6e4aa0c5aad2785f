/*
 * Exercises the model behind an editable list: the entries in order, the selected indices, and one
 * current index, which is -1 when there is none. The table-driven tests fill a fresh model, run
 * one operation and compare texts, selection and current index. Texts are set first, because
 * selection and current index refer to them. Further tests cover the functions that turn the
 * model's state into a dialog result or decide whether an edit is allowed, and the shared
 * ownership of objects attached to entries.
 */
#include "dialogs/ListEditModel.h"
#include "tests/support/TestEnv.h"

#include <QtTest>

#include <memory>

namespace {

// Index and letter correspond, 0 for "a" up to 4 for "e", so the expected values in the tables can
// be read off directly.
const QStringList Five = {"a", "b", "c", "d", "e"};

// Names the model method a row calls, so that one table can cover all four kinds of move.
enum Move { Up, Down, BlockUp, BlockDown };

}  // namespace

// The enum travels through the test table as a metatype, for addColumn as well as QFETCH. The
// macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Move)

class TestListEditModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // In a block move each selected entry goes one place, unless it is at the edge or stopped by a
    // selected entry that could not move. Afterwards the topmost selected entry is current when
    // moving up, the lowest when moving down. The return value tells whether the order changed.
    void moves_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<Move>("move");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<int>>("selectedAfter");
        QTest::addColumn<int>("currentAfter");
        QTest::addColumn<bool>("moved");

        const QStringList abc = {"a", "b", "c"};
        // Entry 0 is at the top and stays. Entry 2 changes places with "b", which gives a, c, b
        // and the selection 0, 1.
        QTest::newRow("block up {0,2}: 0 stays, 2 to 1")
            << abc << QList<int> {0, 2} << 2 << BlockUp << QStringList {"a", "c", "b"}
            << QList<int> {0, 1} << 0 << true;
        // This starts from the result of the row above: a further move finds the selection packed
        // at the top and changes nothing.
        QTest::newRow("block up {0,1}: packed at the top, unchanged")
            << QStringList {"a", "c", "b"} << QList<int> {0, 1} << 0 << BlockUp
            << QStringList {"a", "c", "b"} << QList<int> {0, 1} << 0 << false;
        QTest::newRow("block up {1,2}: moves as a block")
            << abc << QList<int> {1, 2} << 1 << BlockUp << QStringList {"b", "c", "a"}
            << QList<int> {0, 1} << 0 << true;
        // Each selected entry passes its own unselected neighbour: "c" goes above "b" and "e"
        // above "d", so the gap between them remains.
        QTest::newRow("block up {2,4} of five")
            << Five << QList<int> {2, 4} << 4 << BlockUp << QStringList {"a", "c", "b", "e", "d"}
            << QList<int> {1, 3} << 1 << true;
        // The mirror image of block up: "c" holds the bottom place, and "a" moves down past "b".
        QTest::newRow("block down {0,2}: 2 stays, 0 to 1")
            << abc << QList<int> {0, 2} << 0 << BlockDown << QStringList {"b", "a", "c"}
            << QList<int> {1, 2} << 2 << true;
        // The order stays and the result is false, yet the current index still goes from 1 to 2,
        // the lowest selected entry.
        QTest::newRow("block down {1,2}: packed at the bottom, unchanged")
            << abc << QList<int> {1, 2} << 1 << BlockDown << abc << QList<int> {1, 2} << 2 << false;
        QTest::newRow("block down {0,1}: the lowest on screen becomes current")
            << abc << QList<int> {0, 1} << 0 << BlockDown << QStringList {"c", "a", "b"}
            << QList<int> {1, 2} << 2 << true;
        QTest::newRow("block up, nothing selected")
            << abc << QList<int> {} << -1 << BlockUp << abc << QList<int> {} << -1 << false;
        // A single move acts on the current entry, and the selection goes along with it.
        QTest::newRow("single up") << abc << QList<int> {1} << 1 << Up
                                   << QStringList {"b", "a", "c"} << QList<int> {0} << 0 << true;
        QTest::newRow("single up of the first: nothing")
            << abc << QList<int> {0} << 0 << Up << abc << QList<int> {0} << 0 << false;
        QTest::newRow("single down") << abc << QList<int> {1} << 1 << Down
                                     << QStringList {"a", "c", "b"} << QList<int> {2} << 2 << true;
        QTest::newRow("single down of the last: nothing")
            << abc << QList<int> {2} << 2 << Down << abc << QList<int> {2} << 2 << false;
        // With the current index at -1 there is nothing to move; the call must return false and
        // leave the list as it is.
        QTest::newRow("single up without a current entry: nothing")
            << abc << QList<int> {} << -1 << Up << abc << QList<int> {} << -1 << false;
    }
    void moves()
    {
        QFETCH(QStringList, entries);
        QFETCH(QList<int>, selected);
        QFETCH(int, current);
        QFETCH(Move, move);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, selectedAfter);
        QFETCH(int, currentAfter);
        QFETCH(bool, moved);

        TListEditModel model;
        model.SetTexts(entries);
        model.SetSelected(selected);
        model.SetCurrent(current);
        bool result = false;
        switch (move) {
        case Up:
            result = model.MoveCurrentUp();
            break;
        case Down:
            result = model.MoveCurrentDown();
            break;
        case BlockUp:
            result = model.MoveSelectedUp();
            break;
        case BlockDown:
            result = model.MoveSelectedDown();
            break;
        }
        QCOMPARE(result, moved);
        QCOMPARE(model.Texts(), order);
        QCOMPARE(model.Selected(), selectedAfter);
        QCOMPARE(model.Current(), currentAfter);
    }

    // The entry that slides into the freed place becomes current, or the new last one if there is
    // none. Removing index 1 of three leaves 1 current, now "c"; removing index 2 falls back to 1.
    // An index outside the list changes nothing.
    void remove_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("current");
        QTest::newRow("middle: the next one becomes current")
            << QStringList {"a", "b", "c"} << 1 << QStringList {"a", "c"} << 1;
        QTest::newRow("last: the new last becomes current")
            << QStringList {"a", "b", "c"} << 2 << QStringList {"a", "b"} << 1;
        QTest::newRow("the only one: empty, none current")
            << QStringList {"a"} << 0 << QStringList {} << -1;
        QTest::newRow("outside: nothing") << QStringList {"a"} << 3 << QStringList {"a"} << -1;
    }
    void remove()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, index);
        QFETCH(QStringList, after);
        QFETCH(int, current);
        TListEditModel model;
        model.SetTexts(entries);
        model.Remove(index);
        QCOMPARE(model.Texts(), after);
        QCOMPARE(model.Current(), current);
        // After a removal the selection is just the current entry, or empty when none is current.
        QCOMPARE(model.Selected(), current >= 0 ? QList<int> {current} : QList<int> {});
    }

    // The current index must allow for removed entries in front of it. With 1 and 3 removed and 3
    // current, one entry before it is gone, so the result is 2, which is "e". With 3 and 4
    // removed, the place behind "c" no longer exists and the last index, 2, is taken.
    void removeSelected_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("currentAfter");
        QTest::newRow("b and d, current d: the entry at d's place")
            << QList<int> {1, 3} << 3 << QStringList {"a", "c", "e"} << QStringList {"b", "d"} << 2;
        QTest::newRow("the last two: the new last")
            << QList<int> {3, 4} << 4 << QStringList {"a", "b", "c"} << QStringList {"d", "e"} << 2;
        QTest::newRow("all: none current")
            << QList<int> {0, 1, 2, 3, 4} << 0 << QStringList {} << Five << -1;
        // Without a selection the current entry is not removed in its place; it stays current.
        QTest::newRow("nothing selected: nothing")
            << QList<int> {} << 1 << Five << QStringList {} << 1;
    }
    void removeSelected()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, current);
        QFETCH(QStringList, after);
        QFETCH(QStringList, removed);
        QFETCH(int, currentAfter);
        TListEditModel model;
        model.SetTexts(Five);
        model.SetSelected(selected);
        model.SetCurrent(current);
        // The call changes the model and hands back the removed entries in list order, so it has
        // to come before the checks of the remaining state.
        QCOMPARE(TextsOfEntries(model.RemoveSelected()), removed);
        QCOMPARE(model.Texts(), after);
        QCOMPARE(model.Current(), currentAfter);
    }

    // Add appends and makes the new entry current. Replace reports an index outside the list by
    // returning false and leaves the texts alone.
    void addClearReset()
    {
        TListEditModel model;
        model.SetTexts({"a"});
        model.Add(QStringLiteral("new"));
        QCOMPARE(model.Texts(), (QStringList {"a", "new"}));
        QCOMPARE(model.Current(), 1);
        QVERIFY(model.Replace(0, QStringLiteral("A")));
        QVERIFY(!model.Replace(5, QStringLiteral("x")));
        QCOMPARE(model.Texts(), (QStringList {"A", "new"}));
        model.Clear();
        QCOMPARE(model.Count(), 0);
        QCOMPARE(model.Current(), -1);
        // Reset splits the string at commas and blanks, except inside quotes. The comma followed
        // by a blank and the double blank produce no empty entries, the quotes are dropped, and "a
        // b" stays one entry. None is current afterwards.
        model.Reset(QStringLiteral("\"*.zip\", *.7z  \"a b\""));
        QCOMPARE(model.Texts(), (QStringList {"*.zip", "*.7z", "a b"}));
        QCOMPARE(model.Current(), -1);
    }

    // Without editing, the result is the place where the remembered text "b" is now, or -1 if it
    // is gone. With editing, the model's current index counts instead. Both rows that remove "a"
    // expect 0, the first because "b" moved there, the other because 0 became current.
    void resultIndex_data()
    {
        QTest::addColumn<QList<int>>("remove");  // removed one by one, by the index at the time
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("expected");
        QTest::newRow("b removed: -1") << QList<int> {1} << false << -1;
        QTest::newRow("a removed: b is at 0") << QList<int> {0} << false << 0;
        QTest::newRow("c removed: b stays at 1") << QList<int> {2} << false << 1;
        QTest::newRow("with editing: the current index") << QList<int> {0} << true << 0;
        // Each removal shifts the rest down, so index 0 three times empties the list.
        QTest::newRow("all removed, with editing: none") << QList<int> {0, 0, 0} << true << -1;
    }
    void resultIndex()
    {
        QFETCH(QList<int>, remove);
        QFETCH(bool, edit);
        QFETCH(int, expected);
        TListEditModel model;
        model.SetTexts({"a", "b", "c"});
        // The text has to be taken before the removals, since index 1 may mean another entry
        // afterwards.
        const std::optional<QString> remembered = model.Text(1);  // AIndex 1 at the start
        for (int index : remove)
            model.Remove(index);
        QCOMPARE(HistResultIndex(model, edit, remembered, 1), expected);
    }

    // With no remembered text to look for, the index passed in comes back as it is; 7 is not
    // checked against the two entries.
    void resultIndexWithoutRemembered()
    {
        TListEditModel model;
        model.SetTexts({"a", "b"});
        QCOMPARE(HistResultIndex(model, false, std::nullopt, 7), 7);
    }

    // In multi mode the selected texts are joined with "|" in list order, whatever the order of
    // the selection: 4, 0, 2 gives a|c|e. It needs a current entry as well as a selection; if
    // either is missing the result is empty. In single mode only the current entry counts.
    void resultText_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three of five in list order")
            << QList<int> {4, 0, 2} << 4 << true << "a|c|e";
        QTest::newRow("no current entry: empty") << QList<int> {0, 2} << -1 << true << "";
        QTest::newRow("single: the current entry") << QList<int> {1} << 1 << false << "b";
        QTest::newRow("single, none current: empty") << QList<int> {} << -1 << false << "";
        QTest::newRow("multi, current but none selected: empty")
            << QList<int> {} << 3 << true << "";
    }
    void resultText()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, current);
        QFETCH(bool, multi);
        QFETCH(QString, expected);
        TListEditModel model;
        model.SetTexts(Five);
        model.SetSelected(selected);
        model.SetCurrent(current);
        QCOMPARE(model.ResultText(multi), expected);
    }

    // ResultText joins entries with "|", so an entry containing that character could not be told
    // from two entries and is refused.
    void multiEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain") << "abc" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("separator") << "a|b" << false;
    }
    void multiEntry()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowed);
        QCOMPARE(MultiEntryAllowed(text), allowed);
    }

    // Letter case is converted only in a model that ignores case. In a case-sensitive path list a
    // changed letter would name a different file, so both conversions leave it alone. The "ä"
    // shows that letters beyond ASCII are converted too.
    void convert_data()
    {
        QTest::addColumn<bool>("paths");
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("lower") << false << int(tcLower) << QStringList {"abc", "/home/ä"};
        QTest::newRow("upper") << false << int(tcUpper) << QStringList {"ABC", "/HOME/Ä"};
        QTest::newRow("none") << false << int(tcNone) << QStringList {"ABC", "/Home/Ä"};
        QTest::newRow("a path list keeps its case")
            << true << int(tcLower) << QStringList {"ABC", "/Home/Ä"};
        QTest::newRow("a path list keeps its case, upper")
            << true << int(tcUpper) << QStringList {"ABC", "/Home/Ä"};
    }
    void convert()
    {
        QFETCH(bool, paths);
        QFETCH(int, change);
        QFETCH(QStringList, expected);
        // The model has no separate path flag here; its case sensitivity alone marks it as a path
        // list.
        TListEditModel model(paths ? Qt::CaseSensitive : Qt::CaseInsensitive);
        model.SetTexts({"ABC", "/Home/Ä"});
        model.Convert(TTextChange(change));
        QCOMPARE(model.Texts(), expected);
    }

    // An edit of entry 0 is allowed when the new text is found nowhere or at 0 itself. "BEE"
    // matches index 1 and is refused; "ALPHA" matches the edited entry, so its letter case may be
    // changed. With paths "BEE" is not found at all and is allowed.
    void compare_data()
    {
        QTest::addColumn<bool>("paths");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("editAllowedAt0");
        QTest::newRow("other letter case of another entry: found, refused")
            << false << "BEE" << 1 << false;
        QTest::newRow("own text in other case: allowed") << false << "ALPHA" << 0 << true;
        QTest::newRow("new text: allowed") << false << "gamma" << -1 << true;
        QTest::newRow("paths: other case is another entry") << true << "BEE" << -1 << true;
        QTest::newRow("paths: the same text is found") << true << "bee" << 1 << false;
    }
    void compare()
    {
        QFETCH(bool, paths);
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(bool, editAllowedAt0);
        TListEditModel model(paths ? Qt::CaseSensitive : Qt::CaseInsensitive);
        model.SetTexts({"alpha", "bee"});
        QCOMPARE(model.IndexOf(text), index);
        QCOMPARE(HistEditAllowed(model, 0, text), editAllowedAt0);
    }

    // The objects go with their entries; a removed one lives as long as someone holds it.
    void objectsGoWithTheirEntries()
    {
        auto a = std::make_shared<int>(1);
        // A weak pointer watches the object without keeping it alive, so expired() shows when the
        // last holder lets go.
        std::weak_ptr<int> b;
        TListEntries list;
        {
            // The local pointer ends with this block, which leaves the list as the only holder of
            // the object.
            auto strongB = std::make_shared<int>(2);
            b = strongB;
            list = {{"a", a}, {"b", strongB}, {"c", nullptr}};
        }
        TListEditModel model;
        model.SetEntries(list);
        model.SetSelected({1});
        model.SetCurrent(1);
        TListEntries removed = model.RemoveSelected();
        // Removing "b" leaves a, c with "c" current at index 1, so the move succeeds and gives c,
        // a.
        QVERIFY(model.MoveCurrentUp());
        QCOMPARE(model.Entries().first().Text, QStringLiteral("c"));
        // "a" has moved to the end, and its object must have moved with it.
        QCOMPARE(model.Entries().last().Object, std::shared_ptr<void>(a));
        removed.clear();
        QVERIFY(!b.expired());  // the caller's list still holds it
        // This assignment drops the old list, which was the last holder. If the model still kept
        // the object of the removed entry, the pointer would not expire here.
        list = model.Entries();
        QVERIFY(b.expired());
    }
};

SORVANE_TEST_MAIN(TestListEditModel)
#include "tst_ListEditModel.moc"
