/*
 * Checks the combo box with checkable items and the group box with a check box in its caption,
 * first through the text and mask functions, then through the widgets. An item is written
 * "long|short": the list and the hint show the long text, the closed field the short one. Tests
 * that click show a form and wait until it is exposed, because the click positions come from the
 * laid-out widgets. Signal spies tell a user's click from a change made by code.
 */
#include "dialogs/CheckBoxes.h"
#include "tests/support/TestEnv.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestCheckBoxes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void calcText_data();
    void calcText();
    void masks();
    void comboTexts();
    void selectedCoversItsRange();
    void equalSetFiresNothing();
    void popupStaysOpenOnClicks();
    void defaultComesBackAtCloseUp();
    void groupBoxDisablesChildren();
};

void TestCheckBoxes::split_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("longText");
    QTest::addColumn<QString>("shortText");

    QTest::newRow("both") << "Monday|Mo"
                          << "Monday"
                          << "Mo";
    // Without a bar the whole item serves as both texts.
    QTest::newRow("no bar") << "Monday"
                            << "Monday"
                            << "Monday";
    QTest::newRow("first bar splits") << "a|b|c"
                                      << "a"
                                      << "b|c";
    // A bar with nothing after it gives an empty short text; only a missing bar falls back to the
    // long one.
    QTest::newRow("empty short") << "Long|"
                                 << "Long"
                                 << "";
}

void TestCheckBoxes::split()
{
    QFETCH(QString, item);
    QFETCH(QString, longText);
    QFETCH(QString, shortText);
    QCOMPARE(CheckItemLongText(item), longText);
    QCOMPARE(CheckItemShortText(item), shortText);
}

// Each row holds the input (states, number checked before, default index, fixed caption), then the
// expected field text, hint and count, and last the states as the call leaves them.
void TestCheckBoxes::calcText_data()
{
    QTest::addColumn<QList<bool>>("states");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("defaultIndex");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<bool>>("after");

    const QList<bool> none {false, false, false};
    QTest::newRow("two checked") << QList<bool> {true, true, false} << 0 << -1 << ""
                                 << "Mo,Tu"
                                 << "Days: Monday,Tuesday" << 2 << QList<bool> {true, true, false};
    // The caption replaces only the field text; the hint still lists the checked items, and "Wed"
    // appears in it as it is, having no bar.
    QTest::newRow("caption wins") << QList<bool> {false, true, true} << 2 << -1 << "Fixed"
                                  << "Fixed"
                                  << "Days: Tuesday,Wed" << 2 << QList<bool> {false, true, true};
    // Nothing is checked now and nothing was before, so the default applies: item 2 is checked in
    // the states themselves, and texts and count already include it.
    QTest::newRow("default when none before")
        << none << 0 << 2 << ""
        << "Wed"
        << "Days: Wed" << 1 << QList<bool> {false, false, true};
    // A previous count of 1 means that the last check mark has just been removed. The default is
    // not forced back at that moment, so the field stays empty and the count 0.
    QTest::newRow("default waits while one was checked") << none << 1 << 2 << ""
                                                         << ""
                                                         << "Days: " << 0 << none;
    // Three items have the indexes 0 to 2, so a default of 3 matches none and changes nothing.
    QTest::newRow("default out of range") << none << 0 << 3 << ""
                                          << ""
                                          << "Days: " << 0 << none;
}

void TestCheckBoxes::calcText()
{
    QFETCH(QList<bool>, states);
    QFETCH(int, previous);
    QFETCH(int, defaultIndex);
    QFETCH(QString, caption);
    QFETCH(QString, field);
    QFETCH(QString, hint);
    QFETCH(int, count);
    QFETCH(QList<bool>, after);
    const QStringList items {"Monday|Mo", "Tuesday|Tu", "Wed"};
    // The call may change states in place when it applies the default, which is why they are
    // compared with the expected ones below.
    const TCheckText text = CalcCheckText(items, states, previous, defaultIndex, caption, "Days: ");
    QCOMPARE(text.FieldText, field);
    QCOMPARE(text.Hint, hint);
    QCOMPARE(text.CheckedCount, count);
    QCOMPARE(states, after);
}

void TestCheckBoxes::masks()
{
    QList<bool> states(40, false);
    // Forty items are more than a 32-bit mask can hold. Items 0 and 31 give 0x00000001 +
    // 0x80000000; items 32 and 39 are left out of the mask and appear only in the set.
    states[0] = states[31] = states[32] = states[39] = true;
    QCOMPARE(CheckedMask(states), quint32(0x80000001));
    const TSelected set = CheckedSet(states);
    QCOMPARE(set.count(), size_t(4));
    QVERIFY(set[32] && set[39] && !set[33]);
}

void TestCheckBoxes::comboTexts()
{
    TCheckComboBox combo;
    combo.SetHintPrefix("Days: ");
    combo.AddChecked("Monday|Mo", true);
    combo.AddChecked("Tuesday|Tu", true);
    combo.AddChecked("Wednesday|We", false);
    QCOMPARE(combo.FieldText(), QString("Mo,Tu"));
    QCOMPARE(combo.toolTip(), QString("Days: Monday,Tuesday"));
    QCOMPARE(combo.CheckedCount(), 2);
    QCOMPARE(combo.itemText(0), QString("Monday"));  // the list shows the long text
    QCOMPARE(combo.GetShortString(2), QString("We"));
    combo.SetCaption("Some days");
    QCOMPARE(combo.FieldText(), QString("Some days"));
    // The fixed caption has no part in the selection: with all items unchecked the mask is 0,
    // whatever the field shows.
    combo.CheckAll(false);
    QCOMPARE(combo.Selected(), quint32(0));
}

void TestCheckBoxes::selectedCoversItsRange()
{
    TCheckComboBox combo;
    for (int i = 0; i < 40; ++i)
        combo.AddChecked(QString::number(i), false);
    // The 32 bits reach items 0 to 31; the eight items after them stay unchecked.
    combo.SetSelected(0xFFFFFFFF);
    QCOMPARE(combo.CheckedCount(), 32);
    QVERIFY(!combo.IsChecked(32));
    TSelected set;
    set[35] = true;
    set[39] = true;
    set[200] = true;  // no such item
    // The set replaces the whole selection: items 0 to 31 lose their marks, 35 and 39 get theirs,
    // and bit 200 is dropped, which leaves a count of 2.
    combo.SetSelectedIndexes(set);
    QCOMPARE(combo.CheckedCount(), 2);
    QVERIFY(combo.IsChecked(39));
    // Both checked items lie above bit 31, so the mask reads 0 although the selection is not
    // empty.
    QCOMPARE(combo.Selected(), quint32(0));
    QCOMPARE(combo.SelectedIndexes().count(), size_t(2));
}

void TestCheckBoxes::equalSetFiresNothing()
{
    TCheckComboBox combo;
    combo.AddChecked("a", true);
    combo.AddChecked("b", false);
    // The spy is made after the items are in, so that filling the list is not counted.
    QSignalSpy changes(combo.model(), &QAbstractItemModel::dataChanged);
    combo.SetSelectedIndexes(combo.SelectedIndexes());
    QCOMPARE(changes.size(), 0);
}

void TestCheckBoxes::popupStaysOpenOnClicks()
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* combo = new TCheckComboBox;
    layout->addWidget(combo);
    for (const char* day : {"Monday|Mo", "Tuesday|Tu", "Wednesday|We"})
        combo->AddChecked(day, false);
    QSignalSpy clicks(combo, &TCheckComboBox::OnCheckClick);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QTRY_VERIFY(view->isVisible());
    // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the view.
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QVERIFY(combo->IsChecked(1));
    QVERIFY(view->isVisible());
    const QRect first = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    QVERIFY(combo->IsChecked(0));
    // The second click on this item removes its mark again; it is the third click in all, as
    // counted below.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QVERIFY(!combo->IsChecked(1));
    QVERIFY(view->isVisible());
    QCOMPARE(clicks.size(), 3);

    // Space acts on the current row, so row 2 is made current first.
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(combo->IsChecked(2));
    QVERIFY(view->isVisible());
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!view->isVisible());
    // "Tu" was checked and unchecked again; "We" came from the Space key.
    QCOMPARE(combo->FieldText(), QString("Mo,We"));
    // Check marks are separate from the combo box's own choice: no item has become the current
    // one.
    QCOMPARE(combo->currentIndex(), -1);
}

void TestCheckBoxes::defaultComesBackAtCloseUp()
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* combo = new TCheckComboBox;
    layout->addWidget(combo);
    combo->AddChecked("Monday|Mo", false);
    combo->AddChecked("Tuesday|Tu", false);
    combo->SetDefaultIndex(0);
    // With nothing checked, setting the default index checks that item at once.
    QVERIFY(combo->IsChecked(0));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QTRY_VERIFY(view->isVisible());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
        view->visualRect(view->model()->index(0, 0)).center());
    QVERIFY(!combo->IsChecked(0));  // stays unchecked while the list is open
    // Closing the list is the point at which an empty selection gets its default back.
    combo->hidePopup();
    QTRY_VERIFY(!view->isVisible());
    QVERIFY(combo->IsChecked(0));
    QCOMPARE(combo->FieldText(), QString("Mo"));
}

void TestCheckBoxes::groupBoxDisablesChildren()
{
    QWidget form;
    auto* outer = new QVBoxLayout(&form);
    auto* box = new TCheckGroupBox("Options", &form);
    outer->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    auto* edit = new QLineEdit;
    auto* check = new QCheckBox("inner");
    inner->addWidget(edit);
    inner->addWidget(check);
    QSignalSpy clicks(box, &TCheckGroupBox::OnCheckClick);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!box->Checked());
    QVERIFY(!edit->isEnabled());
    QVERIFY(!check->isEnabled());
    // The box itself has to stay enabled, otherwise its caption could not be clicked to switch the
    // children on again.
    QVERIFY(box->isEnabled());

    // A click on the caption's check box.
    QStyleOptionGroupBox opt;
    // The option is filled by hand because initStyleOption is protected in QGroupBox. The style
    // needs the sub-controls and the title to work out where the check box lies.
    opt.initFrom(box);
    opt.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    opt.features = QStyleOptionFrame::None;
    opt.text = box->title();
    opt.state |= QStyle::State_Off;
    const QRect checkRect =
        box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxCheckBox, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, checkRect.center());
    QVERIFY(box->Checked());
    QVERIFY(edit->isEnabled());
    QCOMPARE(clicks.size(), 1);
    box->SetChecked(false);
    QVERIFY(!edit->isEnabled());
    QCOMPARE(clicks.size(), 1);  // only the user's click reports
}

SORVANE_TEST_MAIN(TestCheckBoxes)
#include "tst_CheckBoxes.moc"
