/*
 * Checks the desktop shortcut dialog and the functions behind it. ReadDesktopIconOptions turns an
 * option line into TDesktopIconOptions and DesktopIconOptionLine writes it back in a fixed order,
 * which the table tests pin down as exact text. Other tests work the dialog itself, with answers
 * for modal windows armed before the call that opens them. The last test goes the whole way: it
 * confirms the dialog, writes a desktop entry from the result, has it validated by an outside tool
 * and reads it back.
 */
#include "common/WinShell.h"
#include "platform/Process.h"
#include "schedule/DesktopIconDlg.h"
#include "schedule/ErrorActionDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace sorvane::test;

// A slot ending in _data supplies the rows for the slot of the same name. Each dialog test creates
// its own TDesktopIconDialog, and FDir is the only member they could share.
class TestDesktopIconDlg : public QObject {
    Q_OBJECT

private:
    // Receives the .desktop files written by variants and deletes them when this object goes.
    QTemporaryDir FDir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(FDir.isValid()); }

    // Given option lines confirmed without changes.
    void optionLines_data()
    {
        // Every expected line contains /hide, even where Given does not name it, because reading
        // leaves that option on by default. Each option is written with a blank before it, so a
        // non-empty line begins with one.
        QTest::addColumn<QString>("Given");
        QTest::addColumn<QString>("Written");
        // The dialog's own options come first, so /hide moves ahead of /wait:5. The unknown ones
        // follow in the order in which they were given.
        QTest::newRow("unknown options kept in order")
            << " /prompt:silent /wait:5 /status:normal /hide /force"
            << " /prompt:silent /hide /wait:5 /status:normal /force";
        QTest::newRow("dashes come back as slashes") << "-prompt:wait -end:restart -x:1"
                                                     << " /prompt:wait /hide /end:restart /x:1";
        // The quotes enclose the whole argument, not just its value, and have to be written again
        // or the blank would split it in two.
        QTest::newRow("quoted value stays one argument")
            << "/prompt:error \"/ini:/home/u/My Settings/x.ini\""
            << " /prompt:error /hide \"/ini:/home/u/My Settings/x.ini\"";
        // A known option with an unknown value is dropped rather than kept as an unknown option.
        // The prompt stays at its default, delay, and the valid /suspend:hibernate still sets the
        // action.
        QTest::newRow("unknown values change nothing")
            << "/end:reboot /prompt:loud /suspend:hibernate"
            << " /prompt:delay /hide /suspend:hibernate";
        // The path begins with a slash like an option but must not be taken for one. It is dropped
        // along with the bare word.
        QTest::newRow("paths and words are no options") << "/home/u/job.buj job /prompt:quiet"
                                                        << " /prompt:quiet /hide";
        // Option names may be shortened, and they are written out in full. /end and /suspend set
        // the same single action, so only the later standby is left here.
        QTest::newRow("abbreviated words") << "/pr:wait /e:lockdown /su:standby"
                                           << " /prompt:wait /hide /suspend:standby";
        // Shows the defaults: prompt delay, hide on, no action and no error mask.
        QTest::newRow("empty") << ""
                               << " /prompt:delay /hide";
        // The dialog's own options are not doubled when a written line is edited again.
        QTest::newRow("own options read back")
            << " /prompt:quiet /parallel /noaction /end:hybrid /erractions:6"
            << " /prompt:quiet /parallel /hide /end:hybrid /erractions:6";
        // The mask "x" is not a number, so no /erractions is written. Without /parallel, /noaction
        // is kept.
        QTest::newRow("noaction read back") << "/noaction /suspend:standby /erractions:x"
                                            << " /prompt:delay /hide /noaction /suspend:standby";
    }
    void optionLines()
    {
        QFETCH(QString, Given);
        QFETCH(QString, Written);
        TDesktopIconOptions O;
        ReadDesktopIconOptions(Given, O);
        QCOMPARE(DesktopIconOptionLine(O), Written);
        // Read again, the line gives itself.
        TDesktopIconOptions Again;
        ReadDesktopIconOptions(Written, Again);
        QCOMPARE(DesktopIconOptionLine(Again), Written);
    }

    // Starts from the fields instead of a given line, which also reaches states that reading a
    // line does not produce here, such as Hide being off.
    void composedLines_data()
    {
        QTest::addColumn<int>("Status");
        QTest::addColumn<bool>("Hide");
        QTest::addColumn<bool>("Parallel");
        QTest::addColumn<bool>("Changeable");
        // Carried as an int, so the enum needs no registration as a Qt meta type. The test casts
        // it back.
        QTest::addColumn<int>("Action");
        QTest::addColumn<int>("ActErr");
        QTest::addColumn<QString>("Line");
        // Status selects the prompt word: 1 gives delay, and the rows below show quiet for 0,
        // silent for 4 and wait for 2. The mask is written as a plain number.
        QTest::newRow("lock and shutdown, mask 3")
            << 1 << true << false << true << int(daLockDown) << 3
            << " /prompt:delay /hide /end:lockdown /erractions:3";
        // daNone writes neither /end nor /suspend, and a mask of 0 writes no /erractions.
        // /noaction stands for ActionChangeable being false.
        QTest::newRow("no action change")
            << 0 << false << false << false << int(daNone) << 0 << " /prompt:quiet /noaction";
        QTest::newRow("parallel overrides noaction")
            << 4 << false << true << false << int(daHybrid) << 0
            << " /prompt:silent /parallel /end:hybrid";
        // The action decides the option name: standby goes under /suspend, whereas lockdown and
        // hybrid go under /end.
        QTest::newRow("sleep") << 2 << true << false << true << int(daStandby) << 0
                               << " /prompt:wait /hide /suspend:standby";
    }
    void composedLines()
    {
        QFETCH(int, Status);
        QFETCH(bool, Hide);
        QFETCH(bool, Parallel);
        QFETCH(bool, Changeable);
        QFETCH(int, Action);
        QFETCH(int, ActErr);
        QFETCH(QString, Line);
        TDesktopIconOptions O;
        O.Status = Status;
        O.Hide = Hide;
        O.Parallel = Parallel;
        O.ActionChangeable = Changeable;
        O.Action = TDesktopAction(Action);
        O.ActErr = ActErr;
        QCOMPARE(DesktopIconOptionLine(O), Line);
    }

    // A single task is displayed as it was given, and several are displayed as a count.
    void tasks()
    {
        QCOMPARE(TaskDisplayText(QStringLiteral("Daily")), QStringLiteral("Daily"));
        // One name with a blank but no quotes is two tasks.
        QCOMPARE(TaskDisplayText(QStringLiteral("My Task")), QStringLiteral("2 selected tasks"));
        // The quotes make this one task. They stay in the displayed text, while SplitTaskText
        // below removes them from the names.
        QCOMPARE(TaskDisplayText(QStringLiteral("\"My Task\"")), QStringLiteral("\"My Task\""));
        QCOMPARE(
            SplitTaskText(QStringLiteral("\"My Task\" other")), (QStringList {"My Task", "other"}));
    }

    void autoTasks_data()
    {
        QTest::addColumn<int>("Index");
        QTest::addColumn<int>("Nr");
        QTest::addColumn<QString>("Text");
        QTest::addColumn<bool>("ActionVisible");
        // Index is the position in the item list. The heading at 0 and "None" at 4 both mean no
        // automatic task, which gives -1 and leaves the job's own text in place.
        QTest::newRow("header") << 0 << -1 << "Job" << true;
        QTest::newRow("by request") << 1 << 0 << "Automatic backups: All \"By request\"" << false;
        // The number comes from the text before the colon, so "3: Weekly run" gives 3. In the next
        // row "x" is no number and the result is 1.
        QTest::newRow("numbered") << 2 << 3 << "Automatic backup 3: Weekly run" << false;
        QTest::newRow("no number") << 3 << 1 << "Automatic backup 1: x" << false;
        QTest::newRow("none") << 4 << -1 << "Job" << true;
    }
    void autoTasks()
    {
        QFETCH(int, Index);
        QFETCH(int, Nr);
        QFETCH(QString, Text);
        QFETCH(bool, ActionVisible);
        // Two tasks make five items: the heading, the "By request" entry, the two tasks and
        // "None".
        const QStringList Items = AutoTaskItems(QStringLiteral("\"3: Weekly run\",\"x: x\""));
        QCOMPARE(Items.size(), 5);
        QCOMPARE(Items[0], QStringLiteral("Automatic backups:"));
        QCOMPARE(Items[4], QStringLiteral("None"));
        const TAutoTaskChoice C =
            ChooseAutoTask(Items, Index, QStringLiteral("Job"), QStringLiteral("Desc"));
        QCOMPARE(C.AutoTaskNr, Nr);
        QCOMPARE(C.TaskText, Text);
        // The given description is kept only when no automatic task is chosen. Otherwise the task
        // text takes its place.
        QCOMPARE(C.Description, Nr < 0 ? QStringLiteral("Desc") : Text);
        QCOMPARE(C.ActionVisible, ActionVisible);
    }

    void shortcutNames_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<bool>("Ok");
        // CheckShortcutName returns an empty text for an accepted name. The name becomes a file
        // name, so a slash would divide the path and a leading dot would hide the file. A name of
        // blanks counts as empty.
        QTest::newRow("plain") << "Backup Daily" << true;
        QTest::newRow("quotes and percent") << "My \"Backup\" %date%" << true;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("leading dot") << ".hidden" << false;
        QTest::newRow("empty") << "  " << false;
    }
    void shortcutNames()
    {
        QFETCH(QString, Name);
        QFETCH(bool, Ok);
        QCOMPARE(CheckShortcutName(Name).isEmpty(), Ok);
    }

    // Follows the error mask from the button to the option line, then checks that a cancelled
    // Execute leaves all of its in-out arguments alone.
    void errorActionAndCancel()
    {
        TDesktopIconDialog Dialog;
        int Edited = 0;
        // Takes the place of the real error-action dialog. It gets the action's caption and the
        // mask by reference, and returning true accepts the new mask. Edited counts the calls.
        Dialog.EditErrorActions = [&](const std::optional<QPoint>&, const QString& Action,
                                      int& Mask) {
            ++Edited;
            if (Action != QLatin1String("Lock and shutdown"))
                return false;
            Mask = 3;
            return true;
        };
        Dialog.Prepare(QStringLiteral("Shortcut"), QStringLiteral("Job"), QString(),
            QStringLiteral("Backup"), QStringLiteral("Desc"), QString(), -1);
        QVERIFY(!Control<QPushButton>(Dialog, "bbErrorAction").isEnabled());
        // A direct call gets past the disabled button, so the method itself has to refuse while no
        // action is chosen.
        Dialog.bbErrorActionClick();
        QCOMPARE(Edited, 0);
        // The button ids in the group are the TDesktopAction values.
        Control<QButtonGroup>(Dialog, "gbActionButtons").button(daLockDown)->click();
        QVERIFY(Control<QPushButton>(Dialog, "bbErrorAction").isEnabled());
        QCOMPARE(Control<QPushButton>(Dialog, "bbErrorAction").toolTip(),
            QStringLiteral("Disable Lock and shutdown on errors"));
        Control<QPushButton>(Dialog, "bbErrorAction").click();
        QCOMPARE(Edited, 1);
        // The mask 3 set by the callback must reach the written line.
        QCOMPARE(DesktopIconOptionLine(Dialog.Current()),
            QStringLiteral(" /prompt:delay /hide /end:lockdown /erractions:3"));
        Control<QButtonGroup>(Dialog, "gbActionButtons").button(daNone)->click();
        QVERIFY(!Control<QPushButton>(Dialog, "bbErrorAction").isEnabled());
        // The option line ignores /noaction when /parallel is set, and the dialog matches this by
        // hiding the box.
        Control<QCheckBox>(Dialog, "cbParallel").setChecked(true);
        QVERIFY(!Control<QCheckBox>(Dialog, "cbAction").isVisibleTo(&Dialog));

        // Cancel changes nothing.
        QString Name = QStringLiteral("N"), Desc = QStringLiteral("D"),
                Opt = QStringLiteral("/prompt:wait");
        // None of the starting values equals what the dialog would write by itself, so a stray
        // write would show.
        int RunAs = 0, Auto = 7;
        // Changes the name before cancelling. Without that edit, an unchanged Name would not prove
        // that the input was discarded.
        whenModalOpens<TDesktopIconDialog>([](TDesktopIconDialog* D) {
            Control<QLineEdit>(*D, "edShortcut").setText(QStringLiteral("Changed"));
            Control<QPushButton>(*D, "CancelBtn").click();
        });
        QVERIFY(!Dialog.Execute(
            QStringLiteral("C"), QStringLiteral("Job"), QString(), Name, Desc, Opt, RunAs, Auto));
        QCOMPARE(Name, QStringLiteral("N"));
        QCOMPARE(Desc, QStringLiteral("D"));
        QCOMPARE(Opt, QStringLiteral("/prompt:wait"));
        QCOMPARE(RunAs, 0);
        QCOMPARE(Auto, 7);
    }

    // The real error-action dialog behind the button.
    void errorActionDialog()
    {
        TDesktopIconDialog Dialog;
        // The option line sets the action to shutdown and the mask to 2. EditErrorActions is left
        // unset, so the button opens the real dialog.
        Dialog.Prepare(QStringLiteral("C"), QStringLiteral("Job"), QString(), QStringLiteral("B"),
            QString(), QStringLiteral("/end:shutdown /erractions:2"), -1);
        bool Seen = false;
        whenModalOpens<TErrorActionDialog>([&](TErrorActionDialog* D) {
            Seen = Control<QCheckBox>(*D, "cbErr2").isChecked();  // the mask of the line is shown
            // The boxes are bits of the mask: cbErr2 is already ticked for 2, and adding 1 and 4
            // gives 7.
            Control<QCheckBox>(*D, "cbErr1").setChecked(true);
            Control<QCheckBox>(*D, "cbErr4").setChecked(true);
            Control<QPushButton>(*D, "OKBtn").click();
        });
        QCOMPARE(Dialog.ActErr, 2);
        Dialog.bbErrorActionClick();
        QVERIFY(Seen);
        QCOMPARE(Dialog.ActErr, 7);
        QVERIFY(DesktopIconOptionLine(Dialog.Current())
                    .endsWith(QLatin1String(" /end:shutdown /erractions:7")));
    }

    // The slash in "../x" makes the name invalid. accept() must report this once and keep the
    // dialog open, which can be seen only because it was shown before.
    void refusedName()
    {
        RecordingMessageService Messages;
        TDesktopIconDialog Dialog;
        Dialog.Prepare(QStringLiteral("C"), QStringLiteral("Job"), QString(),
            QStringLiteral("../x"), QString(), QString(), -1);
        Dialog.show();
        Dialog.accept();
        QVERIFY(Dialog.isVisible());
        QCOMPARE(Messages.messages.size(), 1);
    }

    // The four forms, confirmed, each giving a desktop entry that desktop-file-validate takes.
    void variants_data()
    {
        // Each variant calls one overload of ShowDesktopIconDialog. The other two columns tell
        // which optional controls that form may show; the run-as box appears only in the first.
        QTest::addColumn<int>("Variant");
        QTest::addColumn<bool>("RunAsShown");
        QTest::addColumn<bool>("AutoListShown");
        QTest::newRow("full, run-as 0") << 0 << true << true;
        QTest::newRow("without automatic tasks") << 1 << false << false;
        QTest::newRow("Boolean run-as") << 2 << false << true;
        QTest::newRow("Boolean run-as, without automatic tasks") << 3 << false << false;
    }
    void variants()
    {
        QFETCH(int, Variant);
        QFETCH(bool, RunAsShown);
        QFETCH(bool, AutoListShown);
        // A missing validator fails the test instead of skipping it, so the check cannot drop out
        // unnoticed.
        if (!hasTool(QStringLiteral("desktop-file-validate")))
            QFAIL("desktop-file-validate is needed (setup.sh installs desktop-file-utils)");
        // Quotes and percent signs need special treatment in a desktop entry, and the description
        // adds a character outside ASCII. The variant number gives each row a file of its own.
        QString Name = QStringLiteral("Backup \"Daily\" %date% ") + QString::number(Variant);
        QString Desc = QStringLiteral("Runs the \"daily\" job at 100% – %date%");
        QString Opt = QStringLiteral("/prompt:wait \"/ini:/home/u/My Settings/x.ini\"");
        // Tells hidden controls from a dialog that never opened. In variant 1 both other flags are
        // expected to be false and would pass either way.
        bool Seen = false;
        bool SeenRunAs = false, SeenAuto = false;
        whenModalOpens<TDesktopIconDialog>([&](TDesktopIconDialog* D) {
            Seen = true;
            SeenRunAs = Control<QCheckBox>(*D, "cbRunAs").isVisibleTo(D);
            SeenAuto = Control<QToolButton>(*D, "btAutoTask").isVisibleTo(D);
            if (SeenRunAs)
                Control<QCheckBox>(*D, "cbRunAs").setChecked(true);
            Control<QButtonGroup>(*D, "gbActionButtons").button(daShutdown)->click();
            Control<QPushButton>(*D, "OKBtn").click();
        });
        bool Ok = false;
        const QString AutoTasks = QStringLiteral("\"2: Weekly\"");
        if (Variant == 0) {
            // The type of RunAs picks the overload: int here, bool in variants 2 and 3. The ticked
            // box turns 0 into 1.
            int RunAs = 0, Auto = -1;
            Ok = ShowDesktopIconDialog(QStringLiteral("Shortcut"), QStringLiteral("Job"), AutoTasks,
                Name, Desc, Opt, RunAs, Auto);
            QCOMPARE(RunAs, 1);
        } else if (Variant == 1) {
            Ok = ShowDesktopIconDialog(
                QStringLiteral("Shortcut"), QStringLiteral("Job"), Name, Desc, Opt);
        } else if (Variant == 2) {
            bool RunAs = false;
            int Auto = -1;
            Ok = ShowDesktopIconDialog(QStringLiteral("Shortcut"), QStringLiteral("Job"), AutoTasks,
                Name, Desc, Opt, RunAs, Auto);
            // The run-as box is hidden in this form, so it was not ticked and the value has to
            // stay false.
            QVERIFY(!RunAs);
        } else {
            bool RunAs = false;
            Ok = ShowDesktopIconDialog(
                QStringLiteral("Shortcut"), QStringLiteral("Job"), Name, Desc, Opt, RunAs);
            QVERIFY(!RunAs);
        }
        QVERIFY(Seen);
        QVERIFY(Ok);
        QCOMPARE(SeenRunAs, RunAsShown);
        QCOMPARE(SeenAuto, AutoListShown);
        // /end:shutdown comes from the clicked button and /hide from the default. The unknown /ini
        // argument moves to the end with its quotes.
        QCOMPARE(Opt,
            QStringLiteral(" /prompt:wait /hide /end:shutdown \"/ini:/home/u/My Settings/x.ini\""));
        // The entry the caller writes.
        const QString Link = FDir.filePath(Name + QStringLiteral(".desktop"));
        // Opt already begins with a blank, so two blanks follow "force". The split at the end must
        // not make an empty argument of them.
        QCOMPARE(CreateShortcut(Link, QStringLiteral("/usr/bin/nestkeep"),
                     QStringLiteral("force ") + Opt, false, Desc, QString())
                     .Error,
            0);
        const QString File = DesktopEntryFileName(Link);
        const ToolResult R = runTool(QStringLiteral("desktop-file-validate"), {File});
        // The validator can print warnings and still exit with success, so its output has to be
        // empty as well.
        QVERIFY2(R.ok() && R.out.trimmed().isEmpty(), qPrintable(R.describe()));
        QString Target, Args, ReadDesc, WorkDir;
        QVERIFY(ReadShortcut(File, Target, Args, ReadDesc, WorkDir));
        // After writing and reading, the quoted argument must still be a single one, now without
        // its quotes.
        QCOMPARE(platform::splitCommandLine(Args),
            (QStringList {"force", "/prompt:wait", "/hide", "/end:shutdown",
                "/ini:/home/u/My Settings/x.ini"}));
    }
};

SORVANE_TEST_MAIN(TestDesktopIconDlg)
#include "tst_DesktopIconDlg.moc"
