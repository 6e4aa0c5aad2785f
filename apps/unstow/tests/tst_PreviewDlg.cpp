/*
 * Tests the file preview from its text helpers up to the finished dialog. Lines turns short
 * strings into a preview list, and the shared Sample feeds the row, search and dialog tests, so
 * their expected numbers are indices into it. The helpers that choose rows, match and step through
 * hits are tested without a window; the dialog tests then check that the model, the buttons and
 * the column widths follow the same rules. Changing Sample means recounting the expectations of
 * all these tests.
 */
#include "apps/unstow/PreviewDlg.h"
#include "common/SvUtils.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

using namespace sorvane::test;

namespace {

// Lines as "text#count" ("#count" only on folder lines).
TPreviewList Lines(const QStringList& Texts)
{
    TPreviewList lines;
    for (const QString& text : Texts) {
        // A count is looked for on folder lines alone, so "#skipped.doc" keeps its text although
        // it holds a "#". "*./docs#1" becomes the text "*./docs" with count 1.
        const qsizetype hash =
            text.startsWith(QLatin1Char('*')) ? text.lastIndexOf(QLatin1Char('#')) : -1;
        lines.push_back(
            {hash < 0 ? text : text.left(hash), hash < 0 ? 0 : text.mid(hash + 1).toInt()});
    }
    return lines;
}

// Indices 0 to 6: the top folder with two files, an entry marked as skipped at 3, an empty folder
// at 4, and a folder with one file at 5. The upper-case "plan.DOC" lets the searches show that
// case is ignored.
const QStringList Sample {"*./#2", " report.doc|01.02.2024 10:00:00|1.00 KiB",
    " notes.txt|01.02.2024 10:00:00|10 B", "#skipped.doc", "*./empty#0", "*./docs#1",
    " plan.DOC|02.02.2024 11:00:00|5 B"};

}  // namespace

class TestPreviewDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_data()
    {
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("all") << 0 << QList<int> {0, 1, 2, 3, 4, 5, 6};
        // Leaves out index 3, the entry marked with "#", and keeps the empty folder at 4.
        QTest::newRow("only selected") << 1 << QList<int> {0, 1, 2, 4, 5, 6};
        // Empty folders go, their sibling files stay.
        QTest::newRow("only not empty") << 2 << QList<int> {0, 1, 2, 5, 6};
    }
    void rows()
    {
        QFETCH(int, dirMode);
        QFETCH(QList<int>, rows);
        const std::vector<int> got = PreviewRows(Lines(Sample), dirMode);
        QCOMPARE(QList<int>(got.begin(), got.end()), rows);
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("found");  // line numbers, in order
        // Plain text is found in file names, in the skipped entry and in the folder "docs",
        // whatever its case.
        QTest::newRow("text anywhere") << "doc" << QList<int> {1, 3, 5, 6};
        QTest::newRow("text in the date") << "02.02" << QList<int> {6};
        // A mask is matched against the name, so that "*.doc" finds the .doc files.
        QTest::newRow("mask on names") << "*.doc" << QList<int> {1, 3, 6};
        QTest::newRow("mask on folder text") << "*docs" << QList<int> {5};
        QTest::newRow("one character") << "notes.tx?" << QList<int> {2};
        // The range runs backwards, which no pattern allows; such a search finds nothing rather
        // than everything.
        QTest::newRow("mask that does not compile") << "*[z-a]" << QList<int> {};
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QList<int>, found);
        const TPreviewList lines = Lines(Sample);
        QList<int> got;
        for (size_t i = 0; i < lines.size(); ++i)
            if (PreviewLineMatches(lines[i].Text, search))
                got.append(int(i));
        QCOMPARE(got, found);
        // With mode 0 each line has a row, so the row numbers found below equal the line numbers
        // of the first half.
        const std::vector<int> rows = PreviewRows(lines, 0);
        QList<int> stepped;
        // Each step starts one row behind the last hit; starting on the hit itself would find it
        // again without end. A negative row ends the loop.
        for (int r = FindPreviewRow(lines, rows, search, 0); r >= 0;
             r = FindPreviewRow(lines, rows, search, r + 1))
            stepped.append(rows[size_t(r)]);
        QCOMPARE(stepped, found);
    }

    void texts()
    {
        // The unit setting is global; without this the expected "1.50 KiB" for 1536 bytes would
        // depend on what was set before.
        SettingDecimalByteUnits = false;
        QCOMPARE(PreviewHint(0, 0), QStringLiteral("No files"));
        QCOMPARE(PreviewHint(1, 1536), QStringLiteral("1 file totaling 1.50 KiB"));
        QCOMPARE(PreviewHint(3, 10), QStringLiteral("3 files totaling 10 B"));
        const QString line = PreviewFileLine(QStringLiteral("a.txt"), 45292.5, 10);
        QVERIFY(line.startsWith(QStringLiteral(" a.txt|")));
        // Asks for the year alone, so the check holds whatever order the date format uses.
        QVERIFY(line.contains(QStringLiteral("2024")));
        QVERIFY(line.endsWith(QStringLiteral("|10 B")));
        // A file counts for the folder added last. "sub" is followed at once by "sub/x" and so
        // keeps count 0 at index 2, while "b" and "c" give index 3 the count 2; the sizes 5, 7 and
        // 8 add up to 20.
        TPreviewBuilder builder;
        builder.AddFolder(QString());
        builder.AddFile(QStringLiteral("a"), 45292, 5);
        builder.AddFolder(QStringLiteral("sub"));
        builder.AddFolder(QStringLiteral("sub/x"));
        builder.AddFile(QStringLiteral("b"), 45292, 7);
        builder.AddFile(QStringLiteral("c"), 45292, 8);
        QCOMPARE(builder.Files, 3);
        QCOMPARE(builder.Size, qint64(20));
        QCOMPARE(builder.Lines[0].Text, QStringLiteral("*./"));
        QCOMPARE(builder.Lines[0].Count, 1);
        QCOMPARE(builder.Lines[2].Count, 0);
        QCOMPARE(builder.Lines[3].Text, QStringLiteral("*./sub/x"));
        QCOMPARE(builder.Lines[3].Count, 2);
    }

    void dialog()
    {
        RecordingMessageService messages;
        const TPreviewList lines = Lines(Sample);
        TShowFilePreview dialog;
        // The option poNotEmpty preselects the third folder choice, which leaves the five rows 0,
        // 1, 2, 5 and 6 of Sample.
        dialog.Prepare(QStringLiteral("Files selected for restore"), QStringLiteral("/backup"),
            QStringLiteral("3 files"), poNotEmpty | poExclude, lines);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Files selected for restore"));
        QVERIFY(Control<QRadioButton>(dialog, "rbNotEmpty").isChecked());
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").rowCount(), 5);
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").index(0, 1).data().toString(),
            QStringLiteral("2 files"));
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").index(1, 0).data().toString(),
            QStringLiteral("report.doc"));
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").index(1, 2).data().toString(),
            QStringLiteral("1.00 KiB"));
        QCOMPARE(Control<TPreviewModel>(dialog, "Model")
                     .headerData(1, Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
            QStringLiteral("Modified"));
        // Changing the choice refilters the model at once; row 3 is now the skipped entry, whose
        // second column says why it is listed.
        Control<QRadioButton>(dialog, "rbAll").setChecked(true);
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").rowCount(), 7);
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").index(3, 1).data().toString(),
            QStringLiteral("not excluded"));
        // Find, find next, and past the last match the message.
        Control<QLineEdit>(dialog, "edSearch").setText(QStringLiteral("*.doc"));
        Control<QPushButton>(dialog, "btSearch").click();
        QCOMPARE(Control<QTableView>(dialog, "lvwFiles").currentIndex().row(), 1);
        Control<QPushButton>(dialog, "btSearchNext").click();
        QCOMPARE(Control<QTableView>(dialog, "lvwFiles").currentIndex().row(), 3);
        Control<QPushButton>(dialog, "btSearchNext").click();
        QCOMPARE(Control<QTableView>(dialog, "lvwFiles").currentIndex().row(), 6);
        QVERIFY(messages.messages.isEmpty());
        // The hits for "*.doc" are rows 1, 3 and 6; this fourth step finds none and must speak up
        // once.
        Control<QPushButton>(dialog, "btSearchNext").click();
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].text, QStringLiteral("No more matches found!"));
        // Without the folder choice: hidden, and only folders that list files.
        dialog.Prepare(QStringLiteral("t"), QStringLiteral("/b"), QString(), poNoDirSel, lines);
        QVERIFY(Control<QWidget>(dialog, "rgDirs").isHidden());
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").rowCount(), 5);
        // With none of the folder options set the "only selected" rule applies: six rows, without
        // the skipped entry. The same call swaps the date heading.
        dialog.Prepare(QStringLiteral("t"), QStringLiteral("/b"), QString(), poShowCrTm, lines);
        QCOMPARE(Control<TPreviewModel>(dialog, "Model").rowCount(), 6);
        QCOMPARE(Control<TPreviewModel>(dialog, "Model")
                     .headerData(1, Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
            QStringLiteral("Created"));
    }

    // The columns fill the list as it is shown and when it is resized; the Find box holds a
    // mask of some length.
    void dialogFits()
    {
        const TPreviewList lines = Lines(Sample);
        TShowFilePreview dialog;
        dialog.Prepare(QStringLiteral("t"), QStringLiteral("/backup"), QString(), 0, lines);
        dialog.resize(900, 600);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const int width : {900, 1200}) {
            dialog.resize(width, 600);
            // Resizing takes effect through the event loop, so the sizes are polled instead of
            // read once.
            QTRY_VERIFY(Control<QTableView>(dialog, "lvwFiles").viewport()->width() > width / 2);
            const int view = Control<QTableView>(dialog, "lvwFiles").viewport()->width();
            QTRY_VERIFY2(Control<QTableView>(dialog, "lvwFiles").columnWidth(0) > view / 2,
                qPrintable(QStringLiteral("%1 of %2")
                               .arg(Control<QTableView>(dialog, "lvwFiles").columnWidth(0))
                               .arg(view)));
            QVERIFY(Control<QTableView>(dialog, "lvwFiles").columnWidth(1) >= 100);
        }
        QVERIFY2(Control<QLineEdit>(dialog, "edSearch").width() >= 100,
            qPrintable(QString::number(Control<QLineEdit>(dialog, "edSearch").width())));
    }

    // On an 800 x 600 screen the dialog fits with its frame, and the date and size columns
    // show their texts whole whatever the name column leaves.
    void dialogFitsSmallScreen()
    {
        // 1048552 bytes are 24 short of 1 MiB, so the size counts up to 1023.98 in KiB, about the
        // widest text the column has to hold.
        const QString line = PreviewFileLine(QStringLiteral("a.txt"), 45292.5, 1023 * 1024 + 1000);
        // Dropping the leading blank and splitting at "|" gives name, date and size, so fields[1]
        // and fields[2] line up with columns 1 and 2.
        const QStringList fields = line.mid(1).split(QLatin1Char('|'));
        const TPreviewList lines = Lines({"*./#1", line});
        TShowFilePreview dialog;
        dialog.Prepare(QStringLiteral("t"), QStringLiteral("/backup"), QString(), 0, lines);
        // The 20 pixels below 800 are left for the window frame.
        QVERIFY2(dialog.minimumSizeHint().width() <= 780,
            qPrintable(QString::number(dialog.minimumSizeHint().width())));
        // The narrowest width the layout allows is the hard case: the name column has to give way,
        // not the other two.
        dialog.resize(dialog.minimumSizeHint().width(), 500);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QFontMetrics metrics = Control<QTableView>(dialog, "lvwFiles").fontMetrics();
        for (const int column : {1, 2})
            QTRY_VERIFY2(Control<QTableView>(dialog, "lvwFiles").columnWidth(column)
                    > metrics.horizontalAdvance(fields[column]),
                qPrintable(QStringLiteral("%1: %2 for \"%3\"")
                               .arg(column)
                               .arg(Control<QTableView>(dialog, "lvwFiles").columnWidth(column))
                               .arg(fields[column])));
    }
};

SORVANE_TEST_MAIN(TestPreviewDlg)
#include "tst_PreviewDlg.moc"
