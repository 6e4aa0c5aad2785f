/*
 * Checks how a command line turns into shortcut options and back, and how the dialog shows and
 * edits those options. The pure functions are tested first: a line is read against a list of group
 * names into TShortcutOptions, and the line rebuilt from them is compared as text. The dialog
 * tests then fill the real widgets from such a line, either without showing the dialog or inside
 * its modal loop, where a callback registered beforehand plays the user. Message boxes are caught
 * by a recording service that has to exist before the dialog runs.
 */
#include "common/BuConsts.h"
#include "platform/Process.h"
#include "schedule/ShortcutDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The order matters to the tests below: the names become rows 0 to 2 of the list, so "-xx" means
// the second and third are selected, and item(1) is "Music and Photos".
const QString Groups = QStringLiteral("Daily,\"Music and Photos\",Weekly");

// Groups and ShowLock are filled in before the line is read, because the reading depends on both:
// a word counts as a group only if the list has it, and a lock option survives only when the lock
// box is offered.
TShortcutOptions Read(const QString& Line, bool ShowLock)
{
    TShortcutOptions O;
    O.Groups = ShortcutGroupList(Groups);
    O.ShowLock = ShowLock;
    SetShortcutOptions(Line, O);
    return O;
}

}  // namespace

// Qt Test pairs a slot with the slot of the same name plus "_data" and runs it once per row, so
// the two must be renamed together.
class TestShortcutDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupList()
    {
        QCOMPARE(ShortcutGroupList(Groups), QStringList({"Daily", "Music and Photos", "Weekly"}));
        QVERIFY(ShortcutGroupList(QString()).isEmpty());
    }

    // The expected line is in a fixed form: groups first, then -force even where the input had
    // none, with slash options and short forms rewritten as dash options.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("showLock");
        QTest::addColumn<QString>("rebuilt");
        QTest::newRow("two groups, logoff, term, log")
            << "Daily \"Music and Photos\" -force -logmode:1 -end:logoff -term" << false
            << "Daily \"Music and Photos\" -force -logmode:1 -end:logoff -term";
        // Covers several rules at once: the group may follow an option, "/END:Logoff" matches
        // without regard to case, /t becomes -term and /log becomes -logmode:1.
        QTest::newRow("slash options of older lines")
            << "/force \"Music and Photos\" /END:Logoff /t /log" << false
            << "\"Music and Photos\" -force -logmode:1 -end:logoff -term";
        QTest::newRow("poweroff reads as shutdown")
            << "Daily /end:poweroff" << false << "Daily -force -end:shutdown";
        QTest::newRow("erractions kept")
            << "Daily /erractions:3" << false << "Daily -force -erractions:3";
        // A count of 0 is the same as not giving the option, so nothing is written for it.
        QTest::newRow("erractions 0 dropped") << "Daily /erractions:0" << false << "Daily -force";
        QTest::newRow("lockscreen without the box")
            << "Daily /lockscreen" << false << "Daily -force";
        QTest::newRow("lockscreen with the box")
            << "Daily /lockscreen" << true << "Daily -force -lockscreen";
        QTest::newRow("unknown group dropped") << "Gone Weekly" << false << "Weekly -force";
        QTest::newRow("group names ignore case") << "WEEKLY" << false << "Weekly -force";
        QTest::newRow("lockdown reads as shutdown")
            << "Daily /end:lockdown" << false << "Daily -force -end:shutdown";
        // One old value splits into two settings here: shutdown as the action and the lock tick.
        // In the row before, without the box, only the shutdown is left.
        QTest::newRow("lockdown with the lock box")
            << "Daily /end:lockdown" << true << "Daily -force -lockscreen -end:shutdown";
        QTest::newRow("later action wins")
            << "Daily /prompt /end:lockdown" << false << "Daily -force -end:shutdown";
        // A value that isn't recognised must leave the earlier choice alone; falling back to no
        // action would lose the -prompt.
        QTest::newRow("unknown end value keeps the action")
            << "Daily /prompt /end:sleep" << false << "Daily -force -prompt";
        QTest::newRow("empty end value matches nothing")
            << "Daily /end: -e:" << false << "Daily -force";
        QTest::newRow("standby keeps term")
            << "Daily /suspend:standby /term" << false << "Daily -force -suspend:standby -term";
        QTest::newRow("hibernate keeps term")
            << "Daily -term -suspend:hibernate" << false << "Daily -force -suspend:hibernate -term";
        // -term is dropped when the line is read with prompt as its action, matching the box that
        // is disabled for that choice.
        QTest::newRow("term without an action after prompt")
            << "Daily /prompt /term" << false << "Daily -force -prompt";
        // Options the dialog has no control for must survive an edit. The quotes enclose the whole
        // word because of the blank in it, while /f is absorbed into the -force that is written
        // anyway.
        QTest::newRow("unknown options kept with their quotes")
            << "Daily \"/user:Jo Doe\" -lang:de /f" << false
            << "Daily -force \"/user:Jo Doe\" -lang:de";
        // The first word starts with a slash but is neither kept as an unknown option nor taken
        // for the group at its end; the one Daily in the result comes from the second word.
        QTest::newRow("a path is no option") << "/home/u/Daily Daily" << false << "Daily -force";
        // A lone dash is kept as it stands, while a slash with an empty option name before the
        // colon disappears.
        QTest::newRow("empty option word") << "Daily - /:x" << false << "Daily -force -";
        QTest::newRow("hibernate")
            << "Daily -suspend:HIBERNATE" << false << "Daily -force -suspend:hibernate";
        QTest::newRow("restart") << "Daily -e:restart" << false << "Daily -force -end:restart";
        QTest::newRow("ini with blank")
            << "Daily \"-ini:/home/a b/cfg\"" << false << "Daily -force \"-ini:/home/a b/cfg\"";
        QTest::newRow("logmode 0") << "Daily -logmode:0" << false << "Daily -force";
        // An unreadable log mode turns into 1, unlike an explicit 0, which removes the option.
        QTest::newRow("logmode unreadable")
            << "Daily -logmode:x" << false << "Daily -force -logmode:1";
        // The later, unreadable value resets the count instead of leaving the 7 in force.
        QTest::newRow("erractions unreadable")
            << "Daily -erractions:7 -erractions:x" << false << "Daily -force";
        // Inside a quoted word a doubled quote stands for one quote, so the path read is /a "b",
        // and writing it must double the quotes again.
        QTest::newRow("ini with doubled quotes")
            << "Daily \"-ini:/a \"\"b\"\"\"" << false << "Daily -force \"-ini:/a \"\"b\"\"\"";
    }
    void roundTrip()
    {
        QFETCH(QString, line);
        QFETCH(bool, showLock);
        QFETCH(QString, rebuilt);
        QCOMPARE(ShortcutCommandLine(Read(line, showLock)), rebuilt);
    }

    void lineSplitsIntoArguments()
    {
        // the built line is what Runwarden's command line receives
        const QString Line = ShortcutCommandLine(
            Read(QStringLiteral("Daily \"Music and Photos\" \"-ini:/home/a b/cfg\""), false));
        // The quotes are gone after splitting, and the blanks inside the group and the path have
        // not produced extra arguments. -force comes before -ini because the line is rebuilt in
        // its fixed order.
        QCOMPARE(platform::splitCommandLine(Line),
            QStringList({"Daily", "Music and Photos", "-force", "-ini:/home/a b/cfg"}));
    }

    // A quote within a group name passes through three steps that each have to treat doubling
    // alike: the stored group list, the command line, and the split into arguments.
    void groupWithQuoteSplitsBack()
    {
        TShortcutOptions O;
        O.Groups = ShortcutGroupList(QStringLiteral("\"Say \"\"Hi\"\"\",Plain"));
        QCOMPARE(O.Groups, QStringList({"Say \"Hi\"", "Plain"}));
        SetShortcutOptions(QStringLiteral("\"Say \"\"Hi\"\"\" Plain"), O);
        // Selected runs parallel to Groups by index, so two names give two flags.
        QCOMPARE(O.Selected, QList<bool>({true, true}));
        const QString Line = ShortcutCommandLine(O);
        QCOMPARE(platform::splitCommandLine(Line), QStringList({"Say \"Hi\"", "Plain", "-force"}));
    }

    void termOnlyAfterPrompt_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("enabled");
        // Actions 0 and 1 leave the terminate box disabled, and 2 to 6 enable it. A new or
        // reordered action has to keep the ones without it at the front.
        for (int i = 0; i < 7; ++i)
            QTest::addRow("%d", i) << i << (i > 1);
    }
    void termOnlyAfterPrompt()
    {
        QFETCH(int, action);
        QFETCH(bool, enabled);
        QCOMPARE(ShortcutTermEnabled(action), enabled);
    }

    // The expected result is stored as int, which QCOMPARE can print and a column can hold without
    // registering the enum as a metatype.
    void closeCheck_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("nameVisible");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("check");
        QTest::newRow("ok") << "Daily" << true << "Task" << int(TShortcutCheck::Ok);
        // Both the group and the name are missing, so this row fixes the order of the checks: the
        // group is reported first.
        QTest::newRow("no group first") << "" << true << "" << int(TShortcutCheck::NoGroup);
        QTest::newRow("no name") << "Daily" << true << "" << int(TShortcutCheck::NoName);
        // An empty name is accepted when the name field is hidden, since the user would have no
        // way to fill it.
        QTest::newRow("hidden name") << "Daily" << false << "" << int(TShortcutCheck::Ok);
        QTest::newRow("invalid name")
            << "Daily" << true << "a:b" << int(TShortcutCheck::InvalidName);
        QTest::newRow("control character")
            << "Daily" << true << "a\tb" << int(TShortcutCheck::InvalidName);
        // The escape has to end the literal, because \x takes in as many hex digits as follow it.
        QTest::newRow("delete character")
            << "Daily" << true << "a\x7f" << int(TShortcutCheck::InvalidName);
        // One or two dots alone are directory entries, not usable file names; dots inside a longer
        // name stay allowed.
        QTest::newRow("dot") << "Daily" << true << "." << int(TShortcutCheck::InvalidName);
        QTest::newRow("dot dot") << "Daily" << true << ".." << int(TShortcutCheck::InvalidName);
        QTest::newRow("dots inside") << "Daily" << true << "a..b" << int(TShortcutCheck::Ok);
    }
    void closeCheck()
    {
        QFETCH(QString, line);
        QFETCH(bool, nameVisible);
        QFETCH(QString, name);
        QFETCH(int, check);
        QCOMPARE(int(CheckShortcutDialog(Read(line, false), nameVisible, name)), check);
    }

    void invalidNameMessage()
    {
        QCOMPARE(ShortcutCheckMessage(TShortcutCheck::InvalidName, QStringLiteral("a:b")),
            QStringLiteral("\"a:b\" contains invalid characters (* ? < > : \" / \\ |)!"));
    }

    void dialogShowsLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("showLock");
        QTest::addColumn<QString>("selected");  // one letter per group: x selected
        QTest::addColumn<QString>("action");  // the radio that is checked
        QTest::addColumn<bool>("termEnabled");
        QTest::addColumn<bool>("term");
        QTest::addColumn<bool>("writeLog");
        QTest::addColumn<bool>("lock");  // the lock box is ticked
        QTest::addColumn<QString>("iniPath");  // empty: the settings folder
        // A single -end:lockdown sets two widgets, the shutdown radio and the lock box. The
        // terminate box is enabled by the action but stays unticked, as the line has no -term.
        QTest::newRow("shutdown after locking, with the lock box")
            << "Daily -logmode:1 -end:lockdown" << true << "x--"
            << "rbShutdown" << true << false << true << true << "";
        QTest::newRow("lock box not offered") << "Daily -lockscreen" << false << "x--"
                                              << "rbNone" << false << false << false << false << "";
        // -term is in the line, yet the box is expected both disabled and unticked, because prompt
        // does not allow it.
        QTest::newRow("term needs an action after prompt")
            << "Weekly \"-ini:/srv/a b\" -prompt -term" << false << "--x"
            << "rbPrompt" << false << false << false << false << "/srv/a b";
        QTest::newRow("two groups, restart and term")
            << "\"Music and Photos\" weekly -e:restart -term" << false << "-xx"
            << "rbRestart" << true << true << false << false << "";
    }
    void dialogShowsLine()
    {
        using sorvane::test::Control;
        QFETCH(QString, line);
        QFETCH(bool, showLock);
        QFETCH(QString, selected);
        QFETCH(QString, action);
        QFETCH(bool, termEnabled);
        QFETCH(bool, term);
        QFETCH(bool, writeLog);
        QFETCH(bool, lock);
        QFETCH(QString, iniPath);
        TShortcutDialog D;
        // Prepare fills the widgets without entering a modal loop, so they can be inspected
        // directly. The empty last argument leaves the button with its default caption, checked
        // below as "OK".
        D.Prepare(QStringLiteral("Title"), QStringLiteral("Name of shortcut:"), showLock, Groups,
            QStringLiteral("Job"), line, QString());
        QCOMPARE(D.windowTitle(), QStringLiteral("Title"));
        QCOMPARE(Control<QLabel>(D, "laName").text(), QStringLiteral("Name of shortcut:"));
        QCOMPARE(Control<QLineEdit>(D, "edName").text(), QStringLiteral("Job"));
        QCOMPARE(Control<QPushButton>(D, "OKBtn").text(), QStringLiteral("OK"));
        const auto& List = Control<QListWidget>(D, "lbConfigs");
        // Comparing the counts first keeps selected[i] in range in the loop, as QCOMPARE leaves
        // the function when it fails.
        QCOMPARE(List.count(), selected.size());
        for (int i = 0; i < List.count(); ++i)
            QCOMPARE(List.item(i)->isSelected(), selected[i] == u'x');
        QVERIFY(Control<QRadioButton>(D, qPrintable(action)).isChecked());
        QCOMPARE(Control<QCheckBox>(D, "cbTerm").isEnabled(), termEnabled);
        QCOMPARE(Control<QCheckBox>(D, "cbTerm").isChecked(), term);
        QCOMPARE(Control<QCheckBox>(D, "cbWritelog").isChecked(), writeLog);
        // isHidden is used because the dialog is not on screen: isVisible would be false for its
        // children whether or not the box is offered.
        QCOMPARE(Control<QCheckBox>(D, "cbLockScreen").isHidden(), !showLock);
        QCOMPARE(Control<QCheckBox>(D, "cbLockScreen").isChecked(), lock);
        QCOMPARE(Control<QLabel>(D, "lbIniPath").toolTip(),
            iniPath.isEmpty() ? SettingsFolder : iniPath);
        // what is shown is what goes back
        QCOMPARE(ShortcutCommandLine(D.Options()), ShortcutCommandLine(Read(line, showLock)));
    }

    void dialogEditsLine()
    {
        sorvane::test::RecordingMessageService Messages;
        TShortcutDialog Dialog;
        QString Name = QStringLiteral("Starter-1");
        QString Line = QStringLiteral("Daily -logmode:1 -end:shutdown -term -erractions:5");
        // The callback must be registered before Execute, which does not return until the dialog
        // closes. Its steps run in the order a user would take, with the OK click last because
        // that ends the dialog.
        sorvane::test::whenModalOpens<TShortcutDialog>([](TShortcutDialog* D) {
            using sorvane::test::Control;
            auto& Term = Control<QCheckBox>(*D, "cbTerm");
            QCOMPARE(Control<QPushButton>(*D, "OKBtn").text(), QStringLiteral("Next"));
            QVERIFY(Control<QCheckBox>(*D, "cbLockScreen").isHidden());
            QVERIFY(Term.isEnabled() && Term.isChecked());
            // Prompt: the terminate box goes off and is disabled
            Control<QRadioButton>(*D, "rbPrompt").click();
            QVERIFY(!Term.isEnabled() && !Term.isChecked());
            // Standby: the box comes back, and a tick is written
            Control<QRadioButton>(*D, "rbStandby").click();
            QVERIFY(Term.isEnabled());
            Term.click();
            // Adds the second group to Daily, which the line had already selected, so both have to
            // appear in the result.
            Control<QListWidget>(*D, "lbConfigs").item(1)->setSelected(true);
            Control<QLineEdit>(*D, "edName").setText(QStringLiteral("Renamed"));
            Control<QPushButton>(*D, "OKBtn").click();
        });
        // Name and Line go in as the starting values and come back edited when Execute returns
        // true.
        QVERIFY(Dialog.Execute(QStringLiteral("Edit Windows Scheduled Task"),
            QStringLiteral("Name of task:"), false, Groups, Name, Line, QStringLiteral("Next")));
        QCOMPARE(Name, QStringLiteral("Renamed"));
        // Only the edited parts differ: -end:shutdown gave way to -suspend:standby, and the second
        // group was added. -logmode:1 and -erractions:5 pass through, and -force is written
        // although the old line lacked it.
        QCOMPARE(Line,
            QStringLiteral("Daily \"Music and Photos\" -force -logmode:1 -suspend:standby -term "
                           "-erractions:5"));
        QVERIFY(Messages.messages.isEmpty());
    }

    void dialogRefusesWithoutGroup()
    {
        sorvane::test::RecordingMessageService Messages;
        TShortcutDialog Dialog;
        QString Name = QStringLiteral("x");
        // The empty line selects no group, which is what makes the OK click fail.
        QString Line;
        sorvane::test::whenModalOpens<TShortcutDialog>([](TShortcutDialog* D) {
            sorvane::test::Control<QPushButton>(*D, "OKBtn").click();
            QVERIFY(D->isVisible());  // stays open
            // The refused OK leaves the modal loop running, so the dialog must be rejected here
            // for Execute to return false.
            D->reject();
        });
        QVERIFY(!Dialog.Execute(QStringLiteral("Create Desktop shortcut"),
            QStringLiteral("Name of shortcut:"), true, Groups, Name, Line, QString()));
        // The count is checked before the first entry is read, and it also shows that the refusal
        // is reported just once.
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(
            Messages.messages[0].text, QStringLiteral("Please select at least one backup group!"));
        QCOMPARE(Name, QStringLiteral("x"));
    }
};

SORVANE_TEST_MAIN(TestShortcutDlg)
#include "tst_ShortcutDlg.moc"
