/*
 * Checks how a list of profiles becomes one chosen name, through ProfileItemIndex, ProfileOfItem,
 * TSelectProfileDialog and ChooseProfile. The tests fill a TProfileList by hand, and most pass a
 * name by reference and then check both the returned answer and what became of the name. Where a
 * modal dialog is expected, its answer is registered with whenModalOpens before ChooseProfile is
 * called, because that call returns only once the dialog has closed. Where a message is expected
 * instead, a RecordingMessageService collects it for comparison.
 */
#include "apps/nestkeep/SelectProfileDlg.h"
#include "common/MessageService.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace sorvane::test;

namespace {

// The other texts are derived from the name, so "Work" is added with "work.x" and "/tb/Work".
// Entries keep the order of names, which the row numbers in the tests rely on.
void fill(TProfileList& list, const QStringList& names)
{
    for (const QString& name : names)
        list.AddProfile(name, name.toLower() + QStringLiteral(".x"), QStringLiteral("/tb/") + name,
            true, false);
}

}  // namespace

class TestSelectProfileDlg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemRules_data();
    void itemRules();
    void dialogAnswers_data();
    void dialogAnswers();
    void emptyNameTakesDefaultEvenOnCancel();
    void chooseSingle();
    void chooseEmpty();
    void refusedShown();
};

void TestSelectProfileDlg::itemRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("listed") << "Work" << 1;
    QTest::newRow("other case") << "WORK" << 1;
    QTest::newRow("the default by its display name") << "Home" << 0;
    // An unknown name gives row 0, not -1.
    QTest::newRow("not listed: the first") << "gone" << 0;
}

void TestSelectProfileDlg::itemRules()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    TProfileList list;
    fill(list, {QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Old")});
    list.SetDefault(QStringLiteral("Home"));
    list.SetDefault(QStringLiteral("Home"));  // now shown as "Default user"
    QCOMPARE(list.Objects(0).ProfileName, QStringLiteral("Default user"));
    QCOMPARE(ProfileItemIndex(list, name), index);
    QCOMPARE(ProfileOfItem(list, 2), QStringLiteral("Old"));
    // Rows outside 0 to 2 fall back to the default entry, and the answer is its real name "Home",
    // not the "Default user" shown for it.
    QCOMPARE(ProfileOfItem(list, -1), QStringLiteral("Home"));
    QCOMPARE(ProfileOfItem(list, 7), QStringLiteral("Home"));
}

void TestSelectProfileDlg::dialogAnswers_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("pick");  // -1: leave the selection
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("expected");
    // The start name differs in case from the entry: "old" preselects row 2 and comes back in the
    // list's spelling, "Old".
    QTest::newRow("OK on the preselected") << "old" << -1 << false << true << true << "Old";
    QTest::newRow("another picked") << "Work" << 2 << false << true << true << "Old";
    // The handler looks at doubleClick before accept, so OK is not pressed in this case: the
    // signal alone has to close the dialog with row 0.
    QTest::newRow("double click") << "Work" << 0 << true << true << true << "Home";
    // Row 2 is selected before Cancel, yet the name has to stay "Work".
    QTest::newRow("cancel") << "Work" << 2 << false << false << false << "Work";
}

void TestSelectProfileDlg::dialogAnswers()
{
    QFETCH(QString, start);
    QFETCH(int, pick);
    QFETCH(bool, doubleClick);
    QFETCH(bool, accept);
    QFETCH(bool, result);
    QFETCH(QString, expected);
    TProfileList list;
    fill(list, {QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Old")});
    QString profile = start;
    // Runs while ChooseProfile is still waiting, so it must end by closing the dialog. A QCOMPARE
    // that fails in here leaves only the lambda, not the test function.
    whenModalOpens<TSelectProfileDialog>([=](TSelectProfileDialog* dialog) {
        auto* profiles = &Control<QListWidget>(*dialog, "lbProfiles");
        QCOMPARE(profiles->count(), 3);
        if (pick >= 0)
            profiles->setCurrentRow(pick);
        if (doubleClick)
            Q_EMIT profiles->itemDoubleClicked(profiles->currentItem());
        else if (accept)
            Control<QPushButton>(*dialog, "OKBtn").click();
        else
            Control<QPushButton>(*dialog, "CancelBtn").click();
    });
    QCOMPARE(ChooseProfile(list, profile, QPoint(10, 10)), result);
    QCOMPARE(profile, expected);
}

// Prepare itself writes the preselected name into an empty profile, so rejecting the dialog
// afterwards does not clear it again. SetDefault is not called here: "default-release" in row 1 is
// preferred to "alpha" in row 0.
void TestSelectProfileDlg::emptyNameTakesDefaultEvenOnCancel()
{
    TProfileList list;
    fill(list, {QStringLiteral("alpha"), QStringLiteral("default-release")});
    TSelectProfileDialog dialog;
    QString profile;
    dialog.Prepare(std::nullopt, list, profile);
    QCOMPARE(profile, QStringLiteral("default-release"));
    QCOMPARE(Control<QListWidget>(dialog, "lbProfiles").currentRow(), 1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Multiple profiles found"));
    dialog.reject();
    QCOMPARE(profile, QStringLiteral("default-release"));
}

// With one profile there is no dialog to answer, only an information message. The name still has
// to match, ignoring case: "ONLY" is accepted and rewritten as "Only", while "other" is turned
// down.
void TestSelectProfileDlg::chooseSingle()
{
    RecordingMessageService messages;
    TProfileList list;
    fill(list, {QStringLiteral("Only")});
    QString profile = QStringLiteral("ONLY");
    QVERIFY(ChooseProfile(list, profile, std::nullopt));
    QCOMPARE(profile, QStringLiteral("Only"));
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(
        messages.messages[0].text, QStringLiteral("Single Thunderbird profile \"Only\" found!"));
    QCOMPARE(messages.messages[0].type, mtInformation);
    // A named profile that is not listed is not taken.
    profile = QStringLiteral("other");
    QVERIFY(!ChooseProfile(list, profile, std::nullopt));
}

// An empty list gives false without a dialog, and the caller's name is left as it was.
void TestSelectProfileDlg::chooseEmpty()
{
    TProfileList list;
    QString profile = QStringLiteral("x");
    QVERIFY(!ChooseProfile(list, profile, std::nullopt));
    QCOMPARE(profile, QStringLiteral("x"));
}

void TestSelectProfileDlg::refusedShown()
{
    // A profile the client lists but that cannot be used is said, never chosen.
    const QStringList refused {QStringLiteral("Profile \"evil\" refused: outside")};
    TProfileList list;
    fill(list, {QStringLiteral("Home"), QStringLiteral("Work")});
    QString profile = QStringLiteral("Work");
    whenModalOpens<TSelectProfileDialog>([=](TSelectProfileDialog* dialog) {
        auto* profiles = &Control<QListWidget>(*dialog, "lbProfiles");
        QCOMPARE(profiles->count(), 3);
        QCOMPARE(profiles->item(2)->text(), refused.first());
        // Without any item flags the row is neither enabled nor selectable, so a user cannot pick
        // the refusal as a profile.
        QCOMPARE(profiles->item(2)->flags(), Qt::NoItemFlags);
        Control<QPushButton>(*dialog, "OKBtn").click();
    });
    QVERIFY(ChooseProfile(list, profile, std::nullopt, refused));
    QCOMPARE(profile, QStringLiteral("Work"));

    RecordingMessageService messages;
    TProfileList single;
    fill(single, {QStringLiteral("Only")});
    // An empty name accepts the single profile. As no list is shown in this case, the refusal has
    // to appear in the message, after a blank line.
    profile.clear();
    QVERIFY(ChooseProfile(single, profile, std::nullopt, refused));
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages[0].text,
        QStringLiteral("Single Thunderbird profile \"Only\" found!\r\n\r\n") + refused.first());
}

SORVANE_TEST_MAIN(TestSelectProfileDlg)
#include "tst_SelectProfileDlg.moc"
