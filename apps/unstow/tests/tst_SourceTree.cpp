#include "apps/unstow/SourceTree.h"

#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace sorvane::test;

class TestSourceTree : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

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
        QTest::newRow("home and a volume") << "/home/u" << QStringList {"/", "/media/u/STICK"}
                                           << QStringList {"/", "/home/u", "/media/u/STICK"};
        QTest::newRow("each once, trailing separators") << "/home/u/" << QStringList {"/home/u", "/mnt/x/"}
                                                        << QStringList {"/", "/home/u", "/mnt/x"};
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
        const QStringList entries {"sub/", "sub/a.txt", "subway/b.txt", "Photos (2019)/x.jpg",
            "deep/er/est/c", "top.txt", "empty/"};
        const QList<bool> dirs {true, false, false, false, false, false, true};
        QTest::newRow("root") << entries << dirs << ""
                              << QStringList {"deep", "empty", "Photos (2019)", "sub", "subway"};
        QTest::newRow("a folder of folders only by names") << entries << dirs << "deep"
                                                           << QStringList {"er"};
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
        QTest::newRow("exists") << "/a/b" << "/a/b";
        QTest::newRow("a parent exists") << "/a/b/gone/deeper" << "/a/b";
        QTest::newRow("only the root") << "/nothing/here" << "/";
        QTest::newRow("not a full path") << "relative/x" << "/home/u";
    }
    void nearestFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, nearest);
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
        const QString content = m_dir.filePath(QStringLiteral("content"));
        QVERIFY(QDir().mkpath(content + QStringLiteral("/Photos (2019)/x")));
        QVERIFY(QDir().mkpath(content + QStringLiteral("/docs")));
        const ToolResult zip = runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), root + QStringLiteral("/arch.zip"), QStringLiteral(".")}, {}, content);
        QVERIFY2(zip.ok(), qPrintable(zip.describe()));

        TSourceTreeModel model({root});
        const QModelIndex top = model.index(0, 0);
        QCOMPARE(model.PathOf(top), root);
        QCOMPARE(Children(model, top), (QStringList {".hidden", "A", "b"}));
        model.SetShowZip(true);
        const QModelIndex top2 = model.index(0, 0);
        QCOMPARE(Children(model, top2), (QStringList {".hidden", "A", "arch.zip", "b"}));
        const QModelIndex photos = model.IndexOf(root + QStringLiteral("/arch.zip/Photos (2019)"));
        QVERIFY(photos.isValid());
        QCOMPARE(photos.data().toString(), QStringLiteral("Photos (2019)"));
        QCOMPARE(model.PathOf(photos), root + QStringLiteral("/arch.zip/Photos (2019)"));
        QCOMPARE(Children(model, photos), QStringList {"x"});
        QVERIFY(!model.IndexOf(root + QStringLiteral("/arch.zip/nothing")).isValid());
        QVERIFY(model.IndexOf(root + QStringLiteral("/b/inner/")).isValid());
        // A folder made later shows after a refresh of its parent.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/c")));
        model.Refresh(model.index(0, 0));
        QCOMPARE(Children(model, model.index(0, 0)), (QStringList {".hidden", "A", "arch.zip", "b", "c"}));
    }
};

SORVANE_TEST_MAIN(TestSourceTree)
#include "tst_SourceTree.moc"
