/*
 * Checks the reading of Linux mount tables in three stages. parseMountInfo is fed a fixed sample
 * and single damaged lines, findMount is asked which record of that sample covers a path, and
 * mountOf is compared with the findmnt tool on the running machine. The first two stages give the
 * same result on any computer, while the last depends on its real mounts and needs findmnt
 * installed. The sample is shared, so a change to its lines or their order also changes the
 * indexes and sources expected further down.
 */
#include "platform/Mounts.h"
#include "tests/support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

// A mountinfo text as a machine with a USB stick, a btrfs root and a bind mount shows it.
const QByteArray sample =
    "22 1 0:21 / / rw,relatime shared:1 - btrfs /dev/nvme0n1p2 rw,ssd,subvol=/@\n"
    "23 22 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
    "24 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8000000k,mode=755\n"
    "25 22 259:1 / /boot/efi rw,relatime shared:7 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "40 22 8:17 / /media/ann/USB\\040STICK rw,nosuid,nodev shared:60 - exfat /dev/sdb1 "
    "rw,uid=1000\n"
    "41 22 0:45 / /tmp rw,nosuid,nodev shared:20 - tmpfs tmpfs rw,size=100k\n"
    "42 22 0:46 / /tmp rw,nosuid,nodev shared:21 - tmpfs second rw\n"
    "43 22 259:2 /srv/data /data rw,relatime - ext4 /dev/mapper/vg-data rw\n"
    "44 22 0:47 / /mnt/odd\\134name\\011tab rw - fuse.sshfs me@host:/a\\040b rw\n"
    "45 22 0:48 / /net rw,relatime master:9 propagate_from:3 unbindable - nfs4 srv:/ rw\n";

}  // namespace

class TestMounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse()
    {
        const QList<platform::MountInfo> mounts = platform::parseMountInfo(sample);
        // One record per line, including both mounts on /tmp: stacked mounts are kept here, and
        // choosing between them is left to findMount.
        QCOMPARE(mounts.size(), 10);

        const platform::MountInfo& root = mounts[0];
        QCOMPARE(root.mountId, 22);
        QCOMPARE(root.parentId, 1);
        QCOMPARE(root.major, 0u);
        QCOMPARE(root.minor, 21u);
        QCOMPARE(root.root, QStringLiteral("/"));
        QCOMPARE(root.mountPoint, QStringLiteral("/"));
        QCOMPARE(root.mountOptions, QStringLiteral("rw,relatime"));
        QCOMPARE(root.fsType, QStringLiteral("btrfs"));
        QCOMPARE(root.source, QStringLiteral("/dev/nvme0n1p2"));
        QCOMPARE(root.superOptions, QStringLiteral("rw,ssd,subvol=/@"));

        // The kernel writes a blank in a path as \040, because blanks separate the fields; the
        // parser has to turn it back.
        QCOMPARE(mounts[4].mountPoint, QStringLiteral("/media/ann/USB STICK"));
        QCOMPARE(mounts[4].major, 8u);
        QCOMPARE(mounts[4].minor, 17u);
        QCOMPARE(mounts[7].root, QStringLiteral("/srv/data"));
        // \134 stands for a backslash and \011 for a tab. Decoding must go through the text once:
        // the backslash it yields is plain text and must not start another escape.
        QCOMPARE(mounts[8].mountPoint, QStringLiteral("/mnt/odd\\name\ttab"));
        QCOMPARE(mounts[8].source, QStringLiteral("me@host:/a b"));
        QCOMPARE(mounts[8].fsType, QStringLiteral("fuse.sshfs"));
        // Several optional fields before the separator.
        QCOMPARE(mounts[9].fsType, QStringLiteral("nfs4"));
        // This line has three optional fields (master:9, propagate_from:3, unbindable) and others
        // have none, so type and source can only be found by counting from the lone "-".
        QCOMPARE(mounts[9].source, QStringLiteral("srv:/"));
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("count");
        // String literals in the rows below are stored by Qt Test as QString, which is why this
        // column can't be a QByteArray without changing them.
        QTest::addColumn<QString>("mountPoint");  // of the one parsed record
        QTest::newRow("sound") << QByteArray("1 0 8:1 / /a rw - ext4 /dev/sda1 rw") << 1 << "/a";
        // Super options are the one field that may be absent; the row after next shows that a
        // missing source drops the record.
        QTest::newRow("no super options")
            << QByteArray("1 0 8:1 / /a rw - ext4 /dev/sda1") << 1 << "/a";
        QTest::newRow("no separator") << QByteArray("1 0 8:1 / /a rw ext4 /dev/sda1 rw") << 0 << "";
        QTest::newRow("too short after separator")
            << QByteArray("1 0 8:1 / /a rw - ext4") << 0 << "";
        // The "-" stands where the mount point belongs, and none follows the six fixed fields, so
        // it must not be taken for the separator.
        QTest::newRow("separator too early")
            << QByteArray("1 0 8:1 / - rw ext4 /dev/sda1 rw") << 0 << "";
        QTest::newRow("bad device") << QByteArray("1 0 8-1 / /a rw - ext4 /dev/sda1 rw") << 0 << "";
        QTest::newRow("bad id") << QByteArray("x 0 8:1 / /a rw - ext4 /dev/sda1 rw") << 0 << "";
        // Beyond 2147483647, the largest int. Cut to 32 bits it would become -1294967291 and pass
        // for a real id, so the line is dropped instead.
        QTest::newRow("id beyond int")
            << QByteArray("3000000005 0 8:1 / /a rw - ext4 /dev/sda1 rw") << 0 << "";
        // Exactly one more than the largest int, which pins the limit.
        QTest::newRow("parent beyond int")
            << QByteArray("1 2147483648 8:1 / /a rw - ext4 /dev/sda1 rw") << 0 << "";
        QTest::newRow("relative mount point")
            << QByteArray("1 0 8:1 / a rw - ext4 /dev/sda1 rw") << 0 << "";
        QTest::newRow("empty") << QByteArray() << 0 << "";
        // An escape needs three octal digits. Here the field ends after two, so the text stays as
        // it is and the record still counts.
        QTest::newRow("escape cut short")
            << QByteArray("1 0 8:1 / /a\\04 rw - ext4 x rw") << 1 << "/a\\04";
        // 8 is no octal digit, so \089 is ordinary text.
        QTest::newRow("not octal")
            << QByteArray("1 0 8:1 / /a\\089 rw - ext4 x rw") << 1 << "/a\\089";
        // A decoded NUL would end the path early in any C call, leaving "/a", which is a different
        // folder.
        QTest::newRow("escaped NUL kept as text")
            << QByteArray("1 0 8:1 / /a\\000 rw - ext4 x rw") << 1 << "/a\\000";
    }

    void malformed()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, count);
        QFETCH(QString, mountPoint);
        // The added line end means the "empty" row tests one blank line, not an empty text.
        const auto mounts = platform::parseMountInfo(line + "\n");
        QCOMPARE(mounts.size(), count);
        // With a count of 0 the list is empty and mounts[0] must not be touched.
        if (count == 1)
            QCOMPARE(mounts[0].mountPoint, mountPoint);
    }

    void findMount_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("source");  // "" for none
        QTest::newRow("root") << "/"
                              << "/dev/nvme0n1p2";
        QTest::newRow("below root") << "/home/ann/x"
                                    << "/dev/nvme0n1p2";
        QTest::newRow("mount point itself") << "/boot/efi"
                                            << "/dev/nvme0n1p1";
        QTest::newRow("below a mount") << "/boot/efi/EFI/x.efi"
                                       << "/dev/nvme0n1p1";
        // /boot/efi is a prefix of /boot/efiX as text but not as a folder, so the match has to end
        // at a slash or at the end of the path.
        QTest::newRow("sibling with same prefix") << "/boot/efiX"
                                                  << "/dev/nvme0n1p2";
        QTest::newRow("parent of a mount") << "/boot"
                                           << "/dev/nvme0n1p2";
        QTest::newRow("blank in mount point") << "/media/ann/USB STICK/a"
                                              << "/dev/sdb1";
        // Mount points are decoded and the path asked for is not. This one holds a real backslash,
        // so only the root mount covers it.
        QTest::newRow("escaped form is no path") << "/media/ann/USB\\040STICK"
                                                 << "/dev/nvme0n1p2";
        // Records 41 and 42 both sit on /tmp. The later mount hides the earlier one, so among
        // equal mount points the last record must win.
        QTest::newRow("stacked: last wins") << "/tmp/f"
                                            << "second";
        // Not even "/" covers a path without a leading slash.
        QTest::newRow("relative path") << "tmp/f"
                                       << "";
        QTest::newRow("empty path") << ""
                                    << "";
    }

    void findMount()
    {
        QFETCH(QString, path);
        QFETCH(QString, source);
        // The parsed list is a temporary that is gone after this statement, so the result used
        // below must hold its own data and not point into the list.
        const auto mount = platform::findMount(platform::parseMountInfo(sample), path);
        if (source.isEmpty())
            QVERIFY(!mount);
        else {
            QVERIFY(mount);
            QCOMPARE(mount->source, source);
        }
    }

    void noMounts() { QVERIFY(!platform::findMount({}, QStringLiteral("/"))); }

    // Against util-linux's findmnt on this machine's own mounts.
    void mountOfMatchesFindmnt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("/") << "/";
        QTest::newRow("/proc") << "/proc";
        QTest::newRow("/proc/self/fd") << "/proc/self/fd";
        QTest::newRow("/dev") << "/dev";
        QTest::newRow("/sys") << "/sys";
        QTest::newRow("test root") << sorvane::test::testRoots().root();
        QTest::newRow("this program") << QCoreApplication::applicationFilePath();
    }

    void mountOfMatchesFindmnt()
    {
        QFETCH(QString, path);
        // A container or a small system may lack some of these folders; such a row is skipped, not
        // failed.
        if (!QFileInfo::exists(path))
            QSKIP("this machine has no such folder");
        QProcess findmnt;
        // --target asks for the mount that contains the path, the same question mountOf answers;
        // -n leaves out the header line.
        findmnt.start(QStringLiteral("findmnt"),
            {QStringLiteral("-n"), QStringLiteral("-o"), QStringLiteral("TARGET,FSTYPE"),
                QStringLiteral("--target"), path});
        // Also fails when findmnt could not be started at all.
        QVERIFY(findmnt.waitForFinished());
        QCOMPARE(findmnt.exitCode(), 0);
        // Squeezes the padding between the two columns to one blank. A mount point that itself
        // holds a blank would give more than two parts and stop at the size check below.
        const QStringList expected =
            QString::fromUtf8(findmnt.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        QCOMPARE(expected.size(), 2);

        const auto mount = platform::mountOf(path);
        QVERIFY(mount);
        QCOMPARE(mount->mountPoint, expected[0]);
        QCOMPARE(mount->fsType, expected[1]);
    }

    void mountOfMissing()
    {
        // With no existing path there is no mount to report, even though "/" would cover the
        // second one by its text alone.
        QVERIFY(!platform::mountOf(QString()));
        QVERIFY(!platform::mountOf(QStringLiteral("/no/such/folder/here")));
    }
};

SORVANE_TEST_MAIN(TestMounts)
#include "tst_Mounts.moc"
