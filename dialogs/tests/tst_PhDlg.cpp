/*
 * Tests the placeholder picker in two layers. The first tests call the Ph... functions directly
 * and check the items of each page, their links to other pages, the placeholder a choice yields
 * and the limits of its cycle number. The later ones drive a real TPlaceHolderDialog:
 * whenModalOpens registers a lambda that works the controls, then InsertPlaceholder opens the
 * dialog and its return value is compared. Controls are found by object name, built from the page
 * and the item index, such as rbPath9, so reordering items changes what these tests click.
 */
#include "common/BuConsts.h"
#include "common/PlaceHolders.h"
#include "common/WinUtils.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QtTest>

using sorvane::test::Control;
using sorvane::test::whenModalOpens;

// Lets QTest keep the two enums as column values, so that addColumn and QFETCH can carry them from
// the _data slots to the tests.
Q_DECLARE_METATYPE(TPhPage)
Q_DECLARE_METATYPE(TPhType)

class TestPhDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pages_data()
    {
        QTest::addColumn<TPhPage>("page");
        QTest::addColumn<int>("count");
        // Index of the item a page starts on. It is 1 for the pages before and after a run,
        // because their item 0 is a link to the date page and yields no placeholder.
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("firstCaption");
        QTest::addColumn<QString>("lastCaption");
        QTest::addColumn<QString>("lastPlaceholder");  // empty: a link
        QTest::newRow("date") << tsDateTime << 13 << 0 << "Date (e.g. 2010-12-04)"
                              << "Other"
                              << "";
        QTest::newRow("time") << tsTime << 12 << 0 << "Time (000000 .. 235959)"
                              << "Other"
                              << "";
        QTest::newRow("path") << tsPath << 10 << 0 << "My Documents"
                              << "Other environment variables"
                              << "";
        QTest::newRow("system") << tsSystem << 9 << 0 << "User application data"
                                << "Program data"
                                << "%programdata%";
        QTest::newRow("mail") << tsMail << 7 << 0 << "Task name"
                              << "Status of action"
                              << "%status%";
        QTest::newRow("before") << tsPreExec << 9 << 1 << "Date and time"
                                << "Password"
                                << "%password%";
        QTest::newRow("after") << tsPostExec << 11 << 1 << "Date and time"
                               << "Backup status"
                               << "%status%";
        QTest::newRow("backup log") << tsBuLog << 10 << 0 << "Date (e.g. 2010-12-04)"
                                    << "Volume name of destination"
                                    << "%volume%";
        QTest::newRow("other logs") << tsOtherLog << 7 << 0 << "Date (e.g. 2010-12-04)"
                                    << "Computer name"
                                    << "%computername%";
        QTest::newRow("portable") << tsPortable << 13 << 0 << "Device name"
                                  << "Year (e.g. 2010)"
                                  << "%year%";
    }
    void pages()
    {
        QFETCH(TPhPage, page);
        QFETCH(int, count);
        QFETCH(int, first);
        QFETCH(QString, firstCaption);
        QFETCH(QString, lastCaption);
        QFETCH(QString, lastPlaceholder);
        const QList<TPhItem> items = PhPageItems(page);
        QCOMPARE(items.size(), count);
        QCOMPARE(PhFirstItem(page), first);
        QCOMPARE(items.first().Caption, firstCaption);
        QCOMPARE(items.last().Caption, lastCaption);
        QCOMPARE(items.last().Placeholder, lastPlaceholder);
        // An item is either a placeholder or a link, so the last item must have a link exactly
        // when the row gives an empty placeholder.
        QCOMPARE(items.last().Link.has_value(), lastPlaceholder.isEmpty());
        QVERIFY(!PhPageCaption(page).isEmpty());
    }

    // Every placeholder choice gives its table's entry, in table order.
    void tables()
    {
        // Collects the results of Count neighbouring items. The cycle of 5 is passed throughout,
        // but must leave no trace in the compared items, as the tables hold plain placeholders.
        auto placeholders = [](TPhPage Page, int From, int Count) {
            QStringList result;
            for (int i = From; i < From + Count; ++i)
                result.append(PhResult(Page, i, 5));
            return result;
        };
        auto table = [](const auto& Table, int From, int Count) {
            QStringList result;
            for (int i = From; i < From + Count; ++i)
                result.append(QString(Table[std::size_t(i)]));
            return result;
        };
        // Stops at 12 of the 13 items because item 12 is the link "Other". The path page likewise
        // has 10 items, of which the first 9 are compared.
        QCOMPARE(placeholders(tsDateTime, 0, 12), table(DatePlaceholders, 0, 12));
        QCOMPARE(placeholders(tsPath, 0, 9), table(FolderPlaceholders, 0, 9));
        QCOMPARE(placeholders(tsSystem, 0, 9), table(SystemFolderPlaceholders, 0, 9));
        QCOMPARE(placeholders(tsMail, 0, 7), table(MailPlaceholders, 0, 7));
        // Page and table are shifted by one here: item 0 is the link to the date page, so item 1
        // is table entry 0. Both run pages read the same table, and the page for after the run
        // goes two entries further, so a new entry in the middle of the table would move the items
        // of both.
        QCOMPARE(placeholders(tsPreExec, 1, 8), table(ExecPlaceholders, 0, 8));
        QCOMPARE(placeholders(tsPostExec, 1, 10), table(ExecPlaceholders, 0, 10));
        // The two log pages also share one table: the backup log uses ten entries and the other
        // logs only the first seven. The order of the table therefore matters to both.
        QCOMPARE(placeholders(tsBuLog, 0, 10), table(LogNamePlaceholders, 0, 10));
        QCOMPARE(placeholders(tsOtherLog, 0, 7), table(LogNamePlaceholders, 0, 7));
        QCOMPARE(placeholders(tsPortable, 0, 13), table(DevicePlaceholders, 0, 13));
        // Only items 7 to 10 are compared with the table. Items 3 to 6 write the cycle into their
        // result and are covered by cycles(), and item 11 is a link.
        QCOMPARE(placeholders(tsTime, 7, 4), table(TimePlaceholders, 7, 4));
        QCOMPARE(PhPageItems(tsBuLog)[8].Caption, QStringLiteral("Drive of destinatiom"));
    }

    void links_data()
    {
        QTest::addColumn<TPhPage>("page");
        QTest::addColumn<int>("item");
        QTest::addColumn<TPhPage>("target");
        // Tells whether following the link puts the target page back on its first item. That holds
        // for the two "Other" links between the date and time pages, while the other links leave
        // the selection of the target page alone.
        QTest::addColumn<bool>("selectsFirst");
        QTest::newRow("date: Other") << tsDateTime << 12 << tsTime << true;
        QTest::newRow("time: Other") << tsTime << 11 << tsDateTime << true;
        QTest::newRow("path: environment") << tsPath << 9 << tsSystem << false;
        QTest::newRow("before: date") << tsPreExec << 0 << tsDateTime << false;
        QTest::newRow("after: date") << tsPostExec << 0 << tsDateTime << false;
    }
    void links()
    {
        QFETCH(TPhPage, page);
        QFETCH(int, item);
        QFETCH(TPhPage, target);
        QFETCH(bool, selectsFirst);
        const TPhItem choice = PhPageItems(page)[item];
        QCOMPARE(choice.Link, std::optional<TPhPage>(target));
        QCOMPARE(choice.LinkSelectsFirst, selectsFirst);
        // A link yields an empty string even though a valid cycle is passed.
        QCOMPARE(PhResult(page, item, 2), QString());
    }

    void pageOfType_data()
    {
        QTest::addColumn<TPhType>("type");
        QTest::addColumn<TPhPage>("page");
        QTest::newRow("time") << ptTime << tsDateTime;
        QTest::newRow("path") << ptPath << tsPath;
        QTest::newRow("mail") << ptMail << tsMail;
        QTest::newRow("before") << ptPreEx << tsPreExec;
        QTest::newRow("after") << ptPostEx << tsPostExec;
        QTest::newRow("backup log") << ptBuLog << tsBuLog;
        QTest::newRow("other logs") << ptOtherLog << tsOtherLog;
        QTest::newRow("portable") << ptPortable << tsPortable;
        // A value outside the enum falls back to the date page.
        QTest::newRow("unknown") << TPhType(42) << tsDateTime;
    }
    void pageOfType()
    {
        QFETCH(TPhType, type);
        QFETCH(TPhPage, page);
        QCOMPARE(PhPageOfType(type), page);
    }

    void cycles_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<qint64>("cycle");
        // The largest cycle the item takes; 0 means that it has no cycle. Numbers above the
        // maximum are cut down to it, so 367 days become 366, while 0 and negative numbers become
        // 2 instead of the nearest limit.
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("result");
        QTest::newRow("weeks 4") << 4 << qint64(4) << 53 << "%w#4%";
        QTest::newRow("days 366") << 3 << qint64(366) << 366 << "%d#366%";
        QTest::newRow("days 367 clamps") << 3 << qint64(367) << 366 << "%d#366%";
        QTest::newRow("months 50 clamps to 12") << 5 << qint64(50) << 12 << "%m#12%";
        QTest::newRow("months 150 clamps to 12") << 5 << qint64(150) << 12 << "%m#12%";
        QTest::newRow("versions 100 clamps to 99") << 6 << qint64(100) << 99 << "%v#99%";
        QTest::newRow("0 becomes 2") << 6 << qint64(0) << 99 << "%v#2%";
        QTest::newRow("negative becomes 2") << 3 << qint64(-7) << 366 << "%d#2%";
        // With a maximum of 0 the passed 50 is ignored and the plain placeholder comes back,
        // without a # part.
        QTest::newRow("no cycle: hour") << 1 << qint64(50) << 0 << "%hour%";
    }
    void cycles()
    {
        QFETCH(int, item);
        QFETCH(qint64, cycle);
        QFETCH(int, maximum);
        QFETCH(QString, result);
        QCOMPARE(PhCycleMaximum(tsTime, item), maximum);
        QCOMPARE(PhResult(tsTime, item, cycle), result);
    }

    void heightRule()
    {
        // The group height grows by 5 percent and is rounded before the height of the bottom panel
        // is added: 290 gives 304.5, then 305, and 305 + 36 = 341.
        QCOMPARE(PickerClientHeight(300, 36), 351);  // 315 + 36
        QCOMPARE(PickerClientHeight(290, 36), 341);  // 304.5 rounds up
        TPlaceHolderDialog dialog;
        // Goes through the pages by number, so the values of TPhPage have to run from 0 to
        // PhPageCount - 1 without gaps.
        for (int p = 0; p < PhPageCount; ++p) {
            const auto page = TPhPage(p);
            dialog.ShowPage(page);
            QCOMPARE(dialog.CurrentPage(), page);
            const auto* group = Control<QStackedWidget>(dialog, "PageControl")
                                    .currentWidget()
                                    ->findChild<QGroupBox*>();
            // Uses the size hint of the group box, not its present height, since the dialog height
            // is derived from what the page needs. QWidget::height() leaves out the window frame,
            // so it can be compared with a client height.
            QCOMPARE(dialog.height(),
                PickerClientHeight(
                    group->sizeHint().height(), Control<QWidget>(dialog, "pnBottom").height()));
        }
    }

    void pathOKOnFirstItem()
    {
        // The lambda has to be registered before InsertPlaceholder is called, because that call
        // returns only after the dialog has closed. The same order is kept in the tests below.
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Insert placeholder"));
            QCOMPARE(dialog->CurrentPage(), tsPath);
            // The key goes to the focused widget and not to the OK button, which shows that Return
            // accepts the dialog from within the choices.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(InsertPlaceholder(std::nullopt, ptPath, QString()), QStringLiteral("%sorvpath%"));
    }

    void cancelGivesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Cancel button") << false;
    }
    void cancelGivesNothing()
    {
        QFETCH(bool, escape);
        whenModalOpens<TPlaceHolderDialog>([escape](TPlaceHolderDialog* dialog) {
            if (escape)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                QTest::mouseClick(&Control<QPushButton>(*dialog, "CancelBtn"), Qt::LeftButton);
        });
        // Both ways of leaving give an empty string, so a caller sees no difference between Escape
        // and the button.
        QCOMPARE(InsertPlaceholder(std::nullopt, ptPath, QString()), QString());
    }

    void pathLeadsToSystem()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            // Kept to show further down that the switch of pages really resized the window; the
            // formula alone would also hold if both pages had the same height.
            const int before = dialog->height();
            // Clicking a link changes the page at once, without OK, and the dialog stays open for
            // the real choice.
            Control<QRadioButton>(*dialog, "rbPath9").click();  // "Other environment variables"
            QCOMPARE(dialog->CurrentPage(), tsSystem);
            QCOMPARE(dialog->height(),
                PickerClientHeight(Control<QGroupBox>(*dialog, "gbSystem").sizeHint().height(),
                    Control<QWidget>(*dialog, "pnBottom").height()));
            QVERIFY(dialog->height() != before);
            Control<QRadioButton>(*dialog, "rbSystem8").click();  // "Program data"
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QCOMPARE(
            InsertPlaceholder(std::nullopt, ptPath, QString()), QStringLiteral("%programdata%"));
    }

    void arrowKeysChoose()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            QCOMPARE(QApplication::focusWidget(), &Control<QRadioButton>(*dialog, "rbPath0"));
            // Each Down moves both the focus and the selection, so the focused widget is asked for
            // anew before every key. Two steps lead from item 0 to item 2.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QCOMPARE(dialog->SelectedItem(tsPath), 2);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(InsertPlaceholder(std::nullopt, ptPath, QString()), QStringLiteral("%profile%"));
    }

    void preExecStartsOnTheTaskName()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            QCOMPARE(dialog->CurrentPage(), tsPreExec);
            // Starting on item 0 would follow its link to the date page, so the selection begins
            // at item 1, the task name.
            QCOMPARE(dialog->SelectedItem(tsPreExec), 1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(InsertPlaceholder(std::nullopt, ptPreEx, QString()), QStringLiteral("%taskname%"));
    }

    void dateAndTimeLinks()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            Control<QRadioButton>(*dialog, "rbPreExec0").click();  // "Date and time"
            QCOMPARE(dialog->CurrentPage(), tsDateTime);
            // Moves the date page off its first item, so that the check for item 0 after the way
            // back proves a reset and not merely an untouched selection.
            Control<QRadioButton>(*dialog, "rbDateTime3").click();
            Control<QRadioButton>(*dialog, "rbDateTime12").click();  // "Other"
            QCOMPARE(dialog->CurrentPage(), tsTime);
            QCOMPARE(dialog->SelectedItem(tsTime), 0);
            // The time page opens on item 0, which has no cycle, so both cycle controls must be
            // hidden at this point.
            QVERIFY(!Control<TRangeEdit>(*dialog, "reCycle").isVisible());
            QVERIFY(!Control<TNumUpDown>(*dialog, "udCycle").isVisible());
            const int height = dialog->height();
            Control<QRadioButton>(*dialog, "rbTime4").click();  // weeks: the cycle appears
            // The cycle controls appear inside the page, so showing them must not change the
            // height of the dialog.
            QCOMPARE(dialog->height(), height);
            QVERIFY(Control<TRangeEdit>(*dialog, "reCycle").isVisible());
            QVERIFY(Control<TNumUpDown>(*dialog, "udCycle").isVisible());
            QCOMPARE(Control<TRangeEdit>(*dialog, "reCycle").MaxValue(), 53);
            Control<QRadioButton>(*dialog, "rbTime11").click();  // "Other"
            QCOMPARE(dialog->CurrentPage(), tsDateTime);
            QCOMPARE(dialog->SelectedItem(tsDateTime), 0);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        // The result belongs to the page on view when OK is pressed, here the first date item, and
        // not to the page for which the dialog was opened.
        QCOMPARE(InsertPlaceholder(std::nullopt, ptPreEx, QString()), QStringLiteral("%date%"));
    }

    void monthsClampTheTypedCycle()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            Control<QRadioButton>(*dialog, "rbDateTime12").click();
            Control<QRadioButton>(*dialog, "rbTime3").click();  // days, up to 366
            TRangeEdit* cycle = &Control<TRangeEdit>(*dialog, "reCycle");
            QCOMPARE(cycle->MaxValue(), 366);
            // Beside its choice, with the up/down buttons beside it.
            QRadioButton* days = &Control<QRadioButton>(*dialog, "rbTime3");
            // The edit is placed by the layout, which may settle only when events are processed,
            // hence the retry. The probe point lies one pixel inside the left edge of the choice
            // at mid-height of the edit, so it tests that both are on the same line.
            QTRY_VERIFY(days->geometry().contains(days->x() + 1, cycle->geometry().center().y()));
            QVERIFY(cycle->x() >= days->x() + days->sizeHint().width());
            // QRect::right() is the last column inside the rectangle, so right() + 1 means that
            // the buttons touch the edit with no gap.
            QCOMPARE(Control<TNumUpDown>(*dialog, "udCycle").geometry().left(),
                cycle->geometry().right() + 1);
            QCOMPARE(Control<TNumUpDown>(*dialog, "udCycle").y(), cycle->y());
            cycle->setFocus();
            // Selecting the old text makes the typed 50 replace it instead of being added to it.
            cycle->selectAll();
            QTest::keyClicks(cycle, QStringLiteral("50"));
            // click() alone does not move the focus, so it is set first; the edit then loses the
            // focus with 50 in it, as it would under a user's mouse. 50 is valid for days, up to
            // 366, and choosing months must cut it to 12.
            Control<QRadioButton>(*dialog, "rbTime5").setFocus();
            Control<QRadioButton>(*dialog, "rbTime5").click();  // months
            QCOMPARE(cycle->MaxValue(), 12);
            // Trimmed because only the number matters here, not blanks around it.
            QCOMPARE(cycle->text().trimmed(), QStringLiteral("12"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QCOMPARE(InsertPlaceholder(std::nullopt, ptTime, QString()), QStringLiteral("%m#12%"));
    }

    void badCycleTextNeverReachesTheResult()
    {
        sorvane::test::RecordingMessageService recorder;
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            Control<QRadioButton>(*dialog, "rbDateTime12").click();
            Control<QRadioButton>(*dialog, "rbTime6").click();  // versions
            // Sets the text directly instead of typing it, so that a non-number is in the edit
            // when OK is clicked. The result then carries 2, the same value that cycles() expects
            // for 0.
            Control<TRangeEdit>(*dialog, "reCycle").setText(QStringLiteral("x"));
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QCOMPARE(InsertPlaceholder(std::nullopt, ptTime, QString()), QStringLiteral("%v#2%"));
    }

    void upDownStepsTheCycle()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            Control<QRadioButton>(*dialog, "rbDateTime12").click();
            Control<QRadioButton>(*dialog, "rbTime4").click();  // weeks
            // No number is typed in this test, so the final 4 pins down both the starting value
            // and the step: 2, 3, 4.
            Control<TNumUpDown>(*dialog, "udCycle").StepUp();
            Control<TNumUpDown>(*dialog, "udCycle").StepUp();
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QCOMPARE(InsertPlaceholder(std::nullopt, ptTime, QString()), QStringLiteral("%w#4%"));
    }

    void noHintKey()
    {
        sorvane::test::RecordingMessageService recorder;
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
            // F11 must neither close the dialog nor raise a message. The dialog is then rejected
            // by hand so that InsertPlaceholder can return; its result is of no interest here.
            QVERIFY(dialog->isVisible());
            dialog->reject();
        });
        InsertPlaceholder(std::nullopt, ptPath, QString());
        QVERIFY(recorder.messages.isEmpty());
    }

    void mailCaptionNamesTheAction()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            QCOMPARE(dialog->CurrentPage(), tsMail);
            QCOMPARE(Control<QGroupBox>(*dialog, "gbMail").title(),
                QStringLiteral("Placeholder for backup"));
            // The text passed to InsertPlaceholder goes into the title of the mail group only. The
            // path group can be checked although another page is on view, because its controls
            // exist as well.
            QCOMPARE(
                Control<QGroupBox>(*dialog, "gbPath").title(), QStringLiteral("Placeholder for"));
            Control<QRadioButton>(*dialog, "rbMail3").click();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(InsertPlaceholder(std::nullopt, ptMail, QStringLiteral("backup")),
            QStringLiteral("%start%"));
    }

    // Each call starts from the designed choices: nothing is kept from the last one.
    void everyCallStartsAfresh()
    {
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            // Leaves the first item before cancelling, so that a selection carried over to the
            // next call would show up as 5 instead of 0.
            Control<QRadioButton>(*dialog, "rbPortable5").click();
            dialog->reject();
        });
        InsertPlaceholder(std::nullopt, ptPortable, QString());
        // A second lambda is registered for the second opening.
        whenModalOpens<TPlaceHolderDialog>([](TPlaceHolderDialog* dialog) {
            QCOMPARE(dialog->SelectedItem(tsPortable), 0);
            QTest::mouseClick(&Control<QPushButton>(*dialog, "OKBtn"), Qt::LeftButton);
        });
        QCOMPARE(
            InsertPlaceholder(std::nullopt, ptPortable, QString()), QStringLiteral("%device%"));
    }

    void placement()
    {
        // Declared before the dialogs, which are its children on the stack: they must be destroyed
        // first, as a parent deletes the children it still has. Its small size and place near the
        // corner keep its centre away from that of the screen, so the two ways of centring can be
        // told apart.
        QWidget mainForm;
        mainForm.setGeometry(10, 10, 200, 150);
        mainForm.show();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        {
            TPlaceHolderDialog dialog(&mainForm);
            dialog.Prepare(DefaultDialogPos, ptTime, QString());
            // In the middle of the screen, not over the main window.
            QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);
        }
        {
            TPlaceHolderDialog dialog(&mainForm);
            // Asks for a place 10 pixels from the right edge, where the dialog cannot fit. It is
            // moved left until its frame ends 20 pixels before the edge: with right() at 1919 and
            // a frame 400 wide, left is 1920 - 400 - 20 = 1500. The requested top of 20 stays as
            // it is.
            dialog.Prepare(QPoint(screen.right() - 10, 20), ptTime, QString());
            QCOMPARE(dialog.frameGeometry().left(),
                screen.right() + 1 - dialog.frameGeometry().width() - 20);
            QCOMPARE(dialog.frameGeometry().top(), 20);
        }
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included after it for
// the slots to be found and the program to link.
SORVANE_TEST_MAIN(TestPhDlg)
#include "tst_PhDlg.moc"
