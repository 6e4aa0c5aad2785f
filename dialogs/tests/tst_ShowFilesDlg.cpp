/*
 * Checks the folder-browsing dialog, from its plain rules up to real mouse clicks. The first slots
 * test the walk through folders, the column width and the question before opening a file without
 * showing a window. The later ones build a folder in the test root, prepare a dialog on it, show
 * it, and compare the list, the path label, the tool tip and the Up button. The list is polled
 * until the wanted names are there, because a click can only find an entry that is already listed.
 * Messages and opened files are recorded instead of reaching the desktop.
 */
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using sorvane::test::Control;

namespace {

// Shared by the whole test program, so two tests or two data rows that ask for the same name still
// get different folders.
int gFolderCount = 0;

// Counts up before use, so a first call with "walk" gives "f1-walk" under the test root. The
// number is filled in before Name is appended, so a percent sign in Name is never taken for a
// placeholder.
QString FreshFolder(const QString& Name)
{
    const QString path =
        sorvane::test::testRoots().root() + QStringLiteral("/f%1-").arg(++gFolderCount) + Name;
    QDir().mkpath(path);
    return path;
}

// Creates the parent folders too, so writing "a/b/deep.txt" also makes "a" and "a/b". The result
// is false when the file can't be opened or fewer bytes than given were written.
bool WriteFile(const QString& Path, const QByteArray& Data, bool Executable = false)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size())
        return false;
    // Closing flushes the buffered data, so the content is written out before the permissions
    // change.
    file.close();
    // The execute bit is added to the permissions the file already has; the others stay as they
    // were.
    if (Executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    return true;
}

// Double-clicks the entry Name of the dialog's list.
bool DoubleClick(TShowFilesDialog& Dialog, const QString& Name)
{
    TShellListView* list = &Control<TShellListView>(Dialog, "lvFiles");
    // Rows are counted below the view's root index, because that is where the view takes its
    // entries from.
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QModelIndex index = list->model()->index(row, 0, root);
        if (index.data().toString() != Name)
            continue;
        // visualRect gives viewport coordinates. For an entry scrolled out of sight the point
        // would lie outside the viewport and the clicks would miss, so the entry is brought into
        // view first.
        list->scrollTo(index);
        const QPoint point = list->visualRect(index).center();
        // A real double click starts with an ordinary click, so both are sent. They go to the
        // viewport, the widget on which an item view receives its mouse events.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
        return true;
    }
    // Reached when no row has this name at the moment of the call. Nothing is awaited here, so
    // callers wait for the list first and wrap the call in QVERIFY.
    return false;
}

}  // namespace

class TestShowFilesDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // None of these folders is created, so the results have to follow from the path strings alone.
    void walk_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("steps");  // "+name" enters, "-" goes up, '|'-separated
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("canGoUp");
        QTest::newRow("start") << "/r"
                               << ""
                               << "/r" << false;
        // The slash at the end is dropped from the current folder, yet the start counts as the
        // same place.
        QTest::newRow("start with a slash") << "/r/"
                                            << ""
                                            << "/r" << false;
        // Goes /r, /r/a, /r/a/b. Each step enters a direct child of the folder before it, and
        // being below the start makes going up possible.
        QTest::newRow("two down") << "/r"
                                  << "+/r/a|+/r/a/b"
                                  << "/r/a/b" << true;
        QTest::newRow("two down, two up") << "/r/"
                                          << "+/r/a|+/r/a/b|-|-"
                                          << "/r" << false;
        // Going up at the start changes nothing, however often it is repeated.
        QTest::newRow("up at the start stays") << "/r"
                                               << "-|-"
                                               << "/r" << false;
        QTest::newRow("not an entry of the folder") << "/r"
                                                    << "+/elsewhere"
                                                    << "/r" << false;
        // /r/a/b does lie below /r, but it skips a level. Only a direct entry of the current
        // folder can be entered.
        QTest::newRow("two levels at once") << "/r"
                                            << "+/r/a/b"
                                            << "/r" << false;
        // By its text this path is a child of /r/a, but it names /r. Accepting it would lead above
        // the start.
        QTest::newRow("dot-dot out") << "/r/a"
                                     << "+/r/a/.."
                                     << "/r/a" << false;
        // The root already ends in its slash, so paths below it and the root name must not get a
        // second one. The steps go to /x and back to "/".
        QTest::newRow("the root folder") << "/"
                                         << "+/x|-"
                                         << "/" << false;
    }
    void walk()
    {
        QFETCH(QString, root);
        QFETCH(QString, steps);
        QFETCH(QString, current);
        QFETCH(bool, canGoUp);
        TFolderWalk walk;
        walk.Start(root);
        // Without SkipEmptyParts an empty step text would give one empty step, which the else
        // branch would run as Up.
        for (const QString& step : steps.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (step.startsWith(QLatin1Char('+')))
                walk.Enter(step.mid(1));
            else
                walk.Up();
        }
        QCOMPARE(walk.Current(), current);
        QCOMPARE(walk.CanGoUp(), canGoUp);
        // The root name ends in exactly one slash: "/r" and "/r/" both give "/r/", while "/" stays
        // "/".
        QCOMPARE(walk.RootName(), root == QLatin1String("/") ? root : QDir::cleanPath(root) + '/');
    }

    void columnW_data()
    {
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<int>("w");
        QTest::newRow("designed") << 475 << 32;
        QTest::newRow("twice") << 950 << 107;  // (950 - 272 1/3) x 75 / 475 = 106.99
        // (476 - 272 1/3) x 75 / 475 = 32.16, so one more pixel doesn't yet widen the column by a
        // whole unit.
        QTest::newRow("one pixel more") << 476 << 32;
        // (300 - 272 1/3) x 75 / 475 = 4.37, which gives 4.
        QTest::newRow("narrow") << 300 << 4;
        // Here the formula would turn negative; the column keeps a width of 1 instead of
        // vanishing.
        QTest::newRow("too narrow") << 100 << 1;
    }
    void columnW()
    {
        QFETCH(int, clientWidth);
        QFETCH(int, w);
        QCOMPARE(ShowFilesColumnW(clientWidth), w);
    }

    void openConfirmation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asks");
        // A program is marked by its execute bit, while the desktop entries below are written
        // without it and must ask all the same. For the two rows "desktop" and "DESKTOP" the kind
        // is also the file's suffix.
        QTest::newRow("text file") << "text" << false;
        QTest::newRow("program") << "program" << true;
        QTest::newRow("desktop entry") << "desktop" << true;
        QTest::newRow("desktop entry, upper case") << "DESKTOP" << true;
        QTest::newRow("link to a desktop entry") << "link" << true;
        QTest::newRow("link to a program") << "program-link" << true;
    }
    void openConfirmation()
    {
        QFETCH(QString, kind);
        QFETCH(bool, asks);
        const QString base = FreshFolder(QStringLiteral("confirm"));
        QString path;
        if (kind == QLatin1String("text")) {
            path = base + QStringLiteral("/notes.txt");
            QVERIFY(WriteFile(path, "n"));
        } else if (kind == QLatin1String("program") || kind == QLatin1String("program-link")) {
            path = base + QStringLiteral("/run.sh");
            QVERIFY(WriteFile(path, "#!/bin/sh\n", true));
            if (kind == QLatin1String("program-link")) {
                // The link is what gets tested, so the execute bit has to be found on the file it
                // points to.
                QVERIFY(QFile::link(path, base + QStringLiteral("/run")));
                path = base + QStringLiteral("/run");
            }
        } else if (kind == QLatin1String("link")) {
            QVERIFY(WriteFile(base + QStringLiteral("/app.desktop"), "[Desktop Entry]\n"));
            // The link's own name has no suffix. The question can only come from looking at the
            // name of its target.
            QVERIFY(
                QFile::link(base + QStringLiteral("/app.desktop"), base + QStringLiteral("/app")));
            path = base + QStringLiteral("/app");
        } else {
            path = base + QStringLiteral("/app.") + kind;
            QVERIFY(WriteFile(path, "[Desktop Entry]\n"));
        }
        QCOMPARE(NeedsOpenConfirmation(path), asks);
    }

    void missingFolderShowsOnlyTheError()
    {
        sorvane::test::RecordingMessageService messages;
        // The fresh folder exists but "gone" inside it is never made, so the path is missing for
        // certain.
        const QString missing = FreshFolder(QStringLiteral("m")) + QStringLiteral("/gone");
        ShowDirectoryFiles(QString(), missing);
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().type, mtError);
        // The message is one text of two lines joined by CR LF, so it is split before comparing.
        QCOMPARE(messages.messages.first().text.split(QStringLiteral("\r\n")),
            (QStringList {"Directory not found:", missing + '!'}));
        // A hidden dialog object may exist; what must not happen is that an empty one is shown
        // along with the error.
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TShowFilesDialog*>(widget) || !widget->isVisible());
    }

    void walkingDownAndUp_data()
    {
        QTest::addColumn<bool>("trailingSlash");
        QTest::newRow("without a slash") << false;
        QTest::newRow("with a slash") << true;
    }
    void walkingDownAndUp()
    {
        QFETCH(bool, trailingSlash);
        const QString root = FreshFolder(QStringLiteral("walk"));
        // This one call also creates the folders "a" and "a/b" that the test walks through.
        QVERIFY(WriteFile(root + QStringLiteral("/a/b/deep.txt"), "d"));
        QVERIFY(WriteFile(root + QStringLiteral("/top.txt"), "t"));
        TShowFilesDialog dialog;
        // With an empty title the dialog takes "Show files". Both rows expect the same root name,
        // so a given slash is not doubled.
        QVERIFY(dialog.Prepare(QString(), trailingSlash ? root + '/' : root));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Show files"));
        QCOMPARE(dialog.RootName(), root + '/');
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        TShellListView* list = &Control<TShellListView>(dialog, "lvFiles");
        // Folders and files, folders first.
        QTRY_COMPARE(list->ShownNames(), (QStringList {"a", "top.txt"}));
        QCOMPARE(Control<QLabel>(dialog, "pnTop").text(), root);
        QCOMPARE(list->toolTip(), QStringLiteral("Directory: ") + root);
        QVERIFY(!Control<QPushButton>(dialog, "btnDirUp").isEnabled());

        // The label is compared right after the double click, while the list is polled: the path
        // must change at once, the names may arrive later.
        QVERIFY(DoubleClick(dialog, QStringLiteral("a")));
        QCOMPARE(Control<QLabel>(dialog, "pnTop").text(), root + QStringLiteral("/a"));
        QVERIFY(Control<QPushButton>(dialog, "btnDirUp").isEnabled());
        QTRY_COMPARE(list->ShownNames(), QStringList {"b"});
        QVERIFY(DoubleClick(dialog, QStringLiteral("b")));
        QCOMPARE(Control<QLabel>(dialog, "pnTop").text(), root + QStringLiteral("/a/b"));
        QCOMPARE(list->toolTip(), QStringLiteral("Directory: ") + root + QStringLiteral("/a/b"));
        QTRY_COMPARE(list->ShownNames(), QStringList {"deep.txt"});
        QVERIFY(Control<QPushButton>(dialog, "btnDirUp").isEnabled());

        QTest::mouseClick(&Control<QPushButton>(dialog, "btnDirUp"), Qt::LeftButton);
        QCOMPARE(Control<QLabel>(dialog, "pnTop").text(), root + QStringLiteral("/a"));
        QVERIFY(Control<QPushButton>(dialog, "btnDirUp").isEnabled());
        QTest::mouseClick(&Control<QPushButton>(dialog, "btnDirUp"), Qt::LeftButton);
        QCOMPARE(Control<QLabel>(dialog, "pnTop").text(), root);
        QCOMPARE(list->toolTip(), QStringLiteral("Directory: ") + root);
        QVERIFY(!Control<QPushButton>(dialog, "btnDirUp").isEnabled());
        QTRY_COMPARE(list->ShownNames(), (QStringList {"a", "top.txt"}));
        // Never above the start.
        dialog.btnDirUpClick();
        QCOMPARE(dialog.ShownFolder(), root);
    }

    // A link to a folder outside leads there, and Up comes back the same way.
    void upThroughALinkReturnsToTheStart()
    {
        const QString base = FreshFolder(QStringLiteral("link"));
        const QString root = base + QStringLiteral("/root");
        QVERIFY(WriteFile(base + QStringLiteral("/elsewhere/deep/x.txt"), "x"));
        QDir().mkpath(root);
        // The real parent of the linked folder is "elsewhere", not "root". Going up by the
        // resolved path would end there, so the way back has to come from the folders walked
        // through.
        QVERIFY(
            QFile::link(base + QStringLiteral("/elsewhere/deep"), root + QStringLiteral("/jump")));
        TShowFilesDialog dialog;
        QVERIFY(dialog.Prepare(QStringLiteral("Files"), root));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Files"));
        dialog.show();
        QTRY_COMPARE(Control<TShellListView>(dialog, "lvFiles").ShownNames(), QStringList {"jump"});
        QVERIFY(DoubleClick(dialog, QStringLiteral("jump")));
        QTRY_COMPARE(
            Control<TShellListView>(dialog, "lvFiles").ShownNames(), QStringList {"x.txt"});
        QVERIFY(Control<QPushButton>(dialog, "btnDirUp").isEnabled());
        dialog.btnDirUpClick();
        QCOMPARE(dialog.ShownFolder(), root);
        QVERIFY(!Control<QPushButton>(dialog, "btnDirUp").isEnabled());
        dialog.btnDirUpClick();
        QCOMPARE(dialog.ShownFolder(), root);
    }

    void openingFiles_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("questions");
        // The prepared answer is No, yet the document opens. That shows that no question was
        // asked, not just that it was answered well.
        QTest::newRow("a document opens at once") << false << int(mrNo) << true << 0;
        QTest::newRow("a program, refused") << true << int(mrNo) << false << 1;
        QTest::newRow("a program, allowed") << true << int(mrYes) << true << 1;
    }
    void openingFiles()
    {
        QFETCH(bool, program);
        QFETCH(int, answer);
        QFETCH(bool, opened);
        QFETCH(int, questions);
        sorvane::test::RecordingMessageService messages;
        messages.answer = answer;
        QList<QUrl> urls;
        // Collects the URLs instead of starting a program. The lambda holds a reference to the
        // local list, so it must not stay installed after this slot.
        SetFileOpener([&urls](const QUrl& Url) {
            urls << Url;
            return true;
        });
        const QString root = FreshFolder(QStringLiteral("open"));
        const QString file =
            root + (program ? QStringLiteral("/tool") : QStringLiteral("/doc.txt"));
        // Both kinds get the same script text and differ in name and execute bit, so the content
        // can't be what brings up the question.
        QVERIFY(WriteFile(file, "#!/bin/sh\n", program));
        TShowFilesDialog dialog;
        QVERIFY(dialog.Prepare(QString(), root));
        dialog.show();
        QTRY_COMPARE(Control<TShellListView>(dialog, "lvFiles").ShownNames().size(), 1);
        QVERIFY(DoubleClick(dialog, QFileInfo(file).fileName()));
        // Taken out before the comparisons, because a failing QCOMPARE leaves the slot at once and
        // would skip a later reset.
        SetFileOpener({});
        QCOMPARE(messages.messages.size(), questions);
        QCOMPARE(urls.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(urls.first(), QUrl::fromLocalFile(file));
        // Opening a file, or refusing to, leaves the dialog in its folder.
        QCOMPARE(dialog.ShownFolder(), root);
    }

    // Renaming in place renames the file, never over another one.
    void renameInPlace()
    {
        const QString root = FreshFolder(QStringLiteral("rename"));
        QVERIFY(WriteFile(root + QStringLiteral("/a.txt"), "a"));
        QVERIFY(WriteFile(root + QStringLiteral("/c.txt"), "c"));
        TShowFilesDialog dialog;
        QVERIFY(dialog.Prepare(QString(), root));
        dialog.show();
        TShellListView* list = &Control<TShellListView>(dialog, "lvFiles");
        QTRY_COMPARE(list->ShownNames(), (QStringList {"a.txt", "c.txt"}));
        // The names are listed in order, so row 0 is a.txt.
        const QModelIndex first = list->model()->index(0, 0);
        QVERIFY(list->model()->flags(first) & Qt::ItemIsEditable);
        // c.txt exists, so the model refuses the name and returns false. The same index then still
        // stands for a.txt and is used for the rename that succeeds.
        QVERIFY(!list->model()->setData(first, QStringLiteral("c.txt")));
        QVERIFY(list->model()->setData(first, QStringLiteral("d.txt")));
        QVERIFY(QFile::exists(root + QStringLiteral("/d.txt")));
        QVERIFY(!QFile::exists(root + QStringLiteral("/a.txt")));
        QTRY_COMPARE(list->ShownNames(), (QStringList {"c.txt", "d.txt"}));
        // Reads c.txt back to prove that the refused rename left its content alone.
        QFile c(root + QStringLiteral("/c.txt"));
        QVERIFY(c.open(QIODevice::ReadOnly));
        QCOMPARE(c.readAll(), QByteArray("c"));
    }

    void columnsFollowTheWidth()
    {
        TShowFilesDialog dialog;
        TShellListView* list = &Control<TShellListView>(dialog, "lvFiles");
        // Column widths are whole multiples of this unit, so the expected pixels are worked out
        // from it and hold for other fonts.
        const int x = list->XWidth();
        dialog.show();
        dialog.resize(475, 280);
        // 475 pixels is the designed width and gives the name column 32 units. At 950 it gets 107,
        // the same pairs as in the table for ShowFilesColumnW.
        QCOMPARE(list->header()->sectionSize(0), 32 * x);
        QCOMPARE(list->header()->sectionSize(1), 12 * x);
        QCOMPARE(list->header()->sectionSize(2), 13 * x);
        QCOMPARE(list->header()->sectionSize(3), 18 * x);
        dialog.resize(950, 280);
        QCOMPARE(list->header()->sectionSize(0), 107 * x);
    }
};

SORVANE_TEST_MAIN(TestShowFilesDlg)
#include "tst_ShowFilesDlg.moc"
