/*
 * Checks how folders and files are found for the source tree and the file list, on the disk and
 * inside zip archives. The path helpers run on plain strings from data tables, while the two
 * models and the listing functions run on real files and on archives made by the outside zip tool.
 * The tests that touch the disk share one temporary folder, so each keeps to its own names in it.
 * The last test depends on events running during a load, because it starts a second listing while
 * the first call is still waiting.
 */
#include "apps/unstow/SourceTree.h"
#include "common/SvUtils.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace sorvane::test;

class TestSourceTree : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files made for one data row are still there for the
    // next. A new test needs names that no other test uses, or its listings pick up foreign files.
    QTemporaryDir m_dir;

    // Reads the names the way a view does when a branch is opened: fetch first if the model offers
    // more, then count the rows. The names stay in row order, so a comparison checks the sorting
    // too.
    static QStringList Children(TSourceTreeModel& Model, const QModelIndex& Parent)
    {
        if (Model.canFetchMore(Parent))
            Model.fetchMore(Parent);
        QStringList names;
        for (int i = 0; i < Model.rowCount(Parent); ++i)
            names.append(Model.index(i, 0, Parent).data().toString());
        return names;
    }

private Q_SLOTS:
    void roots_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QStringList>("mounts");
        QTest::addColumn<QStringList>("roots");
        // The root is also among the mounts and must still come out once, with the home folder
        // ahead of the volume.
        QTest::newRow("home and a volume") << "/home/u" << QStringList {"/", "/media/u/STICK"}
                                           << QStringList {"/", "/home/u", "/media/u/STICK"};
        // Without its trailing separator the home folder equals the first mount, so the two give
        // one root. "/" is there although no mount names it.
        QTest::newRow("each once, trailing separators")
            << "/home/u/" << QStringList {"/home/u", "/mnt/x/"}
            << QStringList {"/", "/home/u", "/mnt/x"};
        // An empty home adds nothing and a mount that is not a full path is dropped, which leaves
        // "/" alone.
        QTest::newRow("no home") << "" << QStringList {"relative"} << QStringList {"/"};
    }
    void roots()
    {
        QFETCH(QString, home);
        QFETCH(QStringList, mounts);
        QFETCH(QStringList, roots);
        QCOMPARE(SourceTreeRoots(home, mounts), roots);
    }

    void zipFolders_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<bool>>("dirs");
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QStringList>("children");
        // Only "sub/" and "empty/" have entries of their own. The other folders exist just as the
        // leading parts of file names, as "deep", "deep/er" and "deep/er/est" do in
        // "deep/er/est/c".
        const QStringList entries {"sub/", "sub/a.txt", "subway/b.txt", "Photos (2019)/x.jpg",
            "deep/er/est/c", "top.txt", "empty/"};
        // Goes with the entries by position, so a name added above needs its flag here at the same
        // place.
        const QList<bool> dirs {true, false, false, false, false, false, true};
        // Sorted ignoring case: an exact comparison would put "Photos (2019)" before "deep". The
        // file top.txt gives no folder.
        QTest::newRow("root") << entries << dirs << ""
                              << QStringList {"deep", "empty", "Photos (2019)", "sub", "subway"};
        QTest::newRow("a folder of folders only by names")
            << entries << dirs << "deep" << QStringList {"er"};
        // A bare prefix test on "sub" would also match "subway/b.txt"; the match has to include
        // the separator. The folder holds only a file, so the list is empty.
        QTest::newRow("sub is not subway") << entries << dirs << "sub" << QStringList {};
        QTest::newRow("deeper") << entries << dirs << "deep/er" << QStringList {"est"};
    }
    void zipFolders()
    {
        QFETCH(QStringList, entries);
        QFETCH(QList<bool>, dirs);
        QFETCH(QString, inner);
        QFETCH(QStringList, children);
        QCOMPARE(ZipSubfolders(ZipFolderSet(entries, dirs), inner), children);
    }

    void nearestFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("nearest");
        QTest::newRow("exists") << "/a/b"
                                << "/a/b";
        // The search climbs one level at a time: "/a/b/gone/deeper", then "/a/b/gone", then
        // "/a/b", which exists.
        QTest::newRow("a parent exists") << "/a/b/gone/deeper"
                                         << "/a/b";
        QTest::newRow("only the root") << "/nothing/here"
                                       << "/";
        // A relative path has no parents to climb, so the fallback comes back. It is not in the
        // list of existing folders below, so it is returned without having to exist.
        QTest::newRow("not a full path") << "relative/x"
                                         << "/home/u";
    }
    void nearestFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, nearest);
        // Stands in for the disk, so the result does not depend on the folders of the machine.
        const QStringList existing {"/", "/a", "/a/b"};
        QCOMPARE(NearestFolder(path, QStringLiteral("/home/u"),
                     [&](const QString& p) { return existing.contains(p); }),
            nearest);
    }

    // Folders from the disk (hidden ones too, no files); a zip archive made by zip -r shows
    // its folders when the switch is on, and is left out when it is off.
    void modelOnDisk()
    {
        const QString root = m_dir.filePath(QStringLiteral("tree"));
        for (const char* folder : {"b", "A", ".hidden", "b/inner"})
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
        QFile file(root + QStringLiteral("/file.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Kept beside the tree and not in it, or it would show up as one more folder.
        const QString content = m_dir.filePath(QStringLiteral("content"));
        QVERIFY(QDir().mkpath(content + QStringLiteral("/Photos (2019)/x")));
        QVERIFY(QDir().mkpath(content + QStringLiteral("/docs")));
        // Run inside the content folder on ".", so the entry names start at "Photos (2019)" and
        // "docs" and not at the temporary folder.
        const ToolResult zip = runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), root + QStringLiteral("/arch.zip"),
                QStringLiteral(".")},
            {}, content);
        QVERIFY2(zip.ok(), qPrintable(zip.describe()));

        TSourceTreeModel model({root});
        const QModelIndex top = model.index(0, 0);
        QCOMPARE(model.PathOf(top), root);
        QCOMPARE(Children(model, top), (QStringList {".hidden", "A", "b"}));
        model.SetShowZip(true);
        // The top index is asked for again after the switch, so the test does not count on an old
        // index outliving it.
        const QModelIndex top2 = model.index(0, 0);
        QCOMPARE(Children(model, top2), (QStringList {".hidden", "A", "arch.zip", "b"}));
        // Nothing has opened the archive's branch yet: finding an index by path has to load the
        // levels on the way by itself.
        const QModelIndex photos = model.IndexOf(root + QStringLiteral("/arch.zip/Photos (2019)"));
        QVERIFY(photos.isValid());
        QCOMPARE(photos.data().toString(), QStringLiteral("Photos (2019)"));
        QCOMPARE(model.PathOf(photos), root + QStringLiteral("/arch.zip/Photos (2019)"));
        QCOMPARE(Children(model, photos), QStringList {"x"});
        // A missing folder gives an invalid index, not the nearest one that exists.
        QVERIFY(!model.IndexOf(root + QStringLiteral("/arch.zip/nothing")).isValid());
        QVERIFY(model.IndexOf(root + QStringLiteral("/b/inner/")).isValid());
        // A folder made later shows after a refresh of its parent.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/c")));
        // The children of this folder were fetched before "c" was made, so without the refresh the
        // model would have no reason to read the disk again.
        model.Refresh(model.index(0, 0));
        QCOMPARE(Children(model, model.index(0, 0)),
            (QStringList {".hidden", "A", "arch.zip", "b", "c"}));
    }

    // ---- The file list ----

    // Plain files, hidden ones too, no folders; zip archives only as files to unpack; sorted
    // ignoring case, then exactly; sizes and times as on the disk. Listed by names only, the
    // list reads them when it shows them or sorts by them.
    void folderFiles_data()
    {
        QTest::addColumn<bool>("zipAsFiles");
        QTest::addColumn<bool>("status");
        QTest::addColumn<QStringList>("names");
        // "B.txt" and "b.txt" are equal when case is ignored, and the exact comparison then puts
        // the capital first. The expected names are the same with and without sizes and times.
        const QStringList all {
            ".hidden", "a.txt", "B.txt", "b.txt", "data.zip", QString::fromUtf8("é.txt")};
        const QStringList noZip {".hidden", "a.txt", "B.txt", "b.txt", QString::fromUtf8("é.txt")};
        QTest::newRow("zip archives as files") << true << true << all;
        QTest::newRow("zip archives as folders") << false << true << noZip;
        QTest::newRow("by names, zip archives as files") << true << false << all;
        QTest::newRow("by names, zip archives as folders") << false << false << noZip;
    }
    void folderFiles()
    {
        QFETCH(bool, zipAsFiles);
        QFETCH(bool, status);
        QFETCH(QStringList, names);
        const QString root = m_dir.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/folder")));
        // Each file gets a time 100 seconds after the one before, so a time read from the wrong
        // file shows.
        qint64 time = 1600000000;
        for (const QString& name : {QStringLiteral("b.txt"), QStringLiteral("B.txt"),
                 QStringLiteral("a.txt"), QStringLiteral(".hidden"), QStringLiteral("data.zip"),
                 QString::fromUtf8("é.txt")}) {
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file holds its own name, so the expected size follows from the name: 5 bytes
            // for "b.txt" but 6 for "é.txt", where the first letter takes two bytes in UTF-8.
            QVERIFY(file.write(name.toUtf8()) > 0);
            QVERIFY(file.setFileTime(
                QDateTime::fromSecsSinceEpoch(time += 100), QFileDevice::FileModificationTime));
        }
        const auto timeOf = [&root](const TShellFile& File) {
            return QFileInfo(root + QLatin1Char('/') + File.Name).lastModified().toSecsSinceEpoch();
        };
        // The empty stop function means that nobody can interrupt the listing, and it must be
        // accepted.
        const QList<TShellFile> files = ListFolderFiles(root, zipAsFiles, {}, status);
        QStringList got;
        for (const TShellFile& file : files) {
            got.append(file.Name);
            QCOMPARE(file.Known, status);
            if (status) {
                QCOMPARE(file.Size, qint64(file.Name.toUtf8().size()));
                QCOMPARE(file.Modified, timeOf(file));
            }
        }
        QCOMPARE(got, names);
        QVERIFY(ListFolderFiles(root + QStringLiteral("/gone"), true, {}, status).isEmpty());
        // Stopped from the start, a listing gives an empty list and not a part of the folder.
        QVERIFY(ListFolderFiles(
            root, true, [] { return true; }, status)
                    .isEmpty());

        TShellFileModel model;
        // Load hands the job its stop function and returns when the list is in, so the rows can be
        // counted right after it.
        model.Load(root, [&](const std::function<bool()>& Stopped) {
            return ListFolderFiles(root, zipAsFiles, Stopped, status);
        });
        QCOMPARE(model.rowCount(), names.size());
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString name = model.NameAt(row);
            // In the rows listed by names only, asking for this cell is what makes the model read
            // the size.
            QCOMPARE(model.index(row, 1).data().toString(),
                FormatSettingByteSize(qint64(name.toUtf8().size())));
            QCOMPARE(model.index(row, 2).data().toString(),
                QLocale().toString(
                    QDateTime::fromSecsSinceEpoch(timeOf({name})), QLocale::ShortFormat));
        }
        model.sort(1);
        for (const TShellFile& file : model.Files()) {
            QVERIFY(file.Known);
            QCOMPARE(file.Size, qint64(file.Name.toUtf8().size()));
            QCOMPARE(file.Modified, timeOf(file));
        }
        // Equal neighbours are allowed, since "a.txt", "B.txt" and "b.txt" all have 5 bytes.
        for (int row = 1; row < model.rowCount(); ++row)
            QVERIFY(model.Files().at(row - 1).Size <= model.Files().at(row).Size);
    }

    // A file listed by its name and gone before the list shows it: no size or time.
    void fileGoneSinceListing()
    {
        const QString root = m_dir.filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkpath(root));
        for (const char* name : {"a.txt", "b.txt"}) {
            QFile file(root + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("abc") == 3);
        }
        TShellFileModel model;
        model.Load(root, [&](const std::function<bool()>& Stopped) {
            return ListFolderFiles(root, true, Stopped, false);
        });
        QCOMPARE(model.rowCount(), 2);
        // Has to come after the listing and before the first look at the size, or the model would
        // already know it.
        QVERIFY(QFile::remove(root + QStringLiteral("/b.txt")));
        const int gone = model.RowOf(QStringLiteral("b.txt"));
        const int kept = model.RowOf(QStringLiteral("a.txt"));
        // The row stays in the list, but its cells hold no value, which differs from a size of
        // zero.
        QVERIFY(!model.index(gone, 1).data().isValid());
        QVERIFY(!model.index(gone, 2).data().isValid());
        QCOMPARE(model.index(kept, 1).data().toString(), FormatSettingByteSize(3));
    }

    // The files of one folder of an archive made by zip -r: "sub" is not "subway", empty files
    // are files, sizes and times from the archive.
    void zipFolderFiles_data()
    {
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("root") << "" << QStringList {"empty.txt", "top.txt"};
        QTest::newRow("sub") << "sub" << QStringList {"a.txt", "b.txt"};
        QTest::newRow("subway") << "subway" << QStringList {"w.txt"};
        // "deep" holds only the folder "er", whose file must not be listed one level too high. A
        // missing folder gives the same empty list.
        QTest::newRow("a folder of folders") << "deep" << QStringList {};
        QTest::newRow("missing") << "nothing" << QStringList {};
    }
    void zipFolderFiles()
    {
        QFETCH(QString, inner);
        QFETCH(QStringList, names);
        const QString content = m_dir.filePath(QStringLiteral("zipfiles"));
        const QString archive = m_dir.filePath(QStringLiteral("zipfiles.zip"));
        // The first row builds the archive and the later ones reuse it.
        if (!QFileInfo::exists(archive)) {
            for (const char* f :
                {"sub/b.txt", "sub/a.txt", "subway/w.txt", "top.txt", "empty.txt", "deep/er/x"}) {
                const QString path = content + QLatin1Char('/') + QLatin1String(f);
                QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                if (qstrcmp(f, "empty.txt") != 0)
                    QVERIFY(file.write(f) > 0);
                file.close();
                // Closing first writes out the buffered bytes, so no late write can move the time
                // set next. Opening for reading and writing keeps the content, where writing alone
                // would empty the file.
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(
                    QDateTime::fromSecsSinceEpoch(1600000000), QFileDevice::FileModificationTime));
            }
            const ToolResult zip = runTool(QStringLiteral("zip"),
                {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")}, {},
                content);
            QVERIFY2(zip.ok(), qPrintable(zip.describe()));
        }
        QStringList got;
        for (const TShellFile& file : ListZipFolderFiles(archive, inner)) {
            got.append(file.Name);
            // In the root the name stands alone; joining it to an empty folder would put a
            // separator in front.
            const QString path = inner.isEmpty() ? file.Name : inner + QLatin1Char('/') + file.Name;
            QCOMPARE(file.Size, QFileInfo(content + QLatin1Char('/') + path).size());
            QCOMPARE(file.Modified, qint64(1600000000));
        }
        QCOMPARE(got, names);
        QVERIFY(ListZipFolderFiles(m_dir.filePath(QStringLiteral("no.zip")), QString()).isEmpty());
    }

    // A listing runs on a worker while events go on; one asked for during it replaces it, and
    // both calls return with the newest one in.
    void listingInTheBackground()
    {
        TShellFileModel model;
        int loaded = 0;
        connect(&model, &TShellFileModel::Loaded, this, [&loaded] { ++loaded; });
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(5);
        // Makes a job that takes at least 100 times 5 ms unless it is stopped, and then lists one
        // file called Name. The flag is atomic because the worker writes it and the test reads it.
        auto slow = [](const QString& Name, std::atomic<bool>* Stopped) {
            return [Name, Stopped](const std::function<bool()>& Stop) {
                // Long enough for the window to run its events meanwhile; stops when asked.
                for (int i = 0; i < 100 && !Stop(); ++i)
                    QThread::msleep(5);
                if (Stopped)
                    *Stopped = Stop();
                return QList<TShellFile> {{Name, 1, 0}};
            };
        };
        std::atomic<bool> firstStopped {false};
        // Fires about 50 ms into the first job's half second, from the events that the waiting
        // Load call below lets run.
        QTimer::singleShot(50, &model, [&] {
            QVERIFY(model.Loading());
            model.Load(QStringLiteral("/second"), slow(QStringLiteral("second.txt"), nullptr));
            // Asked during the wait: this call leaves the listing to the running one.
            QVERIFY(model.Loading());
        });
        model.Load(QStringLiteral("/first"), slow(QStringLiteral("first.txt"), &firstStopped));
        QVERIFY(!model.Loading());
        // The first job left its loop because it was told to stop, not because it ran to the end.
        QVERIFY(firstStopped);
        // Two listings give time for far more ticks; the low bound leaves room for a slow machine
        // while still proving that events ran.
        QVERIFY(ticks > 5);
        // The replaced listing must not announce itself: the signal comes once, for the second
        // one.
        QCOMPARE(loaded, 1);
        QCOMPARE(model.Folder(), QStringLiteral("/second"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.NameAt(0), QStringLiteral("second.txt"));
        QCOMPARE(model.RowOf(QStringLiteral("second.txt")), 0);
        QCOMPARE(model.RowOf(QStringLiteral("Second.txt")), -1);
        QCOMPARE(model.columnCount(), 4);  // name, size, time, type
    }
};

SORVANE_TEST_MAIN(TestSourceTree)
#include "tst_SourceTree.moc"
