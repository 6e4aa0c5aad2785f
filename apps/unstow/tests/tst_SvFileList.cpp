/*
 * Checks the list of files to be transferred: its records, its lookups by source and destination
 * path, and everything that moves, changes or removes entries. Most tests start from the same four
 * entries, whose times, sizes and paths are chosen to give ties and near matches. After a change
 * the lookups are asked again, because they return positions and have to follow each entry to its
 * new place. The larger tests go past one storage block and mix lookups with additions.
 */
#include "apps/unstow/SvFileList.h"
#include "tests/support/TestEnv.h"

#include <QtTest>

class TestSvFileList : public QObject {
    Q_OBJECT

private:
    // Three files in two folders; f2 shares f0's source name.
    static void fill(TFileTransferList& list)
    {
        // Entry 0 is a folder, so the files have the indexes 1 to 3. It has the oldest time and no
        // size.
        list.AddItem("a", ftDir, "arc.zip", "a", 100.0, 0x10);
        list.AddItem(
            "f0", ftZipFile, "a/f0", "a/f0", 100.5, 0x20, 3, 10, 7, true, false, false, false);
        // The destination differs from the source in one capital letter, which the tests of exact
        // lookups rely on.
        list.AddItem(
            "f1", ftZipFile, "a/f1", "a/F1", 100.25, 0x20, 4, 30, 20, true, false, false, false);
        // The same time as f1 and the same last size argument, 20, so the sorting tests can see
        // whether ties keep their order.
        list.AddItem(
            "f2", ftZipFile, "a/f0", "b/f2", 100.25, 0x20, 5, 20, 20, true, false, false, false);
    }

private Q_SLOTS:
    void ordinals()
    {
        // Pins the numbers behind the names: a type put in before ftNone shifts the ones after it
        // and fails here.
        QCOMPARE(int(ftRoot), 0);
        QCOMPARE(int(ftZipFile), 4);
        QCOMPARE(int(ftLink), 8);
        QCOMPARE(int(ftNone), 11);
    }

    void predicates_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("dir");
        QTest::addColumn<bool>("dirWithEmpty");
        QTest::newRow("file") << int(ftFile) << true << false << false;
        // A link counts as a file.
        QTest::newRow("link") << int(ftLink) << true << false << false;
        QTest::newRow("dir") << int(ftDir) << false << true << true;
        // An empty folder counts as a folder only when the caller asks for those too.
        QTest::newRow("empty") << int(ftEmpty) << false << false << true;
        QTest::newRow("zip name") << int(ftZipName) << false << false << false;
        QTest::newRow("none") << int(ftNone) << false << false << false;
    }
    void predicates()
    {
        QFETCH(int, type);
        QFETCH(bool, file);
        QFETCH(bool, dir);
        QFETCH(bool, dirWithEmpty);
        QCOMPARE(IsFileEntry(TFileType(type)), file);
        QCOMPARE(IsDirEntry(TFileType(type), false), dir);
        QCOMPARE(IsDirEntry(TFileType(type), true), dirWithEmpty);
    }

    void constructorsSetEveryField()
    {
        const TFileTransferInfo zip(
            ftZipFile, "src/x", "d/e/x.txt", 5.0, 0x21, 9, 100, 50, true, true, true, true);
        // The zip type is not kept as given: it becomes a plain file with FromZip set, so code
        // that looks for zip entries has to test the flag and not the type.
        QCOMPARE(zip.FType, ftFile);
        QVERIFY(zip.FromZip);
        QVERIFY(IsFileEntry(zip.FType));
        // FName is the part of the destination after its last separator; the source "src/x" plays
        // no part in it.
        QCOMPARE(zip.FName, QStringLiteral("x.txt"));
        QCOMPARE(zip.DirIndex, 9);
        QCOMPARE(zip.USize, qint64(100));
        QCOMPARE(zip.FSize, qint64(50));
        QVERIFY(zip.Compressed && zip.ZipCompressed && zip.Encrypted && zip.IsSelected);

        // The shorter form takes the size before the attributes. The 77 goes to FSize, and USize
        // stays zero.
        const TFileTransferInfo plain(ftFile, "s", "x", 5.0, 77, 0x20);
        QVERIFY(!plain.FromZip);
        QCOMPARE(plain.FSize, qint64(77));
        QCOMPARE(plain.USize, qint64(0));
        QVERIFY(!plain.Compressed && !plain.ZipCompressed && !plain.Encrypted && !plain.IsSelected);

        // The last argument sets Compressed; the selection comes from the function itself.
        const auto selected =
            TFileTransferInfo::CreateAndSelect(ftDir, "s", "a/b", 1.0, 0x10, true);
        QVERIFY(selected->IsSelected);
        QVERIFY(selected->Compressed);
        QCOMPARE(selected->FName, QStringLiteral("b"));
    }

    void outOfRangeGivesNoItem_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        // The list has the entries 0 to 3, so 4 is the first index past the end.
        QTest::newRow("count") << 4;
        QTest::newRow("far") << 1000;
    }
    void outOfRangeGivesNoItem()
    {
        QFETCH(int, index);
        TFileTransferList list;
        fill(list);
        QCOMPARE(list.GetFileTransferInfo(index).FType, ftNone);
        // Compares addresses: the fields handed out are those of the one shared sentinel, not of a
        // fresh record.
        QCOMPARE(&list.Fields(index), static_cast<const TFileTransferFields*>(&list.NoItem()));
        QCOMPARE(list.GetFileTransferInfo(index).FTimeStamp, list.NoItem().FTimeStamp);
        QVERIFY(list.Source(index).isEmpty() && list.Dest(index).isEmpty());
        QVERIFY(list.FileName(index).isEmpty());
        QCOMPARE(list.GetFileType(index), ftNone);
        QVERIFY(!list.GetSelected(index));
        // From here on each call changes something and must do nothing for a bad index, neither to
        // the real entries nor to the sentinel that the readers fall back on.
        list.SetSelected(index, true);
        list.SetFileType(index, ftFile);
        // The time is later than the sentinel's own, so it is the index check that has to refuse
        // this update and not the rule that only newer files replace older ones.
        list.UpdateItem(index, "x", 1e6, 0, 0, 0, 0, false, false, false);
        list.SetError(index, "boom");
        list.RemoveEntry(index);
        QCOMPARE(list.Count(), 4);
        QCOMPARE(list.NoItem().FType, ftNone);
        QVERIFY(!list.NoItem().IsSelected);
        // A change to the copy handed out does not stick to the sentinel.
        TFileTransferInfo copy = list.GetFileTransferInfo(index);
        copy.FType = ftFile;
        QCOMPARE(list.GetFileTransferInfo(index).FType, ftNone);
        // No entry was selected at the start, so a selection here would mean that a bad index had
        // reached a real entry.
        for (int i = 0; i < list.Count(); ++i)
            QVERIFY(!list.GetSelected(i));
    }

    void noItemHasCurrentTime()
    {
        const TFileTransferList list;
        QVERIFY(list.NoItem().FTimeStamp > 40000.0);  // after 2009
    }

    void emptyDestinationGivesEmptyName()
    {
        TFileTransferList list;
        // This form takes one path and no destination. FName stays empty although that path ends
        // in a file name and the entry has a visible name.
        const int i = list.AddItem("visible name", ftZipName, "/b/arc.zip", 3.0, 99, 0);
        QCOMPARE(list.Strings(i), QStringLiteral("visible name"));
        QVERIFY(list.GetFileTransferInfo(i).FName.isEmpty());
        QCOMPARE(list.GetFileTransferInfo(i).FSize, qint64(99));
    }

    void updateItemOnlyWhenStrictlyNewer_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("changes");
        // Entry 1 has the time 100.5. All the times here are exact in binary, so the equal row is
        // really equal and not just close.
        QTest::newRow("older") << 100.25 << false;
        QTest::newRow("equal") << 100.5 << false;
        QTest::newRow("newer") << 100.75 << true;
    }
    void updateItemOnlyWhenStrictlyNewer()
    {
        QFETCH(double, time);
        QFETCH(bool, changes);
        TFileTransferList list;
        fill(list);
        // Selected before the update, which has no argument for the selection, to show that it
        // survives.
        list.SetSelected(1, true);
        list.UpdateItem(1, "other/f0", time, 0x01, 42, 1, 2, false, true, true);
        const TFileTransferInfo& info = list.GetFileTransferInfo(1);
        QCOMPARE(info.FSource, changes ? QStringLiteral("other/f0") : QStringLiteral("a/f0"));
        QCOMPARE(info.DirIndex, changes ? 42 : 3);
        QCOMPARE(info.Encrypted, changes);
        // The entry starts out compressed and not encrypted, and the update passes the opposite of
        // both, so each flag tells whether it was applied.
        QCOMPARE(info.Compressed, !changes);
        // Name, type and selection stay whatever happens.
        QCOMPARE(list.Strings(1), QStringLiteral("f0"));
        QCOMPARE(info.FType, ftFile);
        QVERIFY(info.IsSelected);
        // The source index follows the change.
        QCOMPARE(list.IndexOfSourceFile("other/f0"), changes ? 1 : -1);
        // Once entry 1 has a new source, the first entry left with "a/f0" is f2 at 3. If the
        // update was refused, entry 1 still comes first.
        QCOMPARE(list.IndexOfSourceFile("a/f0"), changes ? 3 : 1);
    }

    void setErrorAndIndex()
    {
        TFileTransferList list;
        fill(list);
        // The message takes the place of the visible name and the type becomes ftError.
        list.SetError(2, "cannot read");
        QCOMPARE(list.GetFileType(2), ftError);
        QCOMPARE(list.Strings(2), QStringLiteral("cannot read"));
        list.UpdateIndex(2, 17);
        QCOMPARE(list.GetFileTransferInfo(2).DirIndex, 17);
        const int e = list.AddError("bad archive");
        QCOMPARE(list.GetFileType(e), ftError);
        QCOMPARE(list.Strings(e), QStringLiteral("bad archive"));
    }

    void lookupsCompareExactly_data()
    {
        QTest::addColumn<QString>("dest");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << "a/F1" << 2;
        // "a/f1" is the source of entry 2 but not its destination, so a lookup that ignored case
        // or mixed up the two paths would find it.
        QTest::newRow("other case") << "a/f1" << -1;
        QTest::newRow("missing") << "zz" << -1;
        QTest::newRow("empty dest of none") << "" << -1;
    }
    void lookupsCompareExactly()
    {
        QFETCH(QString, dest);
        QFETCH(int, expected);
        TFileTransferList list;
        fill(list);
        QCOMPARE(list.IndexOfDestFile(dest), expected);
    }

    void sourceLookupRespectsMaxCount_data()
    {
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<int>("expected");
        // -1 means no limit. Any other value lets the lookup see only the entries below it: with 2
        // it still finds entry 1, with 1 it sees the folder alone.
        QTest::newRow("all") << -1 << 1;
        QTest::newRow("first two") << 2 << 1;
        QTest::newRow("first one") << 1 << -1;
        // Zero means no entries at all, not "no limit".
        QTest::newRow("none") << 0 << -1;
    }
    void sourceLookupRespectsMaxCount()
    {
        QFETCH(int, maxCount);
        QFETCH(int, expected);
        TFileTransferList list;
        fill(list);
        QCOMPARE(list.IndexOfSourceFile("a/f0", maxCount), expected);
    }

    void lookupsAfterRemoval()
    {
        TFileTransferList list;
        fill(list);
        list.RemoveEntry(1);  // the first "a/f0" source
        QCOMPARE(list.Count(), 3);
        QCOMPARE(list.IndexOfDestFile("a/f0"), -1);
        // The entries behind the removed one move up by one, and the lookups have to follow: f1
        // goes from 2 to 1 and f2 from 3 to 2.
        QCOMPARE(list.IndexOfDestFile("a/F1"), 1);
        QCOMPARE(list.IndexOfDestFile("b/f2"), 2);
        // f2 has the same source and takes over once the first holder is gone. With the limit 2
        // below, its index is just out of reach.
        QCOMPARE(list.IndexOfSourceFile("a/f0"), 2);
        QCOMPARE(list.IndexOfSourceFile("a/f0", 2), -1);
        list.RemoveEntry(0);
        QCOMPARE(list.IndexOfDestFile("b/f2"), 1);
        QCOMPARE(list.IndexOfSourceFile("arc.zip"), -1);
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.IndexOfDestFile("b/f2"), -1);
        // Numbering starts again at 0 after clearing, and the old path must lead to the new entry
        // and not to a remembered place.
        QCOMPARE(list.AddItem("n", ftFile, "s", "b/f2", 1.0, 0), 0);
        QCOMPARE(list.IndexOfDestFile("b/f2"), 0);
    }

    // Lookups asked between additions and updates, over more entries than one block holds,
    // and an entry read before many more were added.
    void lookupsFollowAdditionsAndUpdates()
    {
        TFileTransferList list;
        // Destinations repeat after 7000 entries, so entry 7000 has the same one as entry 0, while
        // each source is used once.
        const auto dest = [](int i) { return QStringLiteral("d/%1").arg(i % 7000); };
        const auto source = [](int i) { return QStringLiteral("s/%1").arg(i); };
        list.AddItem("first", ftFile, source(0), dest(0), 1.0, 0);
        const TFileTransferInfo& first = list.GetFileTransferInfo(0);
        QCOMPARE(list.IndexOfDestFile(dest(0)), 0);
        for (int i = 1; i < 10000; ++i) {
            QCOMPARE(list.AddItem(QString::number(i), ftFile, source(i), dest(i), 1.0, 0), i);
            // Looks up at 997, 1994 and so on up to 9970, so the lookups are used and then
            // extended again several times.
            if (i % 997 == 0) {
                // The first holder of a path wins: entry 7976 has the destination "d/976", which
                // entry 976 had before it.
                QCOMPARE(list.IndexOfDestFile(dest(i)), i % 7000);
                QCOMPARE(list.IndexOfSourceFile(source(i)), i);
                // The next source is not in the list yet, and having asked for it must not hide it
                // once it is added.
                QCOMPARE(list.IndexOfSourceFile(source(i + 1)), -1);
            }
        }
        QCOMPARE(first.FSource, source(0));
        QCOMPARE(list.GetFileTransferInfo(0).FSource, source(0));
        QCOMPARE(list.IndexOfDestFile(dest(9999)), 2999);
        // 2.0 is newer than the 1.0 that the entries were added with, so the update goes through.
        list.UpdateItem(5000, "moved", 2.0, 0, 0, 0, 0, false, false, false);
        QCOMPARE(list.IndexOfSourceFile(source(5000)), -1);
        QCOMPARE(list.IndexOfSourceFile("moved"), 5000);
        // The limit 5000 covers the entries 0 to 4999 and so just misses this one.
        QCOMPARE(list.IndexOfSourceFile("moved", 5000), -1);
        // The name comes from the destination "d/2999", not from the visible name "9999".
        QCOMPARE(list.GetFileTransferInfo(9999).FName, QStringLiteral("2999"));
    }

    void sortByDateIsStable()
    {
        TFileTransferList list;
        fill(list);
        // Oldest first: 100.0, then 100.25 twice, then 100.5.
        list.SortByDate();
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.Strings(i);
        // f1 and f2 have equal times and keep their scan order.
        QCOMPARE(names, QStringList({"a", "f1", "f2", "f0"}));
        QCOMPARE(list.IndexOfDestFile("a/f0"), 3);
        QCOMPARE(list.IndexOfDestFile("b/f2"), 2);
        // f0 and f2 share this source. f2 now stands before f0, so the answer is its new place and
        // not the entry that was added first.
        QCOMPARE(list.IndexOfSourceFile("a/f0"), 2);
    }

    void sortBySizeIsStable()
    {
        TFileTransferList list;
        fill(list);
        // Largest first, the folder without a size at the end.
        list.SortBySize();
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.Strings(i);
        QCOMPARE(names, QStringList({"f1", "f2", "f0", "a"}));
        QCOMPARE(list.IndexOfDestFile("a/F1"), 0);
        QCOMPARE(list.IndexOfSourceFile("a/f0"), 1);
        // The first entry with this source is now f2 at 1, and the limit lets the lookup see entry
        // 0 only.
        QCOMPARE(list.IndexOfSourceFile("a/f0", 1), -1);
        QCOMPARE(list.IndexOfSourceFile("arc.zip"), 3);
    }

    // Texts are kept once where one is the tail of another, one byte a character where they
    // allow it: each reads back exactly, also after the entry changed.
    void textsReadBackExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("dest");
        // Half of a surrogate pair is not valid UTF-16, and a way through UTF-8 would replace it,
        // so this row fails if the texts are converted with loss.
        const QString surrogate = QString(QChar(0xD800)) + QStringLiteral("x");
        QTest::newRow("a zip file") << "f.txt"
                                    << "a/b/f.txt"
                                    << "a/b/f.txt";
        // Here the source is the tail of the destination, where in the row above the two are
        // equal.
        QTest::newRow("per directory") << "f.txt"
                                       << "f.txt"
                                       << "sub/dir/f.txt";
        QTest::newRow("latin-1") << QString::fromUtf8("ß.txt") << QString::fromUtf8("ü/ß.txt")
                                 << QString::fromUtf8("ü/ß.txt");
        QTest::newRow("beyond latin-1")
            << QString::fromUtf8("名前.txt") << QString::fromUtf8("日本/名前.txt")
            << QString::fromUtf8("x/日本/名前.txt");
        QTest::newRow("a lone surrogate")
            << surrogate << QStringLiteral("s/") + surrogate << QStringLiteral("d/") + surrogate;
        // The visible name is the longest text, and both paths are its tail.
        QTest::newRow("a folder entry") << "./a/b"
                                        << "a/b"
                                        << "a/b";
        QTest::newRow("nothing shared") << "shown"
                                        << "/from/here"
                                        << "to/there";
        // The other way round: the destination is the tail of the source.
        QTest::newRow("source longer than dest") << "n"
                                                 << "long/source/n"
                                                 << "n";
        // With an empty path in the list, a lookup for an empty path has to find that entry.
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("only a name") << "visible"
                                     << ""
                                     << "";
    }
    void textsReadBackExactly()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(QString, dest);
        TFileTransferList list;
        fill(list);
        // Without a separator the search gives -1, so the cut starts at 0 and keeps the whole
        // text.
        const QString last = dest.mid(dest.lastIndexOf(QLatin1Char('/')) + 1);
        const int i = list.AddItem(
            name, ftZipFile, source, dest, 200.0, 0x20, 7, 11, 5, true, false, true, true);
        // Reads the entry in each way there is: text by text, as a whole record and through both
        // lookups. The destination is not a parameter, since neither the update nor the error may
        // change it.
        const auto check = [&](const QString& Name, const QString& Source) {
            QCOMPARE(list.Strings(i), Name);
            QCOMPARE(list.Source(i), Source);
            QCOMPARE(list.Dest(i), dest);
            QCOMPARE(list.FileName(i), last);
            const TFileTransferInfo info = list.GetFileTransferInfo(i);
            QCOMPARE(info.FSource, Source);
            QCOMPARE(info.FDest, dest);
            QCOMPARE(info.FName, last);
            QCOMPARE(list.IndexOfDestFile(dest), i);
            QCOMPARE(list.IndexOfSourceFile(Source), i);
        };
        check(name, source);
        QCOMPARE(list.Fields(i).DirIndex, 7);
        QVERIFY(list.Fields(i).FromZip && list.Fields(i).Encrypted && list.Fields(i).IsSelected);
        // The entries around it keep their own texts.
        QCOMPARE(list.Strings(3), QStringLiteral("f2"));
        QCOMPARE(list.Source(3), QStringLiteral("a/f0"));
        QCOMPARE(list.Dest(3), QStringLiteral("b/f2"));
        // The added half surrogate means the source no longer ends like the other texts and no
        // longer fits one byte a character, so it cannot stay stored as it was.
        list.UpdateItem(i, source + lone(), 300.0, 0x20, 8, 11, 5, true, false, true);
        check(name, source + lone());
        // Only the name changes now; the source has to stay as the update left it.
        list.SetError(i, QStringLiteral("cannot read ") + name);
        check(QStringLiteral("cannot read ") + name, source + lone());
        QCOMPARE(list.GetFileType(i), ftError);
    }

    void reorderAndTruncate()
    {
        TFileTransferList list;
        // More entries than one block of the array holds.
        for (int i = 0; i < 9000; ++i)
            list.AddItem(QString::number(i), ftFile, QStringLiteral("s/%1").arg(i),
                QStringLiteral("d/%1").arg(i), double(i), 0);
        // The second half before the first, from entry 10 on; a bad order changes nothing.
        std::vector<int> order;
        // The order holds old indexes counted from the start of the list, not from entry 10: 4495
        // from the second half, then 4495 from the first, one for each entry from 10 on.
        for (int i = 4505; i < 9000; ++i)
            order.push_back(i);
        for (int i = 10; i < 4505; ++i)
            order.push_back(i);
        std::vector<int> twice = order;
        // The right length, but one index is there twice and another is missing, so applying it
        // would lose an entry.
        twice.back() = twice.front();
        QVERIFY(!list.Reorder(10, twice));
        QVERIFY(!list.Reorder(10, std::vector<int>(order.begin(), order.end() - 1)));
        // An empty order does not excuse a start past the end of the 9000 entries.
        QVERIFY(!list.Reorder(9001, {}));
        QCOMPARE(list.Strings(10), QStringLiteral("10"));
        QVERIFY(list.Reorder(10, order));
        for (int k = 0; k < 9000; ++k) {
            // Entry 10 now holds what was 4505, and entry 4505 holds what was 10.
            const int was = k < 10 ? k : order[size_t(k - 10)];
            QCOMPARE(list.Strings(k), QString::number(was));
            QCOMPARE(list.Source(k), QStringLiteral("s/%1").arg(was));
            QCOMPARE(list.Fields(k).FTimeStamp, double(was));
        }
        list.Truncate(12);
        QCOMPARE(list.Count(), 12);
        // Entry 11 is the second one in the new order, after 4505 at 10.
        QCOMPARE(list.Strings(11), QString::number(4506));
        QCOMPARE(list.GetFileType(12), ftNone);
        // The next addition takes the first index that was cut off and must not bring back any of
        // its old texts.
        QCOMPARE(list.AddItem("new", ftFile, "s/new", "d/new", 1.0, 0), 12);
        QCOMPARE(list.Dest(12), QStringLiteral("d/new"));
        list.Truncate(0);
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.Strings(0), QString());
    }

private:
    // The second half of a surrogate pair without the first, a character that neither Latin-1 nor
    // valid UTF-8 can hold.
    static QString lone() { return QString(QChar(0xDC00)); }
};

SORVANE_TEST_MAIN(TestSvFileList)
#include "tst_SvFileList.moc"
