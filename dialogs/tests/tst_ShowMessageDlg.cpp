/*
 * Checks the message boxes at two levels: pure functions that work out captions, buttons, closing
 * times and sizes, and real modal windows driven by simulated keys and clicks. A window test first
 * arms an action with WhenBoxOpens and then makes the blocking call, whose return value shows how
 * the box was answered. The current message service is global state shared by the tests, so init
 * puts the window service in place before a test and cleanup removes it. Tests of unattended
 * behaviour put a recording service in front and look at what reached it instead of at a window.
 */
#include "dialogs/ShowMessageDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

// QTest stores table cells as QVariant, so the types used as columns are declared as metatypes
// here. The macro has to stand at global scope, which is why these lines come before the anonymous
// namespace.
Q_DECLARE_METATYPE(TMsgDialogType)
Q_DECLARE_METATYPE(TMsgDlgBtn)
Q_DECLARE_METATYPE(TMsgIcon)
Q_DECLARE_METATYPE(TMsgDlgType)
Q_DECLARE_METATYPE(TMsgDlgButtons)

using sorvane::test::Control;

namespace {

// Has to be called before the code that opens the box: a modal call does not return until the box
// closes, so an action armed afterwards would come too late to answer it.
void WhenBoxOpens(std::function<void(TShowMsgDialog*)> Action)
{
    sorvane::test::whenModalOpens<TShowMsgDialog>(std::move(Action));
}

// Joins the captions in layout order, so one string comparison checks wording, accelerator marks,
// count and order together. A box without buttons gives an empty string.
QString ButtonCaptions(const TMsgBoxLayout& Layout)
{
    QStringList captions;
    for (const TMsgButtonLayout& button : Layout.Buttons)
        captions << button.Caption;
    return captions.join(QLatin1Char('|'));
}

QList<int> ButtonResults(const TMsgBoxLayout& Layout)
{
    QList<int> results;
    for (const TMsgButtonLayout& button : Layout.Buttons)
        results << button.Result;
    return results;
}

// The index of the default button, -1 when none is.
int DefaultIndex(const TMsgBoxLayout& Layout)
{
    for (qsizetype i = 0; i < Layout.Buttons.size(); ++i)
        if (Layout.Buttons.at(i).Default)
            return int(i);
    return -1;
}

// Counts live TShowMsgDialog objects among all widgets of the application, hidden ones included,
// so a box that was created but not shown would be found as well. The comparison adds 1 or 0 per
// widget.
int TopLevelBoxes()
{
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        count += qobject_cast<TShowMsgDialog*>(widget) != nullptr;
    return count;
}

}  // namespace

class TestShowMessageDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before each test function and each table row. It undoes what an earlier test
    // did to the service or the time unit; with a unit of 1000, a delay of 5 means 5000 ms.
    void init()
    {
        SetMessageService(&MsgWindowService());
        SetMsgDialogTimeUnit(1000);
    }
    void cleanup() { SetMessageService(nullptr); }

    // QTest calls the slot with the _data suffix first and then runs the slot of the same name
    // once per row. The defaultIndex column counts from 0 at the first button, and -1 means that
    // no button is the default.
    void layoutPerType_data()
    {
        QTest::addColumn<TMsgDialogType>("type");
        QTest::addColumn<TMsgDlgBtn>("defaultButton");
        QTest::addColumn<TMsgIcon>("icon");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<int>("defaultIndex");
        QTest::addColumn<int>("escape");

        using I = TMsgIcon;
        // A box with Close alone makes it the default whichever button is asked for: mbYes here
        // and mbCancel in the error row both give index 0. Close reports mrCancel, the same result
        // as Escape.
        QTest::newRow("information") << mdtInformation << mbYes << I::Information << "Information"
                                     << "&Close" << QList<int> {mrCancel} << 0 << mrCancel;
        QTest::newRow("warning") << mdtWarning << mbYes << I::Warning << "Warning"
                                 << "&Close" << QList<int> {mrCancel} << 0 << mrCancel;
        QTest::newRow("error") << mdtError << mbCancel << I::Error << "Error"
                               << "&Close" << QList<int> {mrCancel} << 0 << mrCancel;
        QTest::newRow("confirm, yes default")
            << mdtConfirm << mbYes << I::Question << "Confirm"
            << "&Yes|&No" << QList<int> {mrYes, mrNo} << 0 << mrNo;
        QTest::newRow("confirm, no default") << mdtConfirm << mbNo << I::Question << "Confirm"
                                             << "&Yes|&No" << QList<int> {mrYes, mrNo} << 1 << mrNo;
        // A default that the box does not contain is dropped, not replaced by a neighbour:
        // mbCancel is not among Yes and No, so the index is -1. Escape does not depend on the
        // default and still gives mrNo.
        QTest::newRow("confirm, cancel: no default")
            << mdtConfirm << mbCancel << I::Question << "Confirm"
            << "&Yes|&No" << QList<int> {mrYes, mrNo} << -1 << mrNo;
        QTest::newRow("confirm cancel")
            << mdtConfirmCancel << mbYes << I::Question << "Confirm"
            << "&Yes|Cancel" << QList<int> {mrYes, mrCancel} << 0 << mrCancel;
        // The button reads Yes but returns mrOk, so callers of this type must compare with mrOk.
        // Asking for mbYes as the default still selects it.
        QTest::newRow("confirm error: yes is OK")
            << mdtConfirmError << mbYes << I::Error << "Error"
            << "&Yes|Cancel" << QList<int> {mrOk, mrCancel} << 0 << mrCancel;
        QTest::newRow("confirm retry: no default")
            << mdtConfirmRetry << mbYes << I::Error << "Error"
            << "&Retry|Cancel" << QList<int> {mrRetry, mrCancel} << -1 << mrCancel;
        QTest::newRow("confirm retry, retry default")
            << mdtConfirmRetry << mbRetry << I::Error << "Error"
            << "&Retry|Cancel" << QList<int> {mrRetry, mrCancel} << 0 << mrCancel;
        QTest::newRow("yes, no or cancel")
            << mdtConfirmYesNo << mbNo << I::Question << "Confirm"
            << "&Yes|&No|Cancel" << QList<int> {mrYes, mrNo, mrCancel} << 1 << mrCancel;
        // The popup has no buttons to take a result from, so its escape result mrCancel has to
        // hold for an empty list too. It is also the one row where the timer runs with a delay of
        // 0.
        QTest::newRow("hint popup") << mdtCustom << mbYes << I::None << "Information"
                                    << "" << QList<int> {} << -1 << mrCancel;
    }
    void layoutPerType()
    {
        QFETCH(TMsgDialogType, type);
        QFETCH(TMsgDlgBtn, defaultButton);
        QFETCH(TMsgIcon, icon);
        QFETCH(QString, caption);
        QFETCH(QString, buttons);
        QFETCH(QList<int>, results);
        QFETCH(int, defaultIndex);
        QFETCH(int, escape);
        const TMsgBoxLayout layout = MsgBoxLayout(type, defaultButton, 0);
        QCOMPARE(layout.Icon, icon);
        QCOMPARE(layout.Caption, caption);
        QCOMPARE(ButtonCaptions(layout), buttons);
        QCOMPARE(ButtonResults(layout), results);
        QCOMPARE(DefaultIndex(layout), defaultIndex);
        QCOMPARE(layout.EscapeResult(), escape);
        QCOMPARE(layout.RunTimer, type == mdtCustom);
        // Every button is one the message service can name with the same result.
        for (const TMsgButtonLayout& button : layout.Buttons)
            QCOMPARE(ModalResultOf(button.Kind), button.Result);
    }

    // A delay above 0 turns the timer on for ordinary types as well, questions included, and
    // leaves the caption as the type sets it.
    void timedBoxKeepsItsIconsTitle()
    {
        const TMsgBoxLayout layout = MsgBoxLayout(mdtError, mbYes, 5);
        QVERIFY(layout.RunTimer);
        QCOMPARE(layout.Caption, QStringLiteral("Error"));
        QVERIFY(MsgBoxLayout(mdtConfirm, mbYes, 2).RunTimer);
    }

    // These rows start from a set of buttons instead of a dialog type. They fix the order on
    // screen, the button that Escape stands for, and the fallback when the wanted default has no
    // button.
    void layoutForServiceButtons_data()
    {
        QTest::addColumn<TMsgDlgButtons>("buttons");
        QTest::addColumn<TMsgDlgBtn>("defaultButton");
        QTest::addColumn<QString>("captions");
        QTest::addColumn<int>("escape");
        QTest::addColumn<int>("defaultResult");
        QTest::newRow("yes no cancel") << TMsgDlgButtons {mbYes, mbNo, mbCancel} << mbNo
                                       << "&Yes|&No|Cancel" << mrCancel << mrNo;
        // The buttons are given as No, Yes but shown as Yes, No, so the order of the argument does
        // not decide the order on screen. Without a Cancel button, No takes the Escape result.
        QTest::newRow("yes no: no is the cancel button")
            << TMsgDlgButtons {mbNo, mbYes} << mbYes << "&Yes|&No" << mrNo << mrYes;
        QTest::newRow("ok cancel")
            << TMsgDlgButtons {mbOK, mbCancel} << mbOK << "OK|Cancel" << mrCancel << mrOk;
        QTest::newRow("ok alone") << TMsgDlgButtons {mbOK} << mbOK << "OK" << mrOk << mrOk;
        // No moves behind both "to all" buttons because it is the cancel button here, and that one
        // stands last: Yes, No to All, Yes to All, No.
        QTest::newRow("to all") << TMsgDlgButtons {mbYes, mbNo, mbYesToAll, mbNoToAll} << mbYes
                                << "&Yes|N&o to All|Yes to &All|&No" << mrNo << mrYes;
        // With neither Cancel nor No nor Close present, Escape falls to the last button shown,
        // here Ignore, while the default stays at Retry as requested.
        QTest::newRow("no usual cancel: the last")
            << TMsgDlgButtons {mbAbort, mbRetry, mbIgnore} << mbRetry << "&Abort|&Retry|&Ignore"
            << mrIgnore << mrRetry;
        QTest::newRow("none: OK") << TMsgDlgButtons {} << mbOK << "OK" << mrOk << mrOk;
        // Help gets no button, so Close is the one left. The requested default mbHelp then has
        // nothing to point at and passes to Close, which gives mrClose for both Return and Escape.
        QTest::newRow("help has no window")
            << TMsgDlgButtons {mbHelp, mbClose} << mbHelp << "&Close" << mrClose << mrClose;
    }
    void layoutForServiceButtons()
    {
        QFETCH(TMsgDlgButtons, buttons);
        QFETCH(TMsgDlgBtn, defaultButton);
        QFETCH(QString, captions);
        QFETCH(int, escape);
        QFETCH(int, defaultResult);
        const TMsgBoxLayout layout =
            MsgBoxLayoutForButtons(mtWarning, QString(), buttons, defaultButton);
        QCOMPARE(layout.Icon, TMsgIcon::Warning);
        QCOMPARE(layout.Caption, QStringLiteral("Warning"));
        QCOMPARE(ButtonCaptions(layout), captions);
        QCOMPARE(layout.EscapeResult(), escape);
        QCOMPARE(layout.DefaultResult(), defaultResult);
        // A caption passed in wins over the one derived from the type; the empty string above is
        // what let the type supply "Warning".
        QCOMPARE(
            MsgBoxLayoutForButtons(mtCustom, QStringLiteral("Own"), buttons, defaultButton).Caption,
            QStringLiteral("Own"));
    }

    // With a delay above 0 the time is delay times unit and the text length plays no part. With a
    // delay of 0 it follows the length: 120 thousandths of a unit per character plus 2000.
    void autoCloseTimes_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("expected");
        QTest::newRow("5 s") << 5 << 300 << 1000 << 5000;
        // 40 characters give 40 * 120 + 2000 = 6800 thousandths, which at a unit of 1000 ms is
        // 6800 ms. The row with a unit of 10 scales the same sum down to 68 ms.
        QTest::newRow("popup of 40 characters") << 0 << 40 << 1000 << 6800;
        QTest::newRow("popup of 1 character") << 0 << 1 << 1000 << 2120;
        QTest::newRow("short unit") << 1 << 0 << 10 << 10;
        QTest::newRow("popup, short unit") << 0 << 40 << 10 << 68;
        // 2000000000 * 120 is about 2.4e11, far past the range of int, so the calculation needs a
        // wider type and must limit the result to INT_MAX before narrowing it.
        QTest::newRow("huge text held at int") << 0 << 2000000000 << 1000 << INT_MAX;
    }
    void autoCloseTimes()
    {
        QFETCH(int, delay);
        QFETCH(int, length);
        QFETCH(int, unit);
        QFETCH(int, expected);
        QCOMPARE(AutoCloseMs(delay, length, unit), expected);
    }

    // Expected sizes are written as sums of the metrics set in sizeRule. The info area is at least
    // as wide as the buttons and, without the custom flag, at least as high as icon top plus icon
    // height, 12 + 32 = 44.
    void sizeRule_data()
    {
        QTest::addColumn<QSize>("text");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("info");
        // left 56, top 12, icon 32, buttons 200 x 30, margin 10
        QTest::newRow("one short line: icon height, buttons width")
            << QSize(80, 15) << false << QSize(24 + 56 + 200, 44 + 30 + 30) << QSize(200, 44);
        QTest::newRow("two lines never lower than the icon")
            << QSize(80, 30) << false << QSize(280, 104) << QSize(200, 44);
        // Here the text exceeds both minimums, so it sets the size itself: 300 + 56 + 24 = 380
        // wide and 60 + 30 + 30 = 120 high.
        QTest::newRow("four lines") << QSize(300, 60) << false << QSize(380, 120) << QSize(300, 60);
        // With the custom flag the icon no longer sets the minimum height. It becomes twice the
        // top, 2 * 12 = 24, which still exceeds the text's 15, and the client height is 24 + 60 =
        // 84.
        QTest::newRow("popup: twice the top")
            << QSize(10, 15) << true << QSize(24 + 56 + 200, 84) << QSize(200, 24);
    }
    void sizeRule()
    {
        QFETCH(QSize, text);
        QFETCH(bool, custom);
        QFETCH(QSize, client);
        QFETCH(QSize, info);
        TMsgBoxMetrics metrics;
        metrics.Text = text;
        metrics.ButtonsWidth = 200;
        metrics.ButtonHeight = 30;
        metrics.InfoLeft = 56;
        metrics.InfoTop = 12;
        metrics.IconHeight = 32;
        metrics.Custom = custom;
        const TMsgBoxGeometry geometry = MsgBoxGeometry(metrics);
        QCOMPARE(geometry.Client, client);
        QCOMPARE(geometry.Info, info);
    }

    // ---- Windows ----

    void escapeOnConfirmationIsNo()
    {
        // The key goes to the label, not to the dialog. A QLabel does not use it, so it travels up
        // to the box, and the test covers keys that arrive through a child widget.
        WhenBoxOpens([](TShowMsgDialog* box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
            QTest::keyClick(&Control<QLabel>(*box, "stInfo"), Qt::Key_Escape);
        });
        QVERIFY(!ConfirmDialog(QStringLiteral("Delete the file?")));
        TModalResult result = mrNone;
        // Yes is the default of this box, yet Escape must give mrNo: it follows the layout's
        // cancel button and not the default one.
        WhenBoxOpens([](TShowMsgDialog* box) { QTest::keyClick(box, Qt::Key_Escape); });
        result = ExecuteMsgDialog(
            std::nullopt, QStringLiteral("Sure?"), 0, mdtConfirm, mbYes, dmActiveForm);
        QCOMPARE(result, mrNo);
    }

    // The same key gives opposite answers because only the default differs: ConfirmDialog starts
    // on Yes, while the second box is asked to start on No.
    void returnPressesTheDefaultButton()
    {
        WhenBoxOpens([](TShowMsgDialog* box) {
            QTest::keyClick(&Control<QLabel>(*box, "stInfo"), Qt::Key_Return);
        });
        QVERIFY(ConfirmDialog(QStringLiteral("Go on?")));
        WhenBoxOpens([](TShowMsgDialog* box) {
            QTest::keyClick(&Control<QLabel>(*box, "stInfo"), Qt::Key_Return);
        });
        QVERIFY(!ConfirmDialogAt(std::nullopt, QStringLiteral("Go on?"), mbNo));
    }

    // Object names go by position, not by meaning. With three buttons btCenter is the middle one,
    // No; with two buttons btCenter is the first, Retry below, so a test must know the count
    // before it picks a name.
    void buttonsGiveTheirResults()
    {
        WhenBoxOpens([](TShowMsgDialog* box) {
            QCOMPARE(box->findChildren<QPushButton*>().size(), 3);
            QCOMPARE(
                box->findChildren<QPushButton*>().at(0)->objectName(), QStringLiteral("btLeft"));
            QTest::mouseClick(&Control<QPushButton>(*box, "btCenter"), Qt::LeftButton);
        });
        QCOMPARE(ConfirmYesNoDialogAt(std::nullopt, QStringLiteral("Save?")), mrNo);
        WhenBoxOpens([](TShowMsgDialog* box) {
            // The retry layout has no default, and the widgets must agree. QDialog can promote
            // auto-default buttons by itself, so the flag is checked on the open window and not
            // just in the layout.
            for (QPushButton* button : box->findChildren<QPushButton*>())
                QVERIFY(!button->isDefault());
            QTest::mouseClick(&Control<QPushButton>(*box, "btCenter"), Qt::LeftButton);
        });
        QVERIFY(ConfirmRetryDialog(QStringLiteral("The drive is not ready.")));
    }

    void timedBoxClosesByItself()
    {
        // At 20 ms per unit a delay of 1 closes the box after 20 ms. The limit of 4000 ms below
        // leaves room for slow machines and still shows that the box did not wait for an answer.
        SetMsgDialogTimeUnit(20);
        QString title;
        WhenBoxOpens([&](TShowMsgDialog* box) { title = box->windowTitle(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ErrorDialog(QStringLiteral("Backup failed"), 1), mrCancel);
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(title, QStringLiteral("Error"));

        // The hint popup: no icon, no buttons, 120 units per character plus 2000 thousandths.
        bool bare = false;
        // The values are gathered while the box is open and checked after the call returns. For 40
        // characters the timer interval must be 20 * 6800 / 1000 = 136 ms.
        WhenBoxOpens([&](TShowMsgDialog* box) {
            bare = Control<QLabel>(*box, "imgIcon").isHidden()
                && box->findChildren<QPushButton*>().isEmpty()
                && Control<QTimer>(*box, "tmClose").interval() == 20 * 6800 / 1000;
        });
        QCOMPARE(MessageDialog(QString(40, QLatin1Char('h')), mdtCustom), mrCancel);
        QVERIFY(bare);
    }

    // The delay of 100 units is 100 seconds here, so returning in under 50 seconds shows that the
    // key closed the box and not the timer. Close is the only button, so no answer can be given by
    // mistake.
    void anyKeyClosesTimedBoxWithoutAnswers()
    {
        WhenBoxOpens([](TShowMsgDialog* box) {
            QTest::keyClick(&Control<QLabel>(*box, "stInfo"), Qt::Key_A);
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(InfoDialog(QStringLiteral("Done"), 100), mrCancel);
        QVERIFY(clock.elapsed() < 50000);
    }

    // Counterpart of the test above: once a timed box asks a question, an unrelated key must
    // neither close it nor choose a result.
    void strayKeyDoesNotAnswerTimedQuestion()
    {
        bool stillOpen = false;
        WhenBoxOpens([&](TShowMsgDialog* box) {
            QTest::keyClick(&Control<QLabel>(*box, "stInfo"), Qt::Key_A);
            stillOpen = box->isVisible();
            QTest::mouseClick(&Control<QPushButton>(*box, "btCenter"), Qt::LeftButton);
        });
        // The default is No and the click is on Yes, so mrYes can only come from the click. Had
        // the key or the timer ended the box, the result would differ.
        QCOMPARE(ExecuteMsgDialog(std::nullopt, QStringLiteral("Overwrite?"), 100, mdtConfirm, mbNo,
                     dmActiveForm),
            mrYes);
        QVERIFY(stillOpen);
    }

    // Without a timer an ordinary key is ignored even in a box that has just a Close button. F11
    // closes it all the same and reports mrCancel.
    void f11ClosesAnUntimedBox()
    {
        bool stayed = false;
        WhenBoxOpens([&](TShowMsgDialog* box) {
            QTest::keyClick(&Control<QLabel>(*box, "stInfo"), Qt::Key_B);
            stayed = box->isVisible();
            QTest::keyClick(&Control<QLabel>(*box, "stInfo"), Qt::Key_F11);
        });
        QCOMPARE(InfoDialog(QStringLiteral("Note")), mrCancel);
        QVERIFY(stayed);
    }

    void onlyTheNoPositionCentres()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint placed;
        QSize size;
        // Position and size are read while the box is open, then reject ends the modal call so the
        // test can go on. The captures are references, so each later box overwrites the values of
        // the one before.
        auto record = [&](TShowMsgDialog* box) {
            placed = box->pos();
            size = box->size();
            box->reject();
        };
        WhenBoxOpens(record);
        InfoDialogAt(QPoint(-1, 100), QStringLiteral("Here"));
        // A negative coordinate is a real place (monitors left of the primary one): the box
        // goes there and is then kept inside the work area.
        QCOMPARE(placed, QPoint(area.left() + WorkAreaMarginLeft, 100));

        WhenBoxOpens(record);
        InfoDialogAt(std::nullopt, QStringLiteral("Here"));
        QCOMPARE(placed,
            QPoint(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2));
        WhenBoxOpens(record);
        // DefaultDialogPos must centre in the same way as an absent position, unlike an explicit
        // point such as (-1, 100) above.
        InfoDialogAt(DefaultDialogPos, QStringLiteral("Here"), dmPrimary);
        QCOMPARE(placed,
            QPoint(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2));
    }

    // An empty text returns mrNone without opening anything, so no action is armed here. Callers
    // that get a bool see false, which means that an empty question counts as not confirmed.
    void emptyTextCreatesNoWindow()
    {
        QCOMPARE(ErrorDialog(QString()), mrNone);
        QVERIFY(!ConfirmDialog(QString()));
        // Has to come before the local box below, which would itself be counted.
        QCOMPARE(TopLevelBoxes(), 0);
        TShowMsgDialog box;
        QCOMPARE(box.Execute(std::nullopt, QString(), 0, mdtError, mbYes, dmActiveForm), mrNone);
        QVERIFY(!box.isVisible());
    }

    void twoLinesAreNeverLowerThanTheIcon()
    {
        TShowMsgDialog box;
        // Prepare fills and lays out the box without running it, so the geometry can be read right
        // away and no modal loop has to be answered. The same object is prepared again further
        // down and must then fit its new text.
        box.Prepare(std::nullopt, QStringLiteral("First line\r\nSecond line"),
            MsgBoxLayout(mdtWarning, mbYes, 0), 0, dmActiveForm);
        const QLabel* info = &Control<QLabel>(box, "stInfo");
        const QFontMetrics metrics(info->font());
        QVERIFY(info->height() >= 2 * metrics.height());
        // Two lines of text may still be lower than the icon, so the bottom edges are compared as
        // well as the line heights.
        QVERIFY(info->geometry().bottom() >= Control<QLabel>(box, "imgIcon").geometry().bottom());
        QVERIFY(info->width() >= metrics.horizontalAdvance(QStringLiteral("Second line")));

        // Lines of Linux origin break at a lone LF too.
        box.Prepare(std::nullopt, QStringLiteral("1\n2\n3\n4\n5"),
            MsgBoxLayout(mdtWarning, mbYes, 0), 0, dmActiveForm);
        QVERIFY(info->height() >= 5 * metrics.height());
        // The buttons sit below the text, inside the box.
        const QPushButton* close = &Control<QPushButton>(box, "btClose");
        QVERIFY(close->geometry().top() > info->geometry().bottom());
        QVERIFY(box.rect().contains(close->geometry()));
    }

    // A cause that names a long path, or a text of many words, must stay readable on the
    // screen: the box wraps it instead of growing past the screen's edge.
    void longTextsWrapWithinTheScreen_data()
    {
        QTest::addColumn<QString>("text");
        const QString path = QStringLiteral("/home/someone/Documents/")
            + QString(40, QLatin1Char('x')) + QStringLiteral("/") + QString(200, QLatin1Char('y'))
            + QStringLiteral(".txt");
        QTest::newRow("path without blanks") << (QStringLiteral("Could not open \"") + path
            + QStringLiteral("\": Permission denied"));
        // 120 words joined by blanks make a line of 849 characters that can break at blanks. The
        // path of the first row has none, so it has to be broken inside a name.
        QStringList words;
        for (int i = 0; i < 120; ++i)
            words << QStringLiteral("word%1").arg(i);
        QTest::newRow("many words") << words.join(QLatin1Char(' '));
        QTest::newRow("several long lines")
            << (words.join(QLatin1Char(' ')) + QStringLiteral("\r\n") + path);
    }

    void longTextsWrapWithinTheScreen()
    {
        QFETCH(QString, text);
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        TShowMsgDialog box;
        box.Prepare(std::nullopt, text, MsgBoxLayout(mdtError, mbOK, 0), 0, dmActiveForm);
        QVERIFY2(box.width() <= screen->availableGeometry().width(),
            qPrintable(QStringLiteral("%1 px wide on a screen of %2 px")
                           .arg(box.width())
                           .arg(screen->availableGeometry().width())));
        const QLabel* info = &Control<QLabel>(box, "stInfo");
        // QRect::right() is the last column inside the rectangle, left + width - 1, so a label
        // that just fits has a right edge of width - 1 and the comparison is strict.
        QVERIFY(info->geometry().right() < box.width());
        QVERIFY(TextWidthLines(info->text(), QFontMetrics(info->font())) <= info->width());
        // Only breaks were added: every character of the message is still there, in order.
        QString shown = info->text();
        // Blanks are removed along with the line breaks, because a wrapped line may have its break
        // in place of a blank. What remains must match exactly, so a lost or doubled character
        // would show.
        QString original = text;
        for (QString* t : {&shown, &original})
            t->remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        QCOMPARE(shown, original);
    }

    // Goes through MessageService(), which init has set to the window service, and so covers the
    // way from a service call to the buttons on screen. The requested default is No, so mrYes
    // proves that the click on btLeft was used.
    void windowServiceShowsTheServicesButtons()
    {
        WhenBoxOpens([](TShowMsgDialog* box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Replace"));
            QCOMPARE(box->findChildren<QPushButton*>().size(), 3);
            QTest::mouseClick(&Control<QPushButton>(*box, "btLeft"), Qt::LeftButton);
        });
        QCOMPARE(MessageService().ShowMessage(mtConfirmation, QStringLiteral("Replace"),
                     QStringLiteral("Replace the file?"), {mbYes, mbNo, mbCancel}, mbNo),
            mrYes);
    }

    // ---- Nobody there ----

    void unattendedBoxesAnswerAtOnce_data()
    {
        // The first two columns are what the caller passes and the next three what the service
        // must receive. The result is the one that belongs to the default handed to the service.
        QTest::addColumn<TMsgDialogType>("type");
        QTest::addColumn<TMsgDlgBtn>("defaultButton");
        QTest::addColumn<TMsgDlgType>("serviceType");
        QTest::addColumn<TMsgDlgButtons>("buttons");
        QTest::addColumn<TMsgDlgBtn>("serviceDefault");
        QTest::addColumn<int>("result");
        QTest::newRow("error") << mdtError << mbYes << mtError << TMsgDlgButtons {mbCancel}
                               << mbCancel << mrCancel;
        QTest::newRow("confirm") << mdtConfirm << mbYes << mtConfirmation
                                 << TMsgDlgButtons {mbYes, mbNo} << mbYes << mrYes;
        QTest::newRow("confirm, no default")
            << mdtConfirm << mbNo << mtConfirmation << TMsgDlgButtons {mbYes, mbNo} << mbNo << mrNo;
        // The box itself has no default for a retry, but a service needs one, so mbCancel is
        // passed. An unattended run therefore gives up instead of retrying.
        QTest::newRow("retry has no default: cancel")
            << mdtConfirmRetry << mbYes << mtError << TMsgDlgButtons {mbRetry, mbCancel} << mbCancel
            << mrCancel;
        QTest::newRow("confirm error: OK") << mdtConfirmError << mbYes << mtError
                                           << TMsgDlgButtons {mbOK, mbCancel} << mbOK << mrOk;
    }
    void unattendedBoxesAnswerAtOnce()
    {
        QFETCH(TMsgDialogType, type);
        QFETCH(TMsgDlgBtn, defaultButton);
        QFETCH(TMsgDlgType, serviceType);
        QFETCH(TMsgDlgButtons, buttons);
        QFETCH(TMsgDlgBtn, serviceDefault);
        QFETCH(int, result);
        {
            // The recorder is in force only inside these braces. The call after them runs without
            // it and must give the same result, again without creating a box.
            sorvane::test::RecordingMessageService recorder;
            QCOMPARE(ExecuteMsgDialog(std::nullopt, QStringLiteral("Text"), 5, type, defaultButton,
                         dmActiveForm),
                result);
            QCOMPARE(recorder.messages.size(), 1);
            const auto& message = recorder.messages.constFirst();
            QCOMPARE(message.type, serviceType);
            QCOMPARE(message.text, QStringLiteral("Text"));
            QVERIFY(message.buttons == buttons);
            QCOMPARE(message.defaultButton, serviceDefault);
        }
        // The standard-error service of an unattended run: no window, the default at once.
        QCOMPARE(ExecuteMsgDialog(
                     std::nullopt, QStringLiteral("Text"), 0, type, defaultButton, dmActiveForm),
            result);
        QCOMPARE(TopLevelBoxes(), 0);
    }

    // Setting answer decides what the recorder returns, so code that asks for confirmation can be
    // tested both ways without a window. The caption still comes from the dialog type.
    void testsAnswerConfirmations()
    {
        sorvane::test::RecordingMessageService recorder;
        recorder.answer = mrNo;
        QVERIFY(!ConfirmDialog(QStringLiteral("Delete?")));
        recorder.answer = mrYes;
        QVERIFY(ConfirmDialog(QStringLiteral("Delete?")));
        QCOMPARE(recorder.messages.at(0).caption, QStringLiteral("Confirm"));
    }

    // ---- F11 ----

    void controlHint()
    {
        // The hint is built up step by step to show the order of precedence: a placeholder text
        // wins over a tool tip, and a null or bare control gives an empty string.
        QLineEdit edit;
        QCOMPARE(ControlHint(&edit), QString());
        edit.setToolTip(QStringLiteral("tip"));
        QCOMPARE(ControlHint(&edit), QStringLiteral("tip"));
        edit.setPlaceholderText(QStringLiteral("placeholder"));
        QCOMPARE(ControlHint(&edit), QStringLiteral("placeholder"));
        QCOMPARE(ControlHint(nullptr), QString());
        // Without a hint of its own a control is named by its label, else by its group.
        QWidget form;
        auto* group = new QGroupBox(QStringLiteral("Log file"), &form);
        auto* radio = new QRadioButton(QStringLiteral("Short"), group);
        auto* labelled = new QLineEdit(group);
        auto* label = new QLabel(QStringLiteral("Destination:"), &form);
        // This edit has both a buddy label and a surrounding group, so it shows that the label
        // wins over the group title. The radio button has just the group, until its own tool tip
        // takes over.
        label->setBuddy(labelled);
        QCOMPARE(ControlHint(radio), QStringLiteral("Log file"));
        QCOMPARE(ControlHint(labelled), QStringLiteral("Destination:"));
        radio->setToolTip(QStringLiteral("own tip"));
        QCOMPARE(ControlHint(radio), QStringLiteral("own tip"));
    }

    void f11ShowsTheFocusedControlsHint()
    {
        sorvane::test::RecordingMessageService recorder;
        QWidget form;
        auto* edit = new QLineEdit(&form);
        edit->setToolTip(QStringLiteral("The folder to save to"));
        form.show();
        QApplication::setActiveWindow(&form);
        edit->setFocus();
        // HandleHintKey takes no control as argument and depends on the focus widget, which is set
        // only once the window is active. The macro keeps events running until that happens or its
        // timeout ends.
        QTRY_COMPARE(QApplication::focusWidget(), edit);

        QKeyEvent other(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
        QVERIFY(!HandleHintKey(&other));
        QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
        QVERIFY(HandleHintKey(&f11));
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages.at(0).type, mtCustom);
        QCOMPARE(recorder.messages.at(0).text, QStringLiteral("The folder to save to"));

        edit->setToolTip(QString());
        // The key counts as handled even when there is nothing to show, so the return value tells
        // that F11 was consumed, not that a message appeared.
        QVERIFY(HandleHintKey(&f11));
        QCOMPARE(recorder.messages.size(), 1);  // nothing for an empty hint
    }

    void installsWindowsOnlyWithAScreen()
    {
        // init has already set the window service, so it must be removed first; otherwise the last
        // check would fail whatever InstallMsgWindows does.
        SetMessageService(nullptr);
        QVERIFY(!InstallMsgWindows());  // the tests run on the offscreen platform
        QVERIFY(&MessageService() != &MsgWindowService());
    }
};

// The test class has Q_OBJECT inside a source file, so its moc file must be included here, after
// the class is complete.
SORVANE_TEST_MAIN(TestShowMessageDlg)
#include "tst_ShowMessageDlg.moc"
