/*
 * Tests the task scheduling wizard, from its free helper functions up to whole runs against a task
 * store on disk. The helpers for option lines, masks, times and triggers are fed tables of values,
 * the dialog is driven through its named controls, and at the end Execute runs while callbacks
 * answer the modal dialogs it opens. Tests that register tasks build a scheduler in a folder of
 * their own below the test root. One fake host answers for systemd and cron during the whole run,
 * so a test that makes it refuse something ends that before checking results. A modal answer has
 * to be queued before the call that opens the dialog, since that call blocks.
 */
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/WinApiUtils.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/InputString.h"
#include "dialogs/MemoDlg.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "schedule/AdvancedScheduleDlg.h"
#include "schedule/ErrorActionDlg.h"
#include "schedule/SelSchedTaskDlg.h"
#include "schedule/TaskSchedDlg.h"
#include "schedule/TaskStore.h"
#include "schedule/TaskUnits.h"
#include "schedule/tests/FakeTaskHost.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QTreeWidget>

#include <cmath>

using sorvane::test::Control;

namespace {

// Builds a TDateTime from calendar parts. UTC is used so that no daylight saving gap can make a
// chosen time invalid on the machine running the tests. The time defaults to midnight, so Dt(2024,
// 6, 1) is the start of that day. With 1899-12-30, day zero of the Delphi date type, the result is
// a bare time of day, which startNeverMovesToNextDay relies on.
TDateTime Dt(int Y, int M, int D, int h = 0, int m = 0, int s = 0)
{
    return QDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(h, m, s), Qt::UTC));
}

// The slash at the end matters: expected paths are the folder and the job name simply joined, as
// in /home/u/jobs/Daily.buj. The folder serves for path arithmetic and need not exist; tests that
// need real job files make their own folder below the test root.
const QString JobDir = QStringLiteral("/home/u/jobs/");

// Settings whose option line is known: prompt 1 is written as -prompt:delay, 3 seconds as -wait:3,
// error mask 5 as -erractions:5 and end action 4 as -end:shutdown. Callers overwrite single fields
// to see one part of the line change, so a new value here alters the expected text in several
// tables.
TTaskSettingsPage ExamplePage()
{
    TTaskSettingsPage Page;
    Page.SvAction = paBackup;
    Page.Prompt = 1;
    Page.WaitSeconds = 3;
    Page.EndAction = 4;
    Page.ActErr = 5;
    return Page;
}

// Puts the trigger text unchanged into a small task document with one action, so the text must be
// well-formed and fit inside a Triggers element. The registration date of 2024-03-01 10:00 is
// fixed on purpose: loadedEndTimeKept derives its expected end date from it. An empty text gives a
// task without triggers.
QDomDocument TaskWithTrigger(const QString& TriggerXml)
{
    QDomDocument Doc;
    QString Error;
    const QString Xml =
        QStringLiteral(
            "<?xml version=\"1.0\"?><Task version=\"1.2\" "
            "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
            "<RegistrationInfo><Date>2024-03-01T10:00:00</Date></RegistrationInfo><Triggers>")
        + TriggerXml
        + QStringLiteral(
            "</Triggers><Actions><Exec><Command>/usr/bin/x</Command></Exec></Actions></Task>");
    ParseTaskXmlText(Xml, Doc, Error);
    return Doc;
}

// The weekday and month boxes of the schedule pages, in the order the form shows them.
const char* const Weekdays[] = {
    "cbMonday", "cbTuesday", "cbWednesday", "cbThursday", "cbFriday", "cbSaturday", "cbSunday"};
// The order counts, since index 11 has to be December. monthAndWeekdayGuards compares the pointers
// and not the texts, so the names it loops over must come from this very array; the same holds for
// the weekdays in resetPages.
const char* const Months[] = {"cbJan", "cbFeb", "cbMar", "cbApr", "cbMay", "cbJun", "cbJul",
    "cbAug", "cbSep", "cbOct", "cbNov", "cbDec"};

}  // namespace

Q_DECLARE_METATYPE(TSvAction)

class TestTaskSchedDlg : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase and deleted in cleanupTestCase, so its switches and its list of
    // recorded calls carry over from one test to the next. A test that looks at the calls clears
    // them first, as createAndEditTask does.
    TFakeTaskHost* FHost = nullptr;
    // Config folder of the scheduler that NewScheduler made last. Tests find the unit files in
    // systemd/user below it, so the value has to be read before another scheduler is built.
    QString FConfig;

    // Gives the scheduler three sibling folders for tasks, state and unit files, below a folder
    // with the given name. Tests that register tasks pass a name of their own, and table tests add
    // something from the row, so a case does not meet the tasks of an earlier one. The caller owns
    // the result. The dialog gets a bare pointer to it, which is why the tests declare the
    // scheduler before the dialog and so destroy it later.
    std::unique_ptr<TWinTaskScheduler> NewScheduler(const QString& Name)
    {
        const QString Root = sorvane::test::testRoots().root() + u'/' + Name;
        FConfig = Root + QStringLiteral("/config");
        auto Store = std::make_shared<TTaskStore>(Root + QStringLiteral("/tasks"),
            Root + QStringLiteral("/state"), std::make_shared<TTaskUnits>(FConfig));
        auto Scheduler = std::make_unique<TWinTaskScheduler>(Store);
        Scheduler->Init();
        return Scheduler;
    }

private Q_SLOTS:
    void initTestCase()
    {
        FHost = new TFakeTaskHost;
        // Both switches stay on for the whole run: the host has systemctl and its user manager
        // answers. createAndEditTask depends on this when it expects recorded systemctl calls
        // after a registration.
        FHost->HasSystemctl = FHost->SystemdAnswers = true;
        // The system's own true command takes the place of the task runner: it exists, does
        // nothing and reports success. The empty string passed in cleanupTestCase takes this
        // setting away again.
        SetTaskRunnerProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
    }
    void cleanupTestCase()
    {
        SetTaskRunnerProgram(QString());
        delete FHost;
    }

    // ---- Option line ----

    void buildOptionLine_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("prompt");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("logMode");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("iniFlag");
        QTest::addColumn<QString>("line");
        // the example of the suite's documentation, with the options we write
        QTest::newRow("backup example") << int(paBackup) << 1 << 0 << 0 << 4 << false
                                        << " -force -startapp:scheduler -hide -prompt:delay "
                                           "-wait:3 -erractions:5 -end:shutdown";
        // Prompt 0 is the waiting kind, so no -wait is written although the page holds 3 seconds.
        // End action 1 becomes -suspend:standby and not an -end option. The ini path has a blank,
        // and the quotes go around the whole option, not just around its value.
        QTest::newRow("restore, slow, ini with blank")
            << int(paRestore) << 0 << 1 << 2 << 1 << true
            << " -restore -hide -prompt:wait -erractions:5 -speed:slow \"-ini:/a b/x.ini\" "
               "-logmode:2 -suspend:standby";
        // The page has an ini file here as in the other rows, but without the flag it is left out.
        // Log mode 0 and the quiet prompt add no -logmode and no -wait, while priority 2 gives
        // -speed:fast.
        QTest::newRow("ini without the flag")
            << int(paCleanup) << 2 << 2 << 0 << 3 << false
            << " -clean -hide -prompt:quiet -erractions:5 -speed:fast -end:logoff";
        // A schedule has no switch that names its kind, so that place stays empty and two blanks
        // begin the line. Splitting the command line later drops them. The wait appears for
        // prompts 1 and 3 and is missing for 0, 2 and 4.
        QTest::newRow("schedule begins with a blank")
            << int(paSchedule) << 3 << 0 << 3 << 5 << false
            << "  -hide -prompt:error -wait:3 -erractions:5 -logmode:3 -end:restart";
        // End action 2 is written as -suspend:hibernate. The five end actions thus use two
        // options: 1 and 2 go to -suspend, while 3, 4 and 5 go to -end as logoff, shutdown and
        // restart.
        QTest::newRow("verify, hibernate")
            << int(paVerify) << 4 << 0 << 0 << 2 << false
            << " -verify -hide -prompt:silent -erractions:5 -suspend:hibernate";
    }
    void buildOptionLine()
    {
        QFETCH(int, action);
        QFETCH(int, prompt);
        QFETCH(int, priority);
        QFETCH(int, logMode);
        QFETCH(int, end);
        QFETCH(bool, iniFlag);
        QFETCH(QString, line);
        // The example page supplies the wait of 3 seconds and error mask 5 to each row, and the
        // columns replace the other values. That is why -erractions:5 stands in each expected
        // line, with no column of its own.
        TTaskSettingsPage Page = ExamplePage();
        Page.SvAction = TSvAction(action);
        Page.Prompt = prompt;
        Page.Priority = priority;
        Page.LogMode = logMode;
        Page.EndAction = end;
        Page.IniFile = QStringLiteral("/a b/x.ini");
        QCOMPARE(BuildOptionLine(Page, iniFlag), line);
    }

    void applyOptionLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("prompt");
        QTest::addColumn<int>("wait");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("actErr");
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("user");
        // A wait that is no number gives 5 and does not leave the 2 the page started with. The
        // letters po are enough to select end action 4, and the unknown -x is kept as a user
        // option instead of being dropped.
        QTest::newRow("documented items")
            << "/prompt:error /wait:abc -x /end:po" << int(paBackup) << 3 << 5 << 4 << 0 << ""
            << "-x";
        QTest::newRow("our own line")
            << " -force -startapp:scheduler -hide -prompt:delay -wait:3 -erractions:5 -end:shutdown"
            << int(paBackup) << 1 << 3 << 4 << 5 << ""
            << "";
        // An empty text is a prefix of every word, so a plain prefix match would pick some choice
        // here. Expected instead is that nothing matches: the prompt stays 1 and the end action
        // stays 0.
        QTest::newRow("empty value matches nothing")
            << "/end: -suspend: -prompt:" << int(paBackup) << 1 << 2 << 0 << 0 << ""
            << "";
        // A slash can begin an option as well as a full path, so paths must not be mistaken for
        // switches. The blanks between the jobs turn into a comma in the list. A job inside the
        // job folder is cut down to Daily.buj; the other keeps its full path, and its quotes
        // because of the blank.
        QTest::newRow("full job paths stay jobs")
            << "/home/u/jobs/Daily.buj \"/home/u/other/Weekly job.buj\" -force" << int(paBackup)
            << 1 << 2 << 0 << 0 << "Daily.buj,\"/home/u/other/Weekly job.buj\""
            << "";
        // The sign decides what happens to an unknown word: -x in the first row is a user option,
        // /x here is a job. A known keyword may be shortened after a slash too, so /e:logoff still
        // sets end action 3.
        QTest::newRow("a slash word that is no keyword is a job")
            << "/x /e:logoff" << int(paBackup) << 1 << 2 << 3 << 0 << "/x"
            << "";
        // Both words name a kind, one with a dash and one with a slash. The later one wins, so the
        // order in the line matters.
        QTest::newRow("kinds") << "-clean /restore" << int(paRestore) << 1 << 2 << 0 << 0 << ""
                               << "";
        // Here /q alone sets prompt 2 and /sched selects the schedule kind. The -startapp option
        // and /mode are known words without a field to fill, so they must show up neither among
        // the jobs nor among the user options.
        QTest::newRow("quiet switch, dropped words")
            << "/q /sched -startapp:x /mode" << int(paSchedule) << 2 << 2 << 0 << 0 << ""
            << "";
        // The comma separates jobs in the list, so a file name with a comma has to keep its quotes
        // even after the folder is cut off. The user option is quoted as a whole because of its
        // blank, and h is enough to select hibernation, end action 2.
        QTest::newRow("job with comma, user option with blank")
            << "\"/home/u/jobs/a,b.buj\" \"-x:/a b\" -suspend:h" << int(paBackup) << 1 << 2 << 2
            << 0 << "\"a,b.buj\""
            << "\"-x:/a b\"";
        // One letter is enough for a value, r giving end action 5, and for an option's name, -w:7
        // setting the wait. The error mask is taken as the number it is, here 12.
        QTest::newRow("reboot abbreviation and number")
            << "-end:r -erractions:12 -w:7" << int(paBackup) << 1 << 7 << 5 << 12 << ""
            << "";
    }
    void applyOptionLine()
    {
        QFETCH(QString, line);
        QFETCH(int, action);
        QFETCH(int, prompt);
        QFETCH(int, wait);
        QFETCH(int, end);
        QFETCH(int, actErr);
        QFETCH(QString, jobs);
        QFETCH(QString, user);
        TTaskSettingsPage Page;
        // Differs from the waits that the lines set, which are 3, 5 and 7. A row that expects 2
        // therefore proves that the line left the wait alone.
        Page.WaitSeconds = 2;
        ApplyOptionLine(line, JobDir, Page);
        QCOMPARE(int(Page.SvAction), action);
        QCOMPARE(Page.Prompt, prompt);
        QCOMPARE(Page.WaitSeconds, wait);
        QCOMPARE(Page.EndAction, end);
        QCOMPARE(Page.ActErr, actErr);
        QCOMPARE(Page.Jobs, jobs);
        QCOMPARE(Page.UserOptions, user);
    }

    // On a backup page -force belongs to the backup line, but it must not turn a mail page into a
    // backup page. Mail tasks carry -force in their own arguments, as mailTaskFoundByUserData
    // registers them, so reading such a task would otherwise change its kind.
    void forceKeepsMailKind()
    {
        TTaskSettingsPage Page;
        Page.SvAction = paNestkeep;
        ApplyOptionLine(QStringLiteral("-force"), JobDir, Page);
        QCOMPARE(Page.SvAction, paNestkeep);
    }

    // What the wizard registers is what the runner starts and what the wizard reads back.
    void argumentsRoundTrip_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("argv");
        // The job without a folder gets the job folder put in front, as the runner receives full
        // paths. The quotes in the list and in the command line only hold blanks together; after
        // splitting, each job is one argument without them.
        QTest::newRow("two jobs, blank in one")
            << int(paBackup) << "Daily.buj,\"/home/u/other/Weekly job.buj\""
            << ""
            << QStringList {"/home/u/jobs/Daily.buj", "/home/u/other/Weekly job.buj", "-force",
                   "-startapp:scheduler", "-hide", "-prompt:delay", "-wait:3", "-erractions:5",
                   "-end:shutdown"};
        // Neither the comma inside the quoted name nor the percent signs of the user option may be
        // touched on the way. The relative folder is completed with the job folder, and the user
        // option comes after the options the page itself produces.
        QTest::newRow("comma in a name, placeholder option")
            << int(paRestore) << "\"sub dir/a,b.rsj\""
            << "-x:%date%"
            << QStringList {"/home/u/jobs/sub dir/a,b.rsj", "-restore", "-hide", "-prompt:delay",
                   "-wait:3", "-erractions:5", "-end:shutdown", "-x:%date%"};
        // The text is the name of a schedule and not a file, so no folder is put in front of it.
        // With a blank inside it still has to arrive as a single argument, and so does the user
        // option.
        QTest::newRow("schedule name")
            << int(paSchedule) << "\"My plan\""
            << "\"-x:a b\""
            << QStringList {"My plan", "-hide", "-prompt:delay", "-wait:3", "-erractions:5",
                   "-end:shutdown", "-x:a b"};
    }
    // Goes from a page to the argument text and back to a second page, comparing at three points:
    // the split arguments a started program gets, the jobs and user options read back, and the
    // option lines built from both pages. A change in TaskArguments or ApplyOptionLine that the
    // other does not follow shows up here.
    void argumentsRoundTrip()
    {
        QFETCH(int, action);
        QFETCH(QString, jobs);
        QFETCH(QString, user);
        QFETCH(QStringList, argv);
        TTaskSettingsPage Page = ExamplePage();
        Page.SvAction = TSvAction(action);
        Page.Jobs = jobs;
        Page.UserOptions = user;
        const QString Arguments = TaskArguments(Page, JobDir, QString());
        QCOMPARE(platform::splitCommandLine(Arguments), argv);
        TTaskSettingsPage Back;
        // The kind has to be set beforehand, because the arguments of a schedule hold no switch
        // that names it. ApplyOptionLine would otherwise read the line for the default kind of a
        // fresh page.
        Back.SvAction = Page.SvAction;
        ApplyOptionLine(Arguments, JobDir, Back);
        // The name of a schedule must come back letter for letter. Job lists are compared after
        // JobListItems has taken them apart, so a difference in the mere writing of the list, such
        // as quotes, does not count as an error.
        if (Page.SvAction == paSchedule)
            QCOMPARE(Back.Jobs, jobs);
        else
            QCOMPARE(JobListItems(Back.Jobs), JobListItems(jobs));
        QCOMPARE(Back.UserOptions, user);
        QCOMPARE(BuildOptionLine(Back, true), BuildOptionLine(Page, true));
    }

    void newTaskArguments_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("arguments");
        // Unlike TaskArguments, this function shortens a job inside the job folder to its bare
        // name, and it leaves the full path of a job elsewhere. The commas of the list become
        // blanks, and the options follow unchanged.
        QTest::newRow("backup jobs")
            << int(paBackup) << "/home/u/jobs/Daily.buj,\"/home/u/other/Weekly job.buj\""
            << "Daily.buj \"/home/u/other/Weekly job.buj\" -wait:9";
        QTest::newRow("restore job") << int(paRestore) << "/home/u/jobs/R.rsj"
                                     << "R.rsj -wait:9";
        // A schedule's text is one name even with a comma in it. It is therefore not split into
        // two items as a job list would be, but quoted as a whole.
        QTest::newRow("schedule") << int(paSchedule) << "A, B"
                                  << "\"A, B\" -wait:9";
        // For mail the task name is left out and the options alone make up the arguments. Whatever
        // names the mail job has to be in the options already, as in the line "-force default"
        // further down.
        QTest::newRow("mail") << int(paNestkeep) << "default"
                              << "-wait:9";
    }
    void newTaskArguments()
    {
        QFETCH(int, action);
        QFETCH(QString, task);
        QFETCH(QString, arguments);
        QCOMPARE(NewTaskArguments(TSvAction(action), JobDir, task, QStringLiteral("-wait:9")),
            arguments);
    }

    // ---- Names and paths ----

    void taskNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "Backup-Daily" << true;
        QTest::newRow("blank and dot") << "My backup.v2" << true;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("colon") << "a:b" << false;
        QTest::newRow("control") << "a\tb" << false;
        // One or two dots alone mean the current or the parent folder in a path, so neither can
        // name a task. A dot inside a longer name is fine, as "My backup.v2" above shows.
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("empty") << "" << false;
    }
    void taskNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidTaskName(name), valid);
    }

    void jobCheckPath_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("path");
        QTest::newRow("bare name") << "Daily"
                                   << "/home/u/jobs/Daily.buj";
        QTest::newRow("with extension") << "Daily.buj"
                                        << "/home/u/jobs/Daily.buj";
        // The dot belongs to the folder, not to the file name, so the extension must still be
        // added. Looking for a dot anywhere in the path would leave Daily without .buj here and in
        // the next row.
        QTest::newRow("dot folder, bare name") << "/home/u/.jobs/Daily"
                                               << "/home/u/.jobs/Daily.buj";
        QTest::newRow("relative dot folder") << "v1.2/Daily"
                                             << "/home/u/jobs/v1.2/Daily.buj";
        // A name with some other extension is left as it is. The default extension fills a gap; it
        // neither replaces one that is present nor is added after it.
        QTest::newRow("other extension") << "/x/Daily.old"
                                         << "/x/Daily.old";
    }
    void jobCheckPath()
    {
        QFETCH(QString, item);
        QFETCH(QString, path);
        QCOMPARE(JobCheckPath(JobDir, item, QStringLiteral(".buj")), path);
    }

    void retargetProgram_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        QTest::newRow("same folder") << "/opt/sorvane/nestkeep"
                                     << "/opt/sorvane/nestkeep";
        QTest::newRow("other folder") << "/usr/old/nestkeep"
                                      << "/opt/sorvane/nestkeep";
        // On Linux /OPT and /opt are two different folders. A comparison that ignored case would
        // take them for the same one and leave the old path in place.
        QTest::newRow("folder differs in case") << "/OPT/sorvane/nestkeep"
                                                << "/opt/sorvane/nestkeep";
        // A path from Windows is accepted as well: quotes, drive, folders and the .exe ending go
        // away, and the name that remains is put behind the new folder. The capital letter of the
        // name is kept.
        QTest::newRow("windows path") << "\"C:\\Program Files\\Sorvane\\Nestkeep.exe\""
                                      << "/opt/sorvane/Nestkeep";
    }
    void retargetProgram()
    {
        QFETCH(QString, path);
        QFETCH(QString, result);
        QCOMPARE(RetargetProgram(path, QStringLiteral("/opt/sorvane/")), result);
        // This check does not use the row's values and simply runs along with each of them. It
        // shows that a target folder with a blank makes the whole result quoted.
        QCOMPARE(RetargetProgram(QStringLiteral("/x/nestkeep"), QStringLiteral("/opt/my apps/")),
            QStringLiteral("\"/opt/my apps/nestkeep\""));
    }

    // ---- Masks, units, times ----

    void weekdays_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<int>("task");
        // The two masks start the week on different days. In the program's mask Monday is bit 0
        // and Sunday bit 6; in the task's mask Sunday is bit 0 and Saturday bit 6. Going to the
        // task thus moves the bits up by one, and Sunday wraps around: the working days 31 become
        // 62, while 64 becomes 1.
        QTest::newRow("Monday") << 1 << 2;
        QTest::newRow("Sunday") << 64 << 1;
        QTest::newRow("Saturday") << 32 << 64;
        QTest::newRow("working days") << 31 << 62;
        QTest::newRow("all") << 127 << 127;
        QTest::newRow("none") << 0 << 0;
    }
    void weekdays()
    {
        QFETCH(int, program);
        QFETCH(int, task);
        QCOMPARE(TaskWeekdays(program), task);
        QCOMPARE(ProgramWeekdays(task), program);
    }

    void delayUnits_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        // Units are 0 for hours, 1 for minutes and 2 for seconds, and the largest one that leaves
        // no remainder is taken. 5400 seconds are one and a half hours and so become 90 minutes,
        // 7200 become 2 hours, and 1000 seconds are 16 minutes 40 and stay seconds.
        QTest::newRow("90 min") << 5400u << 1 << 90 << 719;
        QTest::newRow("2 h") << 7200u << 0 << 2 << 24;
        QTest::newRow("45 s") << 45u << 2 << 45 << 1799;
        QTest::newRow("1000 s keeps its seconds") << 1000u << 2 << 1000 << 1799;
        QTest::newRow("1799 s") << 1799u << 2 << 1799 << 1799;
        // These are 720.5 minutes: no whole number of minutes, and too many seconds for the limit
        // of 1799. The value is shown as 12 hours, so the odd 30 seconds are lost.
        QTest::newRow("half a day") << 43230u << 0 << 12 << 24;
    }
    void delayUnits()
    {
        QFETCH(quint32, seconds);
        QFETCH(int, unit);
        QFETCH(int, value);
        QFETCH(int, maximum);
        const TDelayUnit U = DelayUnitOf(seconds);
        QCOMPARE(U.Unit, unit);
        QCOMPARE(U.Value, value);
        QCOMPARE(U.Maximum, maximum);
        QVERIFY(U.Value <= U.Maximum);
        // From half a day on the conversion may round, as the last row shows, so the way back to
        // the same number of seconds is asked for below 43200 only.
        if (seconds < 43200)
            QCOMPARE(DelaySeconds(true, U.Unit, U.Value), seconds);
        // With the delay switched off the result is 0, whatever unit and value the controls still
        // hold.
        QCOMPARE(DelaySeconds(false, U.Unit, U.Value), 0u);
    }

    void endBoundary_data()
    {
        QTest::addColumn<bool>("use");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("result");
        QTest::newRow("no expiry") << false << Dt(2025, 1, 1) << Dt(2024, 1, 1) << 0.0;
        QTest::newRow("after start")
            << true << Dt(2025, 1, 1, 12) << Dt(2024, 1, 1, 9) << Dt(2025, 1, 1, 12);
        // An end that is not after the start is moved to one minute after it, so the task keeps a
        // valid span: a start at 9:00 gives an end at 9:01. The next row shows that an end equal
        // to the start is treated in the same way.
        QTest::newRow("before start")
            << true << Dt(2023, 1, 1) << Dt(2024, 1, 1, 9) << Dt(2024, 1, 1, 9, 1);
        QTest::newRow("at start") << true << Dt(2024, 1, 1, 9) << Dt(2024, 1, 1, 9)
                                  << Dt(2024, 1, 1, 9, 1);
    }
    void endBoundary()
    {
        QFETCH(bool, use);
        QFETCH(double, end);
        QFETCH(double, start);
        QFETCH(double, result);
        // The values are days held as floating point numbers, and adding a minute need not give
        // the very same bits as building 9:01 from its parts. The tolerance of 1e-9 days is just
        // under a tenth of a millisecond.
        QVERIFY(std::abs(EndBoundary(use, end, start) - result) < 1e-9);
    }

    void startNeverMovesToNextDay_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("start");
        // The seconds are cut off and not rounded. Rounding 23:59:31 would give midnight and with
        // it the next day, which is the case the test is named for; the second row shows that 59
        // seconds do not add a minute either.
        QTest::newRow("23:59:31") << Dt(1899, 12, 30, 23, 59, 31) << Dt(2024, 6, 1, 23, 59);
        QTest::newRow("10:00:59") << Dt(1899, 12, 30, 10, 0, 59) << Dt(2024, 6, 1, 10, 0);
        QTest::newRow("midnight") << Dt(1899, 12, 30) << Dt(2024, 6, 1);
    }
    void startNeverMovesToNextDay()
    {
        QFETCH(double, time);
        QFETCH(double, start);
        // The value for the date carries 15:00 as its own time of day. Just its day may count,
        // with the time taken from the second argument; adding both as they are would put the
        // start hours too late.
        const TDateTime Got = StartOfPickers(Dt(2024, 6, 1, 15), time);
        QCOMPARE(DateTimeToQDateTime(Got), DateTimeToQDateTime(start));
    }

    void registerFailure_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");
        // A retry result lets the user correct the input in the wizard, so it is given for a
        // failed logon and a bad parameter. Access denied and a full disk give cancel instead.
        QTest::newRow("logon failure") << 1326 << int(mrRetry);
        // The low part 0x52E is 1326 again, wrapped as an HRESULT for a Win32 error. Plain and
        // wrapped codes have to lead to the same answer, as they do further down for plain 5 and
        // the EACCES error made by HResultFromErrno.
        QTest::newRow("logon failure as HRESULT") << int(0x8007052Eu) << int(mrRetry);
        QTest::newRow("bad parameter") << 87 << int(mrRetry);
        QTest::newRow("access denied") << 5 << int(mrCancel);
        QTest::newRow("errno EACCES") << HResultFromErrno(EACCES) << int(mrCancel);
        QTest::newRow("disk full") << HResultFromErrno(ENOSPC) << int(mrCancel);
    }
    void registerFailure()
    {
        QFETCH(int, code);
        QFETCH(int, result);
        QCOMPARE(RegisterFailureResult(code), result);
    }

    // ---- Trigger load and write ----

    void lastWeekAndDayRoundTrip_data()
    {
        QTest::addColumn<bool>("byDays");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<QString>("xmlItem");
        // In the mask of days the top bit stands for the last day of the month and bit 0 for day
        // 1, so the second row means both. In the mask of weeks bit 4 is the last week: 16 is that
        // week alone, and 17 adds the first.
        QTest::newRow("last day only") << true << 0x80000000u << "<Day>Last</Day>";
        QTest::newRow("day 1 and last") << true << 0x80000001u << "<Day>Last</Day>";
        QTest::newRow("last week only") << false << 16u << "<Week>Last</Week>";
        QTest::newRow("first and last week") << false << 17u << "<Week>Last</Week>";
    }
    void lastWeekAndDayRoundTrip()
    {
        QFETCH(bool, byDays);
        QFETCH(quint32, mask);
        QFETCH(QString, xmlItem);
        TTaskSchedule S = ResetSchedule(Dt(2024, 6, 1, 9));
        S.Cycle = cyMonthly;
        S.ByDays = byDays;
        (byDays ? S.MonthDays : reinterpret_cast<quint32&>(S.MonthWeeks)) = mask;
        TWinTask Task;
        // The trigger type depends on the cycle and on ByDays together, because a monthly plan by
        // days and one by weekdays are two different triggers. CycleTriggerType may therefore be
        // asked only after both fields are set.
        TWinTaskTrigger* T = Task.NewTrigger(CycleTriggerType(S));
        WriteTrigger(S, *T);
        QVERIFY2(Task.XmlText().contains(xmlItem), qPrintable(Task.XmlText()));
        // The XML text is handed to a second task, so the mask read back has really passed through
        // the text form. Reading it from the first object could hide a value that was never
        // written out.
        TWinTask Stored(TaskWithTrigger(QString()));
        Stored.SetXmlText(Task.XmlText());
        TTaskSchedule Back = ResetSchedule(Dt(2024, 6, 1, 9));
        LoadTrigger(*Stored.GetTrigger(0), 0, Dt(2024, 6, 1, 9), Back);
        QCOMPARE(byDays ? Back.MonthDays : quint32(Back.MonthWeeks), mask);
        // taking "Last" away again clears it
        (byDays ? Back.MonthDays : reinterpret_cast<quint32&>(Back.MonthWeeks)) = 1;
        // This trigger already holds a Last entry from the first write. WriteTrigger therefore has
        // to remove old entries from the XML and not just add those of the new mask.
        WriteTrigger(Back, *Stored.GetTrigger(0));
        QVERIFY(!Stored.XmlText().contains(xmlItem));
    }

    void loadedEndTimeKept_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("use");
        QTest::addColumn<double>("endDate");
        QTest::newRow("future noon")
            << "<EndBoundary>2099-05-01T12:00:00</EndBoundary>" << true << Dt(2099, 5, 1, 12);
        // Seen from the 1st of June 2024 used as the present here, this end has passed. Loading
        // must neither move it nor switch it off, or saving an expired task untouched would bring
        // it back to life.
        QTest::newRow("expired stays expired")
            << "<EndBoundary>2024-05-01T12:00:00</EndBoundary>" << true << Dt(2024, 5, 1, 12);
        // Without an end in the trigger the option is off, but its date still gets a useful
        // proposal. It is counted from the registration date, 2024-03-01, and not from the
        // present: one year later, at the last second of the day.
        QTest::newRow("none: a year after registration")
            << "" << false << Dt(2025, 3, 1, 23, 59, 59);
    }
    void loadedEndTimeKept()
    {
        QFETCH(QString, end);
        QFETCH(bool, use);
        QFETCH(double, endDate);
        TWinTask Task(TaskWithTrigger(
            QStringLiteral("<CalendarTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary>")
            + end
            + QStringLiteral("<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></"
                             "CalendarTrigger>")));
        QCOMPARE(Task.TriggerCount(), 1);
        TTaskSchedule S = ResetSchedule(Dt(2024, 6, 1));
        LoadTrigger(*Task.GetTrigger(0), Task.Date(), Dt(2024, 6, 1), S);
        QCOMPARE(S.AdvSet.UseEndDate, use);
        QCOMPARE(DateTimeToQDateTime(S.AdvSet.EndDate), DateTimeToQDateTime(endDate));
        // saving untouched writes the same end time back
        WriteTrigger(S, *Task.GetTrigger(0));
        // An end time below 1 has no day part and means that there is none. Comparing with 1 tells
        // this from a real date without testing a floating point number for equality.
        QCOMPARE(Task.GetTrigger(0)->EndTime() >= 1, use);
        if (use)
            QCOMPARE(
                DateTimeToQDateTime(Task.GetTrigger(0)->EndTime()), DateTimeToQDateTime(endDate));
        QCOMPARE(Task.GetTrigger(0)->StartTime(), Dt(2024, 3, 1, 9));
    }

    // ---- The form ----

    void resetPages()
    {
        TTaskScheduleDialog Dlg;
        // One moment fills the date pickers of five pages, which the loop below checks. The 20
        // seconds are there to be ignored: the time is compared as hours and minutes.
        Dlg.ResetPages(Dt(2024, 6, 1, 9, 30, 20));
        QVERIFY(Control<QCheckBox>(Dlg, "cbEnabled").isChecked());
        QVERIFY(Control<QRadioButton>(Dlg, "rbEveryDay").isChecked());
        QVERIFY(!Control<QSpinBox>(Dlg, "reDays").isEnabled());
        // The box is locked while the task runs every day, yet it already holds 2. An interval of
        // 1 would be the same as the every day choice, which is also how loadShowsTrigger sees an
        // interval of 1 being loaded.
        QCOMPARE(Control<QSpinBox>(Dlg, "reDays").value(), 2);
        QCOMPARE(Control<QComboBox>(Dlg, "cbxPrompt").currentIndex(), 1);
        QCOMPARE(Control<QSpinBox>(Dlg, "reWait").value(), 3);
        QVERIFY(Control<QCheckBox>(Dlg, "cbHide").isChecked());
        QVERIFY(!Control<QPushButton>(Dlg, "bbErrorAction").isEnabled());
        QCOMPARE(Control<QSpinBox>(Dlg, "reRandom").value(), 30);
        QCOMPARE(Control<QComboBox>(Dlg, "cbRndUnit").currentIndex(), 2);
        QVERIFY(!Control<QCheckBox>(Dlg, "cbRandom").isChecked());
        QVERIFY(Control<QCheckBox>(Dlg, "cbActivate").isChecked());
        // Monday alone is ticked after a reset, while the loop below finds each month ticked. The
        // comparison of pointers works because both sides come from the same array.
        for (const char* Day : Weekdays)
            QCOMPARE(Control<QCheckBox>(Dlg, Day).isChecked(), Day == Weekdays[0]);
        for (const char* Month : Months)
            QVERIFY(Control<QCheckBox>(Dlg, Month).isChecked());
        QVERIFY(Control<TCheckComboBox>(Dlg, "ccMonthDays").isEnabled());
        QVERIFY(!Control<TCheckComboBox>(Dlg, "ccWeekdays").isEnabled());
        QVERIFY(Control<QRadioButton>(Dlg, "rbLoggedUser").isChecked());
        QVERIFY(!Control<QLineEdit>(Dlg, "edUser").isEnabled());
        // The dialog is never shown in this test, so isVisible would be false for each control.
        // isVisibleTo asks instead whether the control would appear if the dialog were shown,
        // which is what tells a hidden one apart.
        QVERIFY(!Control<QLineEdit>(Dlg, "edPwd").isVisibleTo(&Dlg));
        QVERIFY(!Control<QCheckBox>(Dlg, "cbRunLevel").isVisibleTo(&Dlg));
        for (QDateEdit* Picker :
            {&Control<QDateEdit>(Dlg, "dpStartDaily"), &Control<QDateEdit>(Dlg, "dpStartWeekly"),
                &Control<QDateEdit>(Dlg, "dpStartMonthly"), &Control<QDateEdit>(Dlg, "dpOneTime"),
                &Control<QDateEdit>(Dlg, "dpEventTime")})
            QCOMPARE(Picker->date(), QDate(2024, 6, 1));
        QCOMPARE(Control<QTimeEdit>(Dlg, "tpOneTime").time().toString(QStringLiteral("HH:mm")),
            QStringLiteral("09:30"));
        // The running time limit is held in minutes: 4320 are 72 hours, or three days.
        QCOMPARE(Dlg.AdvSet.MinutesLimit, 4320);
        QVERIFY(Dlg.AdvSet.PowerOnly && Dlg.AdvSet.StopBattery && !Dlg.AdvSet.UseEndDate);
        // The box shows the line without the leading blank that BuildOptionLine gives it. After a
        // reset there is neither an end action nor an error mask, so -end and -erractions are
        // missing.
        QCOMPARE(Control<QLineEdit>(Dlg, "edOptions").text(),
            QStringLiteral("-force -startapp:scheduler -hide -prompt:delay -wait:3"));
    }

    // The wizard has one start date and one start time, shown by pickers on several pages. Setting
    // the date on the weekly page and the time on the event page, then reading both on other
    // pages, shows that dates and times are coupled and that the page changed last does not
    // matter.
    void pickersFollowEachOther()
    {
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1, 9, 30));
        Control<QDateEdit>(Dlg, "dpStartWeekly").setDate(QDate(2025, 2, 3));
        Control<QTimeEdit>(Dlg, "tpEventTime").setTime(QTime(7, 15));
        QCOMPARE(Control<QDateEdit>(Dlg, "dpOneTime").date(), QDate(2025, 2, 3));
        QCOMPARE(Control<QTimeEdit>(Dlg, "tpStartMonthly").time(), QTime(7, 15));
    }

    void optionsFollowControls()
    {
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        Control<QButtonGroup>(Dlg, "rgEnd").button(4)->click();
        QVERIFY(Control<QPushButton>(Dlg, "bbErrorAction").isEnabled());
        // The button's id in rgEnd is the number of the end action, so 4 is shutdown. The name of
        // that action goes into the hint, and the button itself becomes usable because an end
        // action is chosen now.
        QCOMPARE(Control<QPushButton>(Dlg, "bbErrorAction").toolTip(),
            QStringLiteral("Disable Shutdown on errors"));
        Control<QComboBox>(Dlg, "cbxPrompt").setCurrentIndex(2);
        // Setting the index from code does not close a drop-down list as a user would, so the
        // handler for that moment is called by hand. unitChange does the same for the unit box.
        Dlg.cbxPromptCloseUp();
        QVERIFY(!Control<QSpinBox>(Dlg, "reWait").isEnabled());
        QCOMPARE(Control<QLineEdit>(Dlg, "edOptions").text(),
            QStringLiteral("-force -startapp:scheduler -hide -prompt:quiet -end:shutdown"));
    }

    void unitChange_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("word");
        // Changing the unit starts again from a fresh value, 1 for hours and minutes and 30 for
        // seconds, so an old number cannot exceed the new limit. The limits are those of
        // DelayUnitOf: 24 hours, 719 minutes, just below 12 hours, and 1799 seconds, just below
        // half an hour.
        QTest::newRow("hours") << 0 << 1 << 24 << "hour(s)";
        QTest::newRow("minutes") << 1 << 1 << 719 << "minute(s)";
        QTest::newRow("seconds") << 2 << 30 << 1799 << "second(s)";
    }
    void unitChange()
    {
        QFETCH(int, unit);
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(QString, word);
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        Control<QComboBox>(Dlg, "cbDelUnit").setCurrentIndex(unit);
        Dlg.cbDelUnitCloseUp();
        QCOMPARE(Control<QSpinBox>(Dlg, "reDelay").value(), value);
        QCOMPARE(Control<QSpinBox>(Dlg, "reDelay").maximum(), maximum);
        QCOMPARE(Control<QSpinBox>(Dlg, "reDelay").toolTip(), QStringLiteral("Number of ") + word);
        QCOMPARE(Control<QComboBox>(Dlg, "cbDelUnit").itemText(unit), word);
    }

    void errorActionsFromTheSettingsPage()
    {
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        Dlg.ActErr = 3;
        Dlg.bbErrorActionClick();  // no subsequent action: nothing opens
        Control<QButtonGroup>(Dlg, "rgEnd").button(3)->click();
        QString Caption;
        // The click further down returns only after the error dialog is closed, so its answer is
        // queued first. The callback runs while that dialog is open and has to end by closing it,
        // or the test would hang. Variables captured by reference are still alive then.
        sorvane::test::whenModalOpens<TErrorActionDialog>([&](TErrorActionDialog* D) {
            Caption = Control<QGroupBox>(*D, "gbSettings").title();
            // The boxes are the bits of ActErr, each named after its value: 3 is 1 plus 2, so
            // those two are ticked and 16 is not. Swapping them for the last one has to leave
            // exactly 16.
            QVERIFY(Control<QCheckBox>(*D, "cbErr1").isChecked()
                && Control<QCheckBox>(*D, "cbErr2").isChecked()
                && !Control<QCheckBox>(*D, "cbErr16").isChecked());
            Control<QCheckBox>(*D, "cbErr1").setChecked(false);
            Control<QCheckBox>(*D, "cbErr2").setChecked(false);
            Control<QCheckBox>(*D, "cbErr16").setChecked(true);
            Control<QPushButton>(*D, "OKBtn").click();
        });
        Dlg.bbErrorActionClick();
        QCOMPARE(Caption, QStringLiteral("No Logoff on these errors"));
        QCOMPARE(Dlg.ActErr, 16);
        QVERIFY(Control<QLineEdit>(Dlg, "edOptions")
                    .text()
                    .contains(QStringLiteral("-erractions:16 -end:logoff")));
    }

    void advancedSettingsReachTheTrigger()
    {
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1, 9));
        sorvane::test::whenModalOpens<TAdvancedScheduleDialog>([](TAdvancedScheduleDialog* D) {
            Control<QCheckBox>(*D, "cbRepeat").click();
            Control<QPushButton>(*D, "OKBtn").click();
        });
        Dlg.btAdvDailyClick();
        QVERIFY(Dlg.AdvSet.RepeatTask);
        TWinTask Task;
        TWinTaskTrigger* T = Task.NewTrigger(ttDaily);
        WriteTrigger(Dlg.Schedule(), *T);
        // Just the repeat box was ticked, so these are the dialog's presets after their way
        // through AdvSet and Schedule into the trigger. The interval is one hour in seconds, and
        // the duration of 480 minutes arrives as 28800 seconds.
        QCOMPARE(T->Interval(), 3600u);
        QCOMPARE(T->Duration(), 480u * 60);
    }

    void wakeUpQueryEdit()
    {
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        QString Shown, Said;
        sorvane::test::whenModalOpens<TMemoDialog>([&](TMemoDialog* D) {
            Shown = Control<QPlainTextEdit>(*D, "Memo").toPlainText();
            for (const QLabel* Label : D->findChildren<QLabel*>())
                Said += Label->text();
            Control<QPlainTextEdit>(*D, "Memo")
                .setPlainText(QStringLiteral("<QueryList>\n<Query Id=\"0\"/>\n</QueryList>"));
            Control<QPushButton>(*D, "OKBtn").click();
        });
        Dlg.btEventEditClick();
        // the wake-up in this system's words: the journal entry of leaving a sleep state, as the
        // system's own catalogue names it
        QCOMPARE(Shown, QStringLiteral("MESSAGE_ID=8811e6df2a8e40f58a94cea26f8ebf14"));
        QVERIFY2(Said.contains(QStringLiteral("suspend or hibernation"))
                && !Said.contains(QStringLiteral("Windows")),
            qPrintable(Said));
        // The message id is looked up in the catalogue that systemd installs, so it is checked
        // against the real system and not against a copy in the test. On a machine without this
        // file the test fails; it is not skipped.
        QFile Catalog(QStringLiteral("/usr/lib/systemd/catalog/systemd.catalog"));
        QVERIFY2(Catalog.open(QIODevice::ReadOnly), "systemd's message catalogue is needed");
        QVERIFY(Catalog.readAll().contains(
            "-- 8811e6df2a8e40f58a94cea26f8ebf14\nSubject: System sleep state @SLEEP@ left\n"));
        // The edited query had three lines, and the line breaks are gone in the stored form. The
        // reset button then has to bring back the default, whatever was typed before.
        QCOMPARE(Dlg.wut, QStringLiteral("<QueryList><Query Id=\"0\"/></QueryList>"));
        Dlg.btEventResetClick();
        QCOMPARE(Dlg.wut, DefaultWakeUpQuery);
    }

    // Every choice on the settings page says what it chooses.
    void comboBoxesLabelled()
    {
        TTaskScheduleDialog Dlg;
        // A label counts as belonging to a box when it is set as the box's buddy; text that merely
        // stands beside it is not enough. On failure the first entry of the list is printed, which
        // tells the two boxes apart.
        for (QComboBox* Combo :
            {&Control<QComboBox>(Dlg, "cbxPriority"), &Control<QComboBox>(Dlg, "cbLog")}) {
            QString Label;
            for (const QLabel* L : Dlg.findChildren<QLabel*>())
                if (L->buddy() == Combo)
                    Label = L->text();
            QVERIFY2(!Label.isEmpty(), qPrintable(Combo->itemText(0)));
        }
    }

    void wakeUpUserPageBack()
    {
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        Dlg.ShowProgPage = true;
        // Some text is needed here, as the Next button refuses an empty task field. The text can
        // be anything because the schedule kind set below is not looked up as a file.
        Control<QLineEdit>(Dlg, "edTasks").setText(QStringLiteral("x"));
        Dlg.SvAction = paSchedule;  // no file check
        Dlg.btnNextClick();
        QCOMPARE(Control<QStackedWidget>(Dlg, "pcMain").currentWidget(),
            &Control<QWidget>(Dlg, "tsSchedule"));
        Control<QButtonGroup>(Dlg, "rgCycle").button(cyWakeUp)->click();
        QCOMPARE(Control<QStackedWidget>(Dlg, "pcSteps").currentWidget(),
            &Control<QWidget>(Dlg, "tsEvent"));
        QVERIFY(Control<QPushButton>(Dlg, "btEventEdit")
                    .isVisibleTo(&Control<QWidget>(Dlg, "tsEvent")));
        QCOMPARE(
            Control<QLabel>(Dlg, "laEvent").text(), QStringLiteral("On waking up the computer:"));
        // Two stacks are nested: pcMain holds the settings and the schedule page, and pcSteps,
        // inside the latter, holds the cycle pages and the user page. Next moves through the inner
        // stack up to the user page, where its text becomes Done. Back returns to the page of the
        // chosen cycle, and from there to the settings page, where it is locked.
        Dlg.btnNextClick();
        QCOMPARE(Control<QStackedWidget>(Dlg, "pcSteps").currentWidget(),
            &Control<QWidget>(Dlg, "tsUser"));
        QCOMPARE(Control<QPushButton>(Dlg, "btnNext").text(), QStringLiteral("Done"));
        Dlg.btnBackClick();
        QCOMPARE(Control<QStackedWidget>(Dlg, "pcSteps").currentWidget(),
            &Control<QWidget>(Dlg, "tsEvent"));
        QCOMPARE(Control<QPushButton>(Dlg, "btnNext").text(), QStringLiteral("Next"));
        QVERIFY(Control<QPushButton>(Dlg, "btnBack").isEnabled());
        Dlg.btnBackClick();
        QCOMPARE(Control<QStackedWidget>(Dlg, "pcMain").currentWidget(),
            &Control<QWidget>(Dlg, "tsProgram"));
        QVERIFY(!Control<QPushButton>(Dlg, "btnBack").isEnabled());
        // Logon and wake-up share one page. Its label and the button for editing the query have to
        // follow the cycle, so switching from one to the other must hide the button again.
        Control<QButtonGroup>(Dlg, "rgCycle").button(cyLogon)->click();
        QCOMPARE(Control<QLabel>(Dlg, "laEvent").text(), QStringLiteral("On logon of:"));
        QVERIFY(!Control<QPushButton>(Dlg, "btEventEdit")
                     .isVisibleTo(&Control<QWidget>(Dlg, "tsEvent")));
    }

    // What this system cannot do is said before the task is registered: no start on waking
    // up, no task of another account.
    void doneRefuses_data()
    {
        QTest::addColumn<int>("cycle");
        QTest::addColumn<bool>("anyUser");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::newRow("daily, logged-on user") << int(cyDaily) << false << QString() << QString();
        QTest::newRow("wake-up")
            << int(cyWakeUp) << false << QString()
            << "Starting a task on waking up the computer is not possible on this system.\r\n"
               "Please choose another schedule!";
        QTest::newRow("with password, own account")
            << int(cyDaily) << true << GetLoginName() << QString();
        // A host name and backslash in front of the own login name still mean the own account, so
        // the prefix must not lead to a refusal.
        QTest::newRow("with password, own account with host")
            << int(cyWeekly) << true << "host\\" + GetLoginName() << QString();
        // The %1 stands for the login name of whoever runs the tests, which is known only at run
        // time. The test function fills it in before comparing.
        QTest::newRow("with password, another account")
            << int(cyDaily) << true << "sorvane-nobody-else"
            << "A scheduled task runs as the user who creates it (%1).\r\nTo run programs as "
               "another user, schedule a task of Runwarden.";
    }
    void doneRefuses()
    {
        QFETCH(int, cycle);
        QFETCH(bool, anyUser);
        QFETCH(QString, user);
        QFETCH(QString, message);
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        Dlg.ShowProgPage = false;
        // Execute is not called here, so nothing has chosen the first page for a wizard without
        // the settings page. The test switches to the schedule page itself, so that the first Next
        // leads to the user page and the second one is Done.
        Control<QStackedWidget>(Dlg, "pcMain")
            .setCurrentWidget(&Control<QWidget>(Dlg, "tsSchedule"));
        Control<QButtonGroup>(Dlg, "rgCycle").button(cycle)->click();
        Dlg.btnNextClick();
        QCOMPARE(Control<QStackedWidget>(Dlg, "pcSteps").currentWidget(),
            &Control<QWidget>(Dlg, "tsUser"));
        (anyUser ? &Control<QRadioButton>(Dlg, "rbAnyUser")
                 : &Control<QRadioButton>(Dlg, "rbLoggedUser"))
            ->setChecked(true);
        if (anyUser)
            Control<QLineEdit>(Dlg, "edUser").setText(user);
        Dlg.btnNextClick();
        if (message.isEmpty()) {
            QVERIFY(Messages.messages.isEmpty());
            QCOMPARE(Dlg.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(Messages.messages.size(), 1);
            QCOMPARE(Messages.messages[0].text,
                message.contains(QStringLiteral("%1")) ? message.arg(GetLoginName()) : message);
            // Rejected is also the value a QDialog starts with, so this shows that Done did not
            // accept the dialog. The wizard has to stay on the user page, where the user can still
            // change the choice.
            QCOMPARE(Dlg.result(), int(QDialog::Rejected));
            QCOMPARE(Control<QStackedWidget>(Dlg, "pcSteps").currentWidget(),
                &Control<QWidget>(Dlg, "tsUser"));
        }
    }

    // The words of this system for every result the scheduler's connection gives.
    void schedulerErrorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("crontab");  // cron installed (its daemon not running)
        QTest::addColumn<QString>("text");
        QTest::newRow("no scheduler") << SCHED_E_SERVICE_NOT_RUNNING << false
                                      << "No systemd user manager or running cron daemon was "
                                         "found:\r\nscheduled tasks cannot run on this computer";
        // An installed crontab is not enough: without a running daemon nothing would start the
        // tasks. The text is therefore the same as with no cron at all.
        QTest::newRow("cron installed, its daemon stopped")
            << SCHED_E_SERVICE_NOT_RUNNING << true
            << "No systemd user manager or running cron daemon was found:\r\nscheduled tasks "
               "cannot run on this computer";
        QTest::newRow("not available") << TaskSchedulerNotAvailable << false
                                       << "Scheduled tasks are not available on this system";
        QTest::newRow("store not readable")
            << HResultFromErrno(EACCES) << false
            << "Error on opening the scheduled tasks:\r\n" + platform::systemErrorText(EACCES);
        QTest::newRow("no such folder")
            << HResultFromErrno(ENOENT) << false
            << "Error on opening the scheduled tasks:\r\n" + platform::systemErrorText(ENOENT);
    }
    void schedulerErrorTexts()
    {
        QFETCH(int, code);
        QFETCH(bool, crontab);
        QFETCH(QString, text);
        FHost->HasCrontab = crontab;
        // The text is fetched first and the switch put back before anything is compared. A failing
        // QCOMPARE leaves the function at once, and the host would otherwise keep its crontab in
        // the tests that follow.
        const QString Said = TaskSchedulerErrorText(code);
        FHost->HasCrontab = false;
        QCOMPARE(Said, text);
        QVERIFY(!TaskSchedulerErrorText(code).contains(QStringLiteral("Windows")));
        QVERIFY(!TaskSchedulerErrorText(code).contains(QStringLiteral("0x")));
    }

    void settingsPageChecks_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<bool>("makeFile");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << false << "No tasks specified!";
        QTest::newRow("missing job") << "Daily" << false << "File not found:\r\n%1Daily.buj";
        QTest::newRow("job found with its extension") << "Daily" << true << "";
    }
    void settingsPageChecks()
    {
        QFETCH(QString, jobs);
        QFETCH(bool, makeFile);
        QFETCH(QString, message);
        // The folder name ends in 0 or 1 after makeFile, so the file made for the last row cannot
        // be found by the rows that expect it to be missing. The slash at the end is needed
        // because the expected message joins folder and file name directly.
        const QString Dir = sorvane::test::testRoots().root() + QStringLiteral("/jobs-")
            + QString::number(makeFile) + u'/';
        QDir().mkpath(Dir);
        if (makeFile) {
            QFile File(Dir + QStringLiteral("Daily.buj"));
            QVERIFY(File.open(QIODevice::WriteOnly));
        }
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        Dlg.SvAction = paBackup;
        Dlg.FPath = Dir;
        Control<QLineEdit>(Dlg, "edTasks").setText(jobs);
        Dlg.btnNextClick();
        if (message.isEmpty()) {
            QVERIFY(Messages.messages.isEmpty());
            QCOMPARE(Control<QStackedWidget>(Dlg, "pcMain").currentWidget(),
                &Control<QWidget>(Dlg, "tsSchedule"));
        } else {
            QCOMPARE(Messages.messages.size(), 1);
            QCOMPARE(
                Messages.messages[0].text, message.contains(u'%') ? message.arg(Dir) : message);
            QCOMPARE(Control<QStackedWidget>(Dlg, "pcMain").currentWidget(),
                &Control<QWidget>(Dlg, "tsProgram"));
        }
    }

    void monthAndWeekdayGuards()
    {
        TTaskScheduleDialog Dlg;
        Dlg.ResetPages(Dt(2024, 6, 1));
        // December is left as the single ticked month. The click then takes it away too, and
        // January must come on by itself, so that a monthly plan never has an empty set of months.
        for (const char* Month : Months)
            if (Month != Months[11])
                Control<QCheckBox>(Dlg, Month).setChecked(false);
        Control<QCheckBox>(Dlg, "cbDec").click();
        QVERIFY(Control<QCheckBox>(Dlg, "cbJan").isChecked());
        // all weekdays cleared: the written trigger runs on Monday
        for (const char* Day : Weekdays)
            Control<QCheckBox>(Dlg, Day).setChecked(false);
        Control<QButtonGroup>(Dlg, "rgCycle").button(cyWeekly)->setChecked(true);
        TWinTask Task;
        TWinTaskTrigger* T = Task.NewTrigger(ttWeekly);
        WriteTrigger(Dlg.Schedule(), *T);
        // In the task's mask Sunday is 1, so 2 is Monday, the same day a reset ticks. An empty set
        // of weekdays must not get into the trigger.
        QCOMPARE(T->DaysOfWeek(), 2);
    }

    void loadShowsTrigger_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<bool>("daysEnabled");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("value");
        // An interval of 1 is shown as the every day choice, which locks the day count; the next
        // row with 3 unlocks it. The last two columns do not matter for daily rows, since the
        // delay is checked for one time tasks alone.
        QTest::newRow("daily every day")
            << "<CalendarTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary><ScheduleByDay>"
               "<DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>"
            << int(cyDaily) << false << 2 << 30;
        QTest::newRow("daily every 3 days")
            << "<CalendarTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary><ScheduleByDay>"
               "<DaysInterval>3</DaysInterval></ScheduleByDay></CalendarTrigger>"
            << int(cyDaily) << true << 2 << 30;
        // The delay of one and a half hours is 5400 seconds. It does not fit whole hours, so it is
        // shown as 90 minutes. The last row, 16 minutes 40, has to be shown as 1000 seconds,
        // because showing minutes would change the delay on saving.
        QTest::newRow("one time, 90 min")
            << "<TimeTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary>"
               "<RandomDelay>PT1H30M</RandomDelay></TimeTrigger>"
            << int(cyOneTime) << false << 1 << 90;
        QTest::newRow("one time, 2 h")
            << "<TimeTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary>"
               "<RandomDelay>PT2H</RandomDelay></TimeTrigger>"
            << int(cyOneTime) << false << 0 << 2;
        QTest::newRow("one time, 1000 s")
            << "<TimeTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary>"
               "<RandomDelay>PT16M40S</RandomDelay></TimeTrigger>"
            << int(cyOneTime) << false << 2 << 1000;
    }
    void loadShowsTrigger()
    {
        QFETCH(QString, trigger);
        QFETCH(int, cycle);
        QFETCH(bool, daysEnabled);
        QFETCH(int, unit);
        QFETCH(int, value);
        TWinTask Task(TaskWithTrigger(trigger));
        TTaskScheduleDialog Dlg;
        Dlg.ShowProgPage = true;
        QVERIFY(Dlg.LoadTask(Task, 0, QStringLiteral("T"), QString()));
        QCOMPARE(Control<QButtonGroup>(Dlg, "rgCycle").checkedId(), cycle);
        QCOMPARE(Control<QSpinBox>(Dlg, "reDays").isEnabled(), daysEnabled);
        QCOMPARE(Control<QLabel>(Dlg, "laTrigger").text(), QStringLiteral("1st Schedule"));
        if (cycle == cyOneTime) {
            QCOMPARE(Control<QComboBox>(Dlg, "cbRndUnit").currentIndex(), unit);
            QCOMPARE(Control<QSpinBox>(Dlg, "reRandom").value(), value);
            QVERIFY(Control<QCheckBox>(Dlg, "cbRandom").isChecked());
            // saving untouched keeps the delay
            const quint32 Before = Task.GetTrigger(0)->RandomDelay();
            Dlg.WriteTaskTrigger(Task, 0, QStringLiteral("T"));
            QCOMPARE(Task.GetTrigger(0)->RandomDelay(), Before);
        }
    }

    // Each step page loads its trigger and writes it back unchanged.
    void eachPageLoadsAndWrites_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<QString>("page");
        const QString Start = QStringLiteral("<StartBoundary>2024-03-01T09:15:00</StartBoundary>");
        QTest::newRow("daily") << "<CalendarTrigger>" + Start
                + "<ScheduleByDay><DaysInterval>3</DaysInterval></ScheduleByDay></CalendarTrigger>"
                               << int(cyDaily) << "tsDaily";
        QTest::newRow("weekly") << "<CalendarTrigger>" + Start
                + "<EndBoundary>2025-01-01T12:00:00</EndBoundary><ScheduleByWeek>"
                  "<DaysOfWeek><Sunday/><Friday/></DaysOfWeek><WeeksInterval>2</WeeksInterval></"
                  "ScheduleByWeek></CalendarTrigger>"
                                << int(cyWeekly) << "tsWeekly";
        QTest::newRow("monthly days") << "<CalendarTrigger>" + Start
                + "<ScheduleByMonth><DaysOfMonth><Day>5</Day><Day>Last</Day></DaysOfMonth>"
                  "<Months><January/><July/></Months></ScheduleByMonth></CalendarTrigger>"
                                      << int(cyMonthly) << "tsMonthly";
        QTest::newRow("monthly weekday") << "<CalendarTrigger>" + Start
                + "<ScheduleByMonthDayOfWeek><Weeks><Week>2</Week><Week>Last</Week></Weeks>"
                  "<DaysOfWeek><Monday/></DaysOfWeek><Months><March/></Months></"
                  "ScheduleByMonthDayOfWeek></CalendarTrigger>"
                                         << int(cyMonthly) << "tsMonthly";
        QTest::newRow("one time, repeating, limited")
            << "<TimeTrigger><Repetition><Interval>PT30M</Interval><Duration>PT4H</Duration>"
               "</Repetition>"
                + Start
                + "<ExecutionTimeLimit>PT2H</ExecutionTimeLimit>"
                  "<RandomDelay>PT45S</RandomDelay></TimeTrigger>"
            << int(cyOneTime) << "tsOneTime";
        QTest::newRow("logon") << "<LogonTrigger>" + Start
                + "<UserId>anna</UserId><Delay>PT5M</Delay></LogonTrigger>"
                               << int(cyLogon) << "tsEvent";
        // The query is XML inside the text of another XML document, hence the escaped signs; it
        // must come back as plain text and be escaped again on writing. This trigger has no start
        // time, and saving must not add one.
        QTest::newRow("wake-up") << "<EventTrigger><Subscription>&lt;QueryList/&gt;</"
                                    "Subscription><Delay>PT1H</Delay></EventTrigger>"
                                 << int(cyWakeUp) << "tsEvent";
    }
    // Loads a trigger into the wizard, writes it back over itself and compares it field by field
    // with a second task parsed from the same text. The reference is needed because writing
    // changes the first task. Fields that the cycle does not use are compared too, so a default
    // that slips into the wrong trigger is noticed.
    void eachPageLoadsAndWrites()
    {
        QFETCH(QString, trigger);
        QFETCH(int, cycle);
        QFETCH(QString, page);
        TWinTask Task(TaskWithTrigger(trigger));
        TTaskScheduleDialog Dlg;
        Dlg.ShowProgPage = false;
        QVERIFY(Dlg.LoadTask(Task, 0, QStringLiteral("T"), QString()));
        QCOMPARE(Control<QButtonGroup>(Dlg, "rgCycle").checkedId(), cycle);
        Control<QStackedWidget>(Dlg, "pcMain")
            .setCurrentWidget(&Control<QWidget>(Dlg, "tsSchedule"));
        // LoadTask has set the cycle, and no button was clicked. The handler is called by hand so
        // that the inner stack turns to the page of that cycle.
        Dlg.rgCycleClick();
        QCOMPARE(Control<QStackedWidget>(Dlg, "pcSteps").currentWidget()->objectName(), page);
        QCOMPARE(Dlg.WriteTaskTrigger(Task, 0, QStringLiteral("T")), 0);
        // Writing to index 0 must replace the trigger that is there. A second one would make the
        // task start twice.
        QCOMPARE(Task.TriggerCount(), 1);
        TWinTask Reference(TaskWithTrigger(trigger));
        TWinTaskTrigger* A = Reference.GetTrigger(0);
        TWinTaskTrigger* B = Task.GetTrigger(0);
        QCOMPARE(B->TriggerType(), A->TriggerType());
        QCOMPARE(B->TriggerString(), A->TriggerString());
        QCOMPARE(B->StartTime(), A->StartTime());
        QCOMPARE(B->EndTime(), A->EndTime());
        QCOMPARE(B->Interval(), A->Interval());
        QCOMPARE(B->Duration(), A->Duration());
        QCOMPARE(B->ExecutionTimeLimit(), A->ExecutionTimeLimit());
        QCOMPARE(B->RandomDelay(), A->RandomDelay());
        QCOMPARE(B->Delay(), A->Delay());
        QCOMPARE(B->DaysOfMonth(), A->DaysOfMonth());
        QCOMPARE(B->WeeksOfMonth(), A->WeeksOfMonth());
        QCOMPARE(B->DaysOfWeek(), A->DaysOfWeek());
        QCOMPARE(B->MonthsOfYear(), A->MonthsOfYear());
        QCOMPARE(B->LogonUserId(), A->LogonUserId());
        QCOMPARE(B->Subscription(), A->Subscription());
    }

    // The wizard has no cycle for a start with the system. LoadTask has to say so once and return
    // false; going on would mean replacing the trigger with something the user did not choose.
    void unsupportedTriggerRefused()
    {
        sorvane::test::RecordingMessageService Messages;
        TWinTask Task(TaskWithTrigger(QStringLiteral("<BootTrigger/>")));
        TTaskScheduleDialog Dlg;
        QVERIFY(!Dlg.LoadTask(Task, 0, QStringLiteral("T"), QString()));
        QCOMPARE(Messages.messages.size(), 1);
        QVERIFY(Messages.messages[0].text.startsWith(
            QStringLiteral("The trigger mode \"At startup\" is not supported")));
    }

    // ---- Execute on a real store ----

    void withoutSchedulerRefuses()
    {
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        // The first argument tells what to do: -1 makes a new task, 0 lets the user select one, -2
        // imports a file, and numbers from 1 on edit the task at that place. InitTaskScheduler was
        // not called, so this call must return before it opens a dialog; none is answered here.
        QCOMPARE(
            Dlg.Execute(-1, paBackup, JobDir, QStringLiteral("a.buj"), QString(), false), mrCancel);
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text,
            QStringLiteral("Scheduled tasks are not available on this computer!"));
    }

    void selectorFindsNoTask_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        // The starter kind gets a plain notice and mrNo. For the other kinds the message also
        // offers to create a task; the recorded answer No then makes the whole call end with
        // mrCancel.
        QTest::newRow("starter") << int(paStarter) << int(mrNo)
                                 << "No scheduled tasks using Runwarden found!";
        QTest::newRow("schedule, no new task")
            << int(paSchedule) << int(mrCancel)
            << "No scheduled tasks using Slotwright found!\r\nCreate new task?";
        QTest::newRow("backup, no new task")
            << int(paBackup) << int(mrCancel)
            << "No scheduled tasks using Sorvane found!\r\nCreate new task?";
    }
    void selectorFindsNoTask()
    {
        QFETCH(int, action);
        QFETCH(int, result);
        QFETCH(QString, message);
        auto Scheduler = NewScheduler(QStringLiteral("empty"));
        sorvane::test::RecordingMessageService Messages;
        Messages.answer = mrNo;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        QCOMPARE(Dlg.Execute(0, TSvAction(action), JobDir, QStringLiteral("x"), QString(), false),
            result);
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text, message);
    }

    void editChosenInTheSelector()
    {
        auto Scheduler = NewScheduler(QStringLiteral("selector"));
        TWinTask Task(TaskWithTrigger(QStringLiteral(
            "<CalendarTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary>"
            "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>")));
        Task.GetAction(0)->SetPath(ProgramFile);
        Task.GetAction(0)->SetArguments(QStringLiteral("Plan -hide"));
        QVERIFY(Scheduler->TaskFolder()->RegisterTask(
                    QStringLiteral("Schedule-Plan"), &Task, QString(), QString())
            >= 0);
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        sorvane::test::whenModalOpens<TSelectSchedTaskDialog>([](TSelectSchedTaskDialog* D) {
            QCOMPARE(Control<QTreeWidget>(*D, "lvTasks").topLevelItemCount(), 1);
            Control<QPushButton>(*D, "btbEdit").click();
        });
        // A zero timer fires as soon as an event loop runs, here that of the selector. Waiting for
        // the wizard thus begins when the selector is already open, which keeps the two answers in
        // the order in which the dialogs appear.
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>([&](TTaskScheduleDialog* D) {
                QCOMPARE(Control<QLineEdit>(*D, "edTasks").text(), QStringLiteral("Plan"));
                QCOMPARE(Control<QButtonGroup>(*D, "rgCycle").checkedId(), int(cyDaily));
                Control<QCheckBox>(*D, "cbHide").setChecked(false);
                D->accept();
            });
        });
        int TaskNr = -1, TrgNr = -1;
        QCOMPARE(Dlg.Execute(0, paSchedule, QString(), QStringLiteral("Plan"), QString(), TaskNr,
                     TrgNr, false),
            mrOk);
        QVERIFY(Messages.messages.isEmpty());
        QCOMPARE(TaskNr, 0);
        TWinTask* Stored = Scheduler->TaskFolder()->GetTask(0)->Definition();
        // The stored line was "Plan -hide". Unticking the box removes -hide, while the prompt and
        // the wait, which the line did not have, are written out with the values from the
        // controls.
        QCOMPARE(platform::splitCommandLine(Stored->GetAction(0)->GetArguments()),
            (QStringList {"Plan", "-prompt:delay", "-wait:3"}));
        QCOMPARE(Stored->UserData(), QStringLiteral("Schedule-Plan"));
        QCOMPARE(Stored->TriggerCount(), 1);
    }

    void invalidNameAskedAgain()
    {
        auto Scheduler = NewScheduler(QStringLiteral("names"));
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        int Asked = 0;
        // The callback has to queue itself for the second name box, and a lambda needs a named
        // std::function for that. It is captured by reference, so it must live until Execute has
        // returned.
        std::function<void(TInputStringDialog*)> Answer = [&](TInputStringDialog* Box) {
            ++Asked;
            Control<QLineEdit>(*Box, "TextFeld")
                .setText(Asked == 1 ? QStringLiteral("a/b") : QStringLiteral("Mail copy"));
            // Done before the box is accepted: a refused name makes the box open again within the
            // same Execute call, and the answer has to be waiting by then. The first round gives a
            // name with a slash, the second a valid one.
            if (Asked == 1)
                sorvane::test::whenModalOpens<TInputStringDialog>(Answer);
            Box->accept();
        };
        sorvane::test::whenModalOpens<TInputStringDialog>(Answer);
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>(
                [](TTaskScheduleDialog* D) { D->accept(); });
        });
        QCOMPARE(Dlg.Execute(-1, paNestkeep, QString(), QStringLiteral("default"),
                     QStringLiteral("-force default"), false),
            mrOk);
        QCOMPARE(Asked, 2);
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text,
            QStringLiteral(
                "Task Scheduler\r\n\"a/b\" contains invalid characters (* ? < > : \" / \\ |)!"));
        QCOMPARE(Scheduler->TaskFolder()->GetTask(0)->TaskName(), QStringLiteral("Mail copy"));
    }

    void retryKeepsTheControls()
    {
        auto Scheduler = NewScheduler(QStringLiteral("retry"));
        TWinTask Task(TaskWithTrigger(QStringLiteral(
            "<CalendarTrigger><StartBoundary>2024-03-01T09:00:00</StartBoundary>"
            "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger>")));
        Task.GetAction(0)->SetArguments(QStringLiteral("Plan"));
        QVERIFY(Scheduler->TaskFolder()->RegisterTask(
                    QStringLiteral("Schedule-Plan"), &Task, QString(), QString())
            >= 0);
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        // the previous attempt left a weekly schedule on Friday in the controls
        Dlg.ResetPages(Dt(2024, 6, 1, 9));
        Control<QLineEdit>(Dlg, "edTasks").setText(QStringLiteral("Plan"));
        Control<QButtonGroup>(Dlg, "rgCycle").button(cyWeekly)->setChecked(true);
        Control<QCheckBox>(Dlg, "cbMonday").setChecked(false);
        Control<QCheckBox>(Dlg, "cbFriday").setChecked(true);
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>([](TTaskScheduleDialog* D) {
                QCOMPARE(Control<QButtonGroup>(*D, "rgCycle").checkedId(), int(cyWeekly));
                // Only the position is reset. A further attempt begins on the settings page, but
                // the cycle and the ticked days in the controls are those of the attempt before.
                QCOMPARE(Control<QStackedWidget>(*D, "pcMain").currentWidget(),
                    &Control<QWidget>(*D, "tsProgram"));
                Control<QPushButton>(*D, "btnNext").click();
                QCOMPARE(Control<QStackedWidget>(*D, "pcSteps").currentWidget(),
                    &Control<QWidget>(*D, "tsWeekly"));
                D->accept();
            });
        });
        int TaskNr = -1, TrgNr = -1;
        // The last argument marks a repeated attempt, so the daily trigger in the store must not
        // be loaded over the controls. With false, as in createAndEditTask, the controls are
        // filled from the stored task. The result is weekly on Friday, 32 in the task's mask, and
        // still a single trigger.
        QCOMPARE(Dlg.Execute(1, 0, paSchedule, QString(), QStringLiteral("Plan"), QString(), TaskNr,
                     TrgNr, true),
            mrOk);
        TWinTask* Stored = Scheduler->TaskFolder()->GetTask(0)->Definition();
        QCOMPARE(Stored->TriggerCount(), 1);
        QCOMPARE(Stored->GetTrigger(0)->TriggerType(), ttWeekly);
        QCOMPARE(Stored->GetTrigger(0)->DaysOfWeek(), 32);
        QCOMPARE(TrgNr, 0);
        QVERIFY(Messages.messages.isEmpty());
    }

    void existingNameAsksToEdit()
    {
        auto Scheduler = NewScheduler(QStringLiteral("exists"));
        TWinTask Task(TaskWithTrigger(QString()));
        // Stored in small letters, while the wizard proposes "Schedule-Plan". Finding it shows
        // that names are compared without regard to case, although two such files could exist side
        // by side on Linux.
        QVERIFY(Scheduler->TaskFolder()->RegisterTask(
                    QStringLiteral("schedule-plan"), &Task, QString(), QString())
            >= 0);
        sorvane::test::RecordingMessageService Messages;
        Messages.answer = mrNo;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        QCOMPARE(Dlg.Execute(-1, paSchedule, QString(), QStringLiteral("Plan"), QString(), false),
            mrCancel);
        QCOMPARE(Messages.messages.size(), 1);
        QCOMPARE(Messages.messages[0].text,
            QStringLiteral("Task \"Schedule-Plan\" already exists - edit?"));
    }

    void failedRegistrationIsShown()
    {
        // a store whose folder cannot be made: every write fails
        const QString Blocker = sorvane::test::testRoots().root() + QStringLiteral("/blocker");
        {
            // An ordinary file now has the name that the store needs as a parent folder. No folder
            // can be made below a file, so writing fails even when the tests run as root, which
            // removing permissions would not ensure.
            QFile File(Blocker);
            QVERIFY(File.open(QIODevice::WriteOnly));
        }
        auto Store = std::make_shared<TTaskStore>(Blocker + QStringLiteral("/tasks"),
            Blocker + QStringLiteral("/state"),
            std::make_shared<TTaskUnits>(Blocker + QStringLiteral("/config")));
        TWinTaskScheduler Scheduler(Store);
        Scheduler.Init();
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(&Scheduler);
        sorvane::test::whenModalOpens<TTaskScheduleDialog>(
            [](TTaskScheduleDialog* D) { D->accept(); });
        int TaskNr = -1, TrgNr = -1;
        QCOMPARE(Dlg.Execute(-1, paSchedule, QString(), QStringLiteral("Plan"), QString(), TaskNr,
                     TrgNr, false),
            mrCancel);
        QCOMPARE(Messages.messages.size(), 1);
        QVERIFY2(Messages.messages[0].text.startsWith(
                     QStringLiteral("Could not create or modify scheduled task!\r\n")),
            qPrintable(Messages.messages[0].text));
    }

    // A registration the user manager refuses leaves no task that looks live: a new one is
    // gone with all its files, an edited one is back as it was; the cause is said once.
    void refusedRegistrationIsWhole_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("verb");
        QTest::newRow("new task, enable refused") << false << "enable";
        QTest::newRow("new task, restart refused") << false << "restart";
        QTest::newRow("edited task, enable refused") << true << "enable";
    }
    void refusedRegistrationIsWhole()
    {
        QFETCH(bool, edited);
        QFETCH(QString, verb);
        auto Scheduler =
            NewScheduler(QStringLiteral("refused ") + QString::fromLatin1(QTest::currentDataTag()));
        const QString Tasks = Scheduler->Store()->Root();
        const QString Units = FConfig + QStringLiteral("/systemd/user");
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        int TaskNr = -1, TrgNr = -1;
        // Reads a folder as file names with their contents. Comparing two such snapshots notices a
        // changed file as well as an added or missing one, and a folder that does not exist counts
        // as empty.
        auto Files = [](const QString& Folder) {
            QHash<QString, QByteArray> Content;
            for (const QFileInfo& Info : QDir(Folder).entryInfoList(QDir::Files)) {
                QFile File(Info.filePath());
                if (File.open(QIODevice::ReadOnly))
                    Content.insert(Info.fileName(), File.readAll());
            }
            return Content;
        };
        // The task to be edited is created first, while the host still accepts everything. The
        // refusal is switched on after the snapshots, so they show the state to which the failed
        // edit must return.
        if (edited) {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>(
                [](TTaskScheduleDialog* D) { D->accept(); });
            QCOMPARE(Dlg.Execute(-1, paSchedule, QString(), QStringLiteral("Plan"), QString(),
                         TaskNr, TrgNr, false),
                mrOk);
        }
        const QHash<QString, QByteArray> TasksBefore = Files(Tasks), UnitsBefore = Files(Units);
        QCOMPARE(TasksBefore.size(), edited ? 1 : 0);

        FHost->FailingSystemctl = {verb};
        FHost->SystemctlError = "Failed to " + verb.toUtf8() + " unit: Input/output error";
        sorvane::test::RecordingMessageService Messages;
        sorvane::test::whenModalOpens<TTaskScheduleDialog>([](TTaskScheduleDialog* D) {
            // A visible change is needed in the edited case. Without it the files would be the
            // same with or without the return to the old state, and the comparison would prove
            // nothing.
            Control<QLineEdit>(*D, "leDesc").setText(QStringLiteral("changed"));
            D->accept();
        });
        const TModalResult Result = edited
            ? Dlg.Execute(1, paSchedule, QString(), QString(), QString(), TaskNr, TrgNr, false)
            : Dlg.Execute(
                -1, paSchedule, QString(), QStringLiteral("Plan"), QString(), TaskNr, TrgNr, false);
        FHost->FailingSystemctl.clear();
        QCOMPARE(Result, mrCancel);
        QCOMPARE(Messages.messages.size(), 1);
        const QString Text = Messages.messages[0].text;
        QVERIFY2(Text.startsWith(QStringLiteral("Could not create or modify scheduled task!\r\n")),
            qPrintable(Text));
        QVERIFY2(Text.contains(QStringLiteral("\"systemctl --user %1 sorvane-task-").arg(verb)),
            qPrintable(Text));
        // The error text set on the host already ends with the words for EIO. They must be shown
        // once, so the message may not add the same system text behind it.
        QVERIFY2(Text.count(platform::systemErrorText(EIO)) == 1, qPrintable(Text));
        // nothing of the attempt stays
        QCOMPARE(Files(Tasks), TasksBefore);
        QCOMPARE(Files(Units), UnitsBefore);
        // The store is read again from disk before the count, so the check does not rest on what
        // the scheduler still holds in memory.
        Scheduler->Refresh();
        QCOMPARE(Scheduler->TaskFolder()->TaskCount(), edited ? 1 : 0);
        if (edited)
            QCOMPARE(Scheduler->TaskFolder()->GetTask(0)->Definition()->Description(),
                QStringLiteral("This task was created by Sorvane"));
        const QStringList Sessions =
            QDir(Scheduler->Store()->StateRoot())
                .entryList({QStringLiteral("*.env"), QStringLiteral("*.state")});
        // A new task that was refused leaves no state files behind, whereas the files of the
        // edited task have to survive the failed change.
        QCOMPARE(Sessions.isEmpty(), !edited);
    }

    void createAndEditTask()
    {
        auto Scheduler = NewScheduler(QStringLiteral("create"));
        // The blanks in the folder and in one of the job names are there to put the quoting to
        // work along the whole way: job list, arguments, unit files and back into the wizard.
        const QString Dir = sorvane::test::testRoots().root() + QStringLiteral("/create/my jobs/");
        QDir().mkpath(Dir);
        for (const char* Name : {"Daily.buj", "Weekly job.buj"}) {
            QFile File(Dir + QLatin1String(Name));
            QVERIFY(File.open(QIODevice::WriteOnly));
        }
        sorvane::test::RecordingMessageService Messages;
        FHost->Calls.clear();
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        QVERIFY(Dlg.IsAvailable());

        sorvane::test::whenModalOpens<TInputStringDialog>([](TInputStringDialog* Box) {
            // The proposed name is built from the kind and the first job of the list, without its
            // extension. The second job plays no part in it.
            QCOMPARE(Control<QLineEdit>(*Box, "TextFeld").text(), QStringLiteral("Backup-Daily"));
            Box->accept();
        });
        bool Walked = false;
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>([&](TTaskScheduleDialog* D) {
                QCOMPARE(Control<QLineEdit>(*D, "edTasks").text(),
                    QStringLiteral("Daily.buj,\"Weekly job.buj\""));
                QCOMPARE(Control<QComboBox>(*D, "cbxPrompt").currentIndex(), 1);
                Control<QButtonGroup>(*D, "rgEnd").button(4)->click();
                D->ActErr = 5;
                // Three clicks on Next end the wizard: from the settings page to the cycle page,
                // on to the user page, and there the button is Done. The controls of each step are
                // set before the click that leaves it.
                Control<QPushButton>(*D, "btnNext").click();
                Control<QButtonGroup>(*D, "rgCycle").button(cyWeekly)->click();
                Control<QCheckBox>(*D, "cbMonday").setChecked(false);
                Control<QCheckBox>(*D, "cbFriday").setChecked(true);
                Control<QTimeEdit>(*D, "tpStartWeekly").setTime(QTime(10, 0));
                Control<QPushButton>(*D, "btnNext").click();
                Control<QPushButton>(*D, "btnNext").click();
                Walked = true;
            });
        });
        int TaskNr = -1, TrgNr = -1;
        const TModalResult Result = Dlg.Execute(-1, paBackup, Dir,
            Dir + QStringLiteral("Daily.buj,\"") + Dir + QStringLiteral("Weekly job.buj\""),
            QStringLiteral("-wait:3"), TaskNr, TrgNr, false);
        QVERIFY(Walked);
        // The list is tested again inside the description, because that may be evaluated even when
        // the check holds, and an empty list has no first message.
        QVERIFY2(Messages.messages.isEmpty(),
            Messages.messages.isEmpty() ? "" : qPrintable(Messages.messages[0].text));
        QCOMPARE(Result, mrOk);
        QCOMPARE(TaskNr, 0);
        QCOMPARE(TrgNr, 0);

        TWinTaskFolder* F = Scheduler->TaskFolder();
        QCOMPARE(F->TaskCount(), 1);
        TWinRegisteredTask* Registered = F->GetTask(0);
        QCOMPARE(Registered->TaskName(), QStringLiteral("Backup-Daily"));
        TWinTask* Task = Registered->Definition();
        QCOMPARE(Task->UserData(), QStringLiteral("Backup"));
        QCOMPARE(Task->Description(), QStringLiteral("This task was created by Sorvane"));
        QCOMPARE(Task->LogonType(), ltToken);
        QCOMPARE(DequotePath(Task->GetAction(0)->GetPath()), ProgramFile);
        QCOMPARE(platform::splitCommandLine(Task->GetAction(0)->GetArguments()),
            (QStringList {Dir + QStringLiteral("Daily.buj"), Dir + QStringLiteral("Weekly job.buj"),
                "-force", "-startapp:scheduler", "-hide", "-prompt:delay", "-wait:3",
                "-erractions:5", "-end:shutdown"}));
        QCOMPARE(Task->TriggerCount(), 1);
        QCOMPARE(Task->GetTrigger(0)->TriggerType(), ttWeekly);
        QCOMPARE(Task->GetTrigger(0)->DaysOfWeek(), 32);  // Friday
        QVERIFY(Task->Settings().DisallowOnBatteries());

        // the store was materialised through the recorded systemd calls
        QVERIFY(!FHost->SystemctlCalls().isEmpty());
        const QString Units = FConfig + QStringLiteral("/systemd/user");
        const QStringList Files =
            QDir(Units).entryList({QStringLiteral("sorvane-task-*")}, QDir::Files);
        QCOMPARE(Files.size(), 2);
        QVERIFY2(
            sorvane::test::hasTool(QStringLiteral("systemd-analyze")), "systemd-analyze is needed");
        QStringList Verify {QStringLiteral("verify"), QStringLiteral("--man=no")};
        for (const QString& File : Files)
            Verify.append(Units + u'/' + File);
        const auto Checked = sorvane::test::runTool(QStringLiteral("systemd-analyze"), Verify);
        QVERIFY2(Checked.ok(), qPrintable(Checked.describe()));
        // systemd-analyze can print a warning and still end with success. The units count as
        // correct only if its error output is empty as well.
        QVERIFY2(Checked.err.trimmed().isEmpty(), Checked.err.constData());

        // edit without changes: the same arguments, trigger and result
        const QString Arguments = Task->GetAction(0)->GetArguments();
        // The whole definition is kept here, not the trigger alone. The last comparison after the
        // edit therefore covers everything in the task's XML.
        const QString TriggerXml = Task->XmlText();
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>([&](TTaskScheduleDialog* D) {
                QCOMPARE(Control<QButtonGroup>(*D, "rgEnd").checkedId(), 4);
                QCOMPARE(D->ActErr, 5);
                QCOMPARE(Control<QButtonGroup>(*D, "rgCycle").checkedId(), int(cyWeekly));
                QCOMPARE(Control<QStackedWidget>(*D, "pcMain").currentWidget(),
                    &Control<QWidget>(*D, "tsProgram"));
                Control<QPushButton>(*D, "btnNext").click();
                QCOMPARE(Control<QStackedWidget>(*D, "pcSteps").currentWidget(),
                    &Control<QWidget>(*D, "tsWeekly"));
                D->accept();
            });
        });
        QCOMPARE(
            Dlg.Execute(1, 0, paBackup, Dir, QString(), QString(), TaskNr, TrgNr, false), mrOk);
        QVERIFY(Messages.messages.isEmpty());
        // Fetched again because Execute has registered the task anew, and the pointer from before
        // the edit may belong to a definition that was replaced.
        Task = Scheduler->TaskFolder()->GetTask(0)->Definition();
        QCOMPARE(Task->GetAction(0)->GetArguments(), Arguments);
        QCOMPARE(Task->TriggerCount(), 1);
        QCOMPARE(Task->GetTrigger(0)->DaysOfWeek(), 32);
        QCOMPARE(Task->XmlText(), TriggerXml);

        // found by its user data; status; deleting its only trigger; deleting it
        QCOMPARE(Dlg.GetUserTask(paBackup, QStringLiteral("Daily")), 0);
        // Task numbers count from one here, while TaskNr above came back as 0 for the same task; 0
        // and 2 lie outside and give an empty text. Just the beginning is compared, as the next
        // run time depends on the day of the test.
        QVERIFY(Dlg.GetStatus(1).startsWith(
            QStringLiteral("Status: Ready\r\nLast run time: \r\nNext run time: ")));
        QCOMPARE(Dlg.GetStatus(0), QString());
        QCOMPARE(Dlg.GetStatus(2), QString());
        QList<QPair<QString, int>> Active;
        QCOMPARE(Dlg.GetActiveTasks(QFileInfo(ProgramFile).fileName(), Active), 1);
        QCOMPARE(Active.first().first, QStringLiteral("Backup-Daily"));
        // A longer name that ends with the program's file name must not match, so the comparison
        // has to cover the whole file name.
        QCOMPARE(
            Dlg.GetActiveTasks(QStringLiteral("x") + QFileInfo(ProgramFile).fileName(), Active), 0);
        QCOMPARE(Dlg.DeleteTrigger(1, 0), mrOk);
        QCOMPARE(Scheduler->TaskFolder()->GetTask(0)->Definition()->TriggerCount(), 0);
        Dlg.DeleteTask(1);
        QCOMPARE(Scheduler->TaskFolder()->TaskCount(), 0);
        QVERIFY(QDir(Units).entryList({QStringLiteral("sorvane-task-*")}, QDir::Files).isEmpty());
    }

    void mailTaskFoundByUserData()
    {
        auto Scheduler = NewScheduler(QStringLiteral("mail"));
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        sorvane::test::whenModalOpens<TInputStringDialog>([](TInputStringDialog* Box) {
            QCOMPARE(
                Control<QLineEdit>(*Box, "TextFeld").text(), QStringLiteral("Nestkeep-default"));
            Box->accept();
        });
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>([&](TTaskScheduleDialog* D) {
                // A mail task gets its arguments from the caller, so the wizard has no settings
                // page to show and opens on the schedule page. Two clicks on Next are enough to
                // finish: to the user page and then Done.
                QCOMPARE(Control<QStackedWidget>(*D, "pcMain").currentWidget(),
                    &Control<QWidget>(*D, "tsSchedule"));
                Control<QButtonGroup>(*D, "rgCycle").button(cyMonthly)->click();
                Control<QRadioButton>(*D, "rbSpecialday").setChecked(true);
                Control<TCheckComboBox>(*D, "ccMonthStart").SetSelected(16);  // last week
                Control<TCheckComboBox>(*D, "ccWeekdays").SetSelected(64);  // Sunday
                Control<QPushButton>(*D, "btnNext").click();
                Control<QPushButton>(*D, "btnNext").click();
            });
        });
        QCOMPARE(Dlg.Execute(-1, paNestkeep, QString(), QStringLiteral("default"),
                     QStringLiteral("-force default"), false),
            mrOk);
        // The number counts from one, and DEFAULT finds the user data ending in "default", so case
        // is ignored. The backup task in createAndEditTask gives 0, because its user data is just
        // "Backup" and names no job.
        QCOMPARE(Dlg.GetUserTask(paNestkeep, QStringLiteral("DEFAULT")), 1);
        TWinTask* Task = Scheduler->TaskFolder()->GetTask(0)->Definition();
        QCOMPARE(
            Scheduler->TaskFolder()->GetTask(0)->TaskName(), QStringLiteral("Nestkeep-default"));
        QCOMPARE(Task->UserData(), QStringLiteral("Nest-Keep-default"));
        QCOMPARE(Task->GetAction(0)->GetArguments(), QStringLiteral("-force default"));
        QVERIFY2(Task->GetTrigger(0)->RunOnLastWeekOfMonth(), qPrintable(Task->XmlText()));
        // Sunday was chosen as 64 in the program's mask and arrives as 1 in the task's mask, the
        // conversion tested in the weekdays table.
        QCOMPARE(Task->GetTrigger(0)->DaysOfWeek(), 1);
        QVERIFY(Messages.messages.isEmpty());
    }

    // "As any user with password" for the own account: registered, and logind asked to keep
    // the user's manager after logout; a refusal is told, the task stays registered.
    void passwordTaskToldWhenLingeringRefused_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("granted") << true;
        QTest::newRow("refused") << false;
    }
    void passwordTaskToldWhenLingeringRefused()
    {
        QFETCH(bool, allowed);
        auto Scheduler = NewScheduler(QStringLiteral("linger-") + QString::number(allowed));
        // Set for each row, since the row where the request is granted leaves it on in the shared
        // host. The check below would then see the state of the previous row.
        FHost->Lingering = false;
        FHost->LingerAllowed = allowed;
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>([&](TTaskScheduleDialog* D) {
                Control<QPushButton>(*D, "btnNext").click();
                Control<QPushButton>(*D, "btnNext").click();
                Control<QRadioButton>(*D, "rbAnyUser").setChecked(true);
                Control<QLineEdit>(*D, "edUser").setText(GetLoginName());
                Control<QLineEdit>(*D, "edPwd").setText(QStringLiteral("secret"));
                Control<QPushButton>(*D, "btnNext").click();
            });
        });
        const TModalResult Result =
            Dlg.Execute(-1, paSchedule, QString(), QStringLiteral("Plan"), QString(), false);
        // Put back before the checks, because a failing one leaves the function at once and later
        // tests would find a host that still refuses.
        FHost->LingerAllowed = true;
        QCOMPARE(Result, mrOk);
        QCOMPARE(Scheduler->TaskFolder()->GetTask(0)->Definition()->LogonType(), ltPassword);
        // The refusal changes neither the result, which is mrOk in both rows, nor the stored logon
        // type. It shows in the host's state and in the one message about running only while
        // logged on.
        QCOMPARE(FHost->Lingering, allowed);
        if (allowed) {
            QVERIFY(Messages.messages.isEmpty());
        } else {
            QCOMPARE(Messages.messages.size(), 1);
            QVERIFY2(Messages.messages[0].text.contains(
                         QStringLiteral("runs only while you are logged on")),
                qPrintable(Messages.messages[0].text));
        }
    }

    void importedTaskKeepsOnlyOurCommand()
    {
        auto Scheduler = NewScheduler(QStringLiteral("import"));
        const QString File = sorvane::test::testRoots().root() + QStringLiteral("/import/task.xml");
        QDir().mkpath(QFileInfo(File).path());
        {
            QFile Out(File);
            QVERIFY(Out.open(QIODevice::WriteOnly));
            // The document has two actions: a program of this suite under a Windows path, and a
            // foreign command. After the import just the first may be left, so that an imported
            // file cannot bring other commands into the schedule. The inner block closes the file
            // before it is read.
            Out.write("<?xml version=\"1.0\"?><Task version=\"1.2\" "
                      "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                      "<Triggers><TimeTrigger><StartBoundary>2030-01-01T08:00:00</StartBoundary></"
                      "TimeTrigger></Triggers>"
                      "<Actions><Exec><Command>C:\\Program "
                      "Files\\Sorvane\\Slotwright.exe</Command><Arguments>Plan</Arguments></Exec>"
                      "<Exec><Command>/bin/rm</Command><Arguments>-rf "
                      "/</Arguments></Exec></Actions></Task>");
        }
        sorvane::test::RecordingMessageService Messages;
        TTaskScheduleDialog Dlg;
        Dlg.InitTaskScheduler(Scheduler.get());
        QTimer::singleShot(0, &Dlg, [&] {
            sorvane::test::whenModalOpens<TTaskScheduleDialog>([&](TTaskScheduleDialog* D) {
                QCOMPARE(Control<QButtonGroup>(*D, "rgCycle").checkedId(), int(cyOneTime));
                QCOMPARE(Control<QLineEdit>(*D, "edTasks").text(), QStringLiteral("Plan"));
                Control<QPushButton>(*D, "btnNext").click();
                Control<QPushButton>(*D, "btnNext").click();
                Control<QPushButton>(*D, "btnNext").click();
            });
        });
        // For an import the argument that otherwise holds the jobs or the name is the path of the
        // file. Name, trigger and arguments then come from the document, as the checks in the
        // callback show.
        QCOMPARE(Dlg.Execute(-2, paSchedule, QString(), File, QString(), false), mrOk);
        TWinTask* Task = Scheduler->TaskFolder()->GetTask(0)->Definition();
        QCOMPARE(Task->ActionCount(), 1);
        // The Windows folder is replaced by the folder of the running program and .exe is dropped,
        // the same change that the retargetProgram table tests. Quotes are taken off first, as the
        // folder may contain a blank.
        QCOMPARE(
            DequotePath(Task->GetAction(0)->GetPath()), ProgramDir + QStringLiteral("Slotwright"));
        QVERIFY(Messages.messages.isEmpty());
    }
};

// The test class has Q_OBJECT but is declared in a .cpp file, so the code that moc makes for it
// has to be included here, after the complete class. Without that line the program would not link.
SORVANE_TEST_MAIN(TestTaskSchedDlg)
#include "tst_TaskSchedDlg.moc"
