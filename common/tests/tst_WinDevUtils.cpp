/*
 * Checks how a path is turned into a drive kind, a path kind, a volume label and a yes or no for
 * USB. Most table-driven cases pass in fixed facts, namely a mount table in the kernel's text form
 * and prepared answers about links, devices and labels, so they do not depend on the machine. The
 * remaining cases ask the real system and expect only modest things of it, or, as root, build and
 * mount a small labelled image. Output arguments are filled with a wrong value before many calls,
 * so a function that fails without clearing them is noticed.
 */
#include "common/WinDevUtils.h"
#include "platform/Mounts.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// A desktop machine's mount table: an internal disk, a USB stick, a card reader, a USB disk
// that calls itself fixed, RAM file systems, network shares, optical media, an overlay, a
// FUSE file system of unknown kind, a bind mount of a sub-folder and a mount hidden by a
// later one on the same point. Listed out of order on purpose.
const QByteArray FixedMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:22 / /proc rw,nosuid - proc proc rw\n"
    "25 22 259:1 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw\n"
    "40 22 8:17 / /media/ann/USB\\040STICK rw,nosuid shared:60 - exfat /dev/sdb1 rw\n"
    "41 22 179:1 / /media/ann/CARD rw,nosuid - vfat /dev/mmcblk0p1 rw\n"
    "42 22 8:49 / /media/ann/Passport rw - ntfs3 /dev/sdd1 rw\n"
    "43 22 0:45 / /tmp rw,nosuid - tmpfs tmpfs rw\n"
    "44 22 0:46 / /mnt/ram rw - ramfs none rw\n"
    "45 22 0:47 / /mnt/sshfs rw - fuse.sshfs me@host:/a rw\n"
    "46 22 0:48 / /net/nfs rw master:9 propagate_from:3 - nfs4 srv:/ rw\n"
    "47 22 0:49 / /mnt/smb rw - cifs //srv/share rw\n"
    "48 22 0:50 / /mnt/smb3 rw - smb3 //srv/three rw\n"
    "49 22 11:0 / /media/ann/DVD ro - iso9660 /dev/sr0 ro\n"
    "50 22 7:0 / /media/ann/BD ro - udf /dev/loop0 ro\n"
    "51 22 0:51 / /var/lib/containers/merged rw - overlay overlay rw\n"
    "52 22 0:52 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "60 22 8:97 / /media/z rw - ext4 /dev/sdg1 rw\n"
    "61 22 8:97 /dir /b/bind rw - ext4 /dev/sdg1 rw\n"
    "62 22 8:65 / /a/hidden rw - ext4 /dev/sde1 rw\n"
    "63 22 0:53 / /a/hidden rw - tmpfs tmpfs rw\n"
    "64 22 8:81 / /media/y rw - ext4 /dev/sdf1 rw\n"
    "65 22 8:113 / /mnt/unknown rw - ext4 /dev/sdh1 rw\n"
    "66 22 8:129 / /media/ann/Photos rw - vfat /dev/sdi1 rw\n";

using Facts = platform::BlockDeviceFacts;

// Fixed answers: the mount table above, the paths that exist (and where links lead), and
// what udev would say of each device.
class TFixedDriveFacts : public TDriveFacts {
public:
    TFixedDriveFacts()
    {
        // The first flag is for removable media, the second for the USB bus: the card reader has
        // only the first, the disk that calls itself fixed only the second. /dev/sdh1 has no
        // entry, which the row for an unknown device relies on.
        FDevices = {
            {"/dev/sda2", Facts {false, false}},
            {"/dev/nvme0n1p1", Facts {false, false}},
            {"/dev/sdb1", Facts {true, true}},
            {"/dev/mmcblk0p1", Facts {true, false}},
            {"/dev/sdd1", Facts {false, true}},
            {"/dev/sr0", Facts {true, false}},
            {"/dev/loop0", Facts {false, false}},
            {"/dev/sdg1", Facts {false, false}},
            {"/dev/sde1", Facts {false, false}},
            {"/dev/sdf1", Facts {false, true}},
            {"/dev/sdi1", Facts {true, true}},
        };
        // An empty label and a missing entry differ: /dev/sda2 is known to have no label, while
        // nothing is known about /dev/mmcblk0p1. Three volumes share one label in different case,
        // for the search by label.
        FLabels = {
            {"/dev/sda2", QString()},
            {"/dev/sdb1", QStringLiteral("USB STICK")},
            {"/dev/sdd1", QStringLiteral("Passport")},
            {"/dev/sdg1", QStringLiteral("Backup")},
            {"/dev/sde1", QStringLiteral("backup")},
            {"/dev/sdf1", QStringLiteral("BACKUP")},
            {"/dev/sdi1", QStringLiteral("  Photos  ")},
        };
        FLinks = {
            {"docs", "/home/ann/docs"},
            {"/home/ann/stick", "/media/ann/USB STICK/Backup"},
        };
    }

    QList<platform::MountInfo> Mounts() const override
    {
        // The text is parsed on each call, so the real parser is tested too. It has to turn \040
        // back into a blank (octal 40 is 32) and cope with a varying number of fields before the
        // lone dash, such as none for /boot/efi and two for /net/nfs.
        return platform::parseMountInfo(FixedMountInfo);
    }

    // Every absolute path exists except those below a folder named GONE.
    QString ResolvePath(const QString& Path) const override
    {
        // Links must be looked up first, because "docs" is relative and the next check would
        // refuse it. Only the whole path is matched; a path below a link is not followed.
        if (FLinks.contains(Path))
            return FLinks.value(Path);
        if (!Path.startsWith(QLatin1Char('/')) || Path.contains(QLatin1String("/GONE")))
            return QString();
        return Path;
    }

    std::optional<Facts> DeviceFacts(const platform::MountInfo& Mount) const override
    {
        if (!FDevices.contains(Mount.source))
            return std::nullopt;
        return FDevices.value(Mount.source);
    }

    // As the system answers: no device, no label; a device udev does not know, no answer.
    std::optional<QString> VolumeLabel(const platform::MountInfo& Mount) const override
    {
        // This test must come before the lookup: a source such as "tmpfs" or "srv:/" has no entry
        // either and would otherwise count as unknown instead of as having no label.
        if (!Mount.source.startsWith(QLatin1String("/dev/")))
            return QString();
        if (!FLabels.contains(Mount.source))
            return std::nullopt;
        return FLabels.value(Mount.source);
    }

private:
    QHash<QString, Facts> FDevices;
    QHash<QString, QString> FLabels;
    QHash<QString, QString> FLinks;
};

// Mounts a file-system image on a loop device for the life of the object.
class TLoopMount {
public:
    bool Mount(const QString& Image, const QString& Folder, QString& Error)
    {
        QProcess mount;
        // mount reports its errors on the error channel; merging the channels brings them into
        // Error.
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(
            QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), Image, Folder});
        // The exit code means something only after a normal exit, so the exit status is checked
        // before it.
        if (!mount.waitForFinished(60000) || mount.exitStatus() != QProcess::NormalExit
            || mount.exitCode() != 0) {
            // The tool's own message comes first; when mount could not even be started, only the
            // text from QProcess says why.
            Error = QString::fromLocal8Bit(mount.readAll()).trimmed() + mount.errorString();
            return false;
        }
        // Set only after success, so the destructor never unmounts a folder this object did not
        // mount.
        FFolder = Folder;
        return true;
    }
    ~TLoopMount()
    {
        if (!FFolder.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {FFolder});
    }

private:
    QString FFolder;
};

// Output receives both channels, trimmed, whether or not the tool succeeds, so callers can show it
// as the reason for a skip.
bool RunTool(const QString& Program, const QStringList& Args, QString& Output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Program, Args);
    const bool finished = process.waitForFinished(60000);
    Output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (!finished)
        Output += process.errorString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

// No USB disk can be attached where the tests run: these cases prove the answers for paths
// without one, and that the descriptor is cleared whatever happens.
class TestWinDevUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noDevice_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << "";
        QTest::newRow("missing") << "/no/such/path";
        QTest::newRow("proc") << "/proc/self";
        QTest::newRow("sys") << "/sys";
        // The row exists only where the machine has a tmpfs that can be reached, and the first one
        // found is enough.
        for (const platform::MountInfo& mount : platform::readMounts()) {
            if (mount.fsType == QLatin1String("tmpfs") && QFileInfo::exists(mount.mountPoint)) {
                QTest::newRow("a tmpfs") << mount.mountPoint;
                break;
            }
        }
    }

    void noDevice()
    {
        QFETCH(QString, path);
        TStorageDeviceDescriptor descriptor;
        // Starting from USB makes a descriptor that was not cleared visible, as the failed query
        // must leave the bus unknown.
        descriptor.BusType = BusTypeUsb;
        QVERIFY(!QueryStorageDescriptor(path, descriptor));
        QCOMPARE(descriptor.BusType, BusTypeUnknown);
        QVERIFY(!IsUsbDrive(path));
    }

    void driveAndPathKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("drive");
        QTest::addColumn<int>("pathKind");
        // In these rows a path is local exactly when its path kind is PathLocal or PathRemovable.
        // The drive kind alone does not decide it, as the row for "docs" shows.
        QTest::addColumn<bool>("local");
        QTest::newRow("root") << "/" << DriveFixed << PathLocal << true;
        QTest::newRow("home") << "/home/ann/file.txt" << DriveFixed << PathLocal << true;
        // Both / and /boot/efi contain this path; the deeper mount point has to win.
        QTest::newRow("internal NVMe") << "/boot/efi/EFI" << DriveFixed << PathLocal << true;
        QTest::newRow("USB stick")
            << "/media/ann/USB STICK/Backup" << DriveRemovable << PathRemovable << true;
        QTest::newRow("link to the stick")
            << "/home/ann/stick" << DriveRemovable << PathRemovable << true;
        QTest::newRow("card reader")
            << "/media/ann/CARD/DCIM" << DriveRemovable << PathRemovable << true;
        // The disk does not report removable media, so the USB bus alone makes it a removable
        // drive.
        QTest::newRow("fixed USB disk")
            << "/media/ann/Passport/x" << DriveRemovable << PathRemovable << true;
        QTest::newRow("USB disk, mount point itself")
            << "/media/y" << DriveRemovable << PathRemovable << true;
        QTest::newRow("tmpfs") << "/tmp/x" << DriveRamDisk << PathLocal << true;
        QTest::newRow("ramfs") << "/mnt/ram" << DriveRamDisk << PathLocal << true;
        QTest::newRow("sshfs") << "/mnt/sshfs/d" << DriveRemote << PathNetwork << false;
        QTest::newRow("nfs4") << "/net/nfs/a/b" << DriveRemote << PathNetwork << false;
        QTest::newRow("cifs") << "/mnt/smb" << DriveRemote << PathNetwork << false;
        QTest::newRow("smb3") << "/mnt/smb3/x" << DriveRemote << PathNetwork << false;
        // The file system type goes before the device flags: /dev/sr0 is removable and the loop
        // device below is not, yet both count as optical.
        QTest::newRow("DVD, though its drive is removable")
            << "/media/ann/DVD/VIDEO_TS" << DriveCdRom << PathRemovable << true;
        QTest::newRow("udf on a loop device")
            << "/media/ann/BD" << DriveCdRom << PathRemovable << true;
        // An overlay has no block device to ask about but still counts as a fixed drive, unlike
        // /proc or an unknown FUSE type.
        QTest::newRow("overlay") << "/var/lib/containers/merged/etc" << DriveFixed << PathLocal
                                 << true;
        QTest::newRow("other FUSE")
            << "/run/user/1000/gvfs/smb" << DriveUnknown << PathUnknown << false;
        QTest::newRow("proc") << "/proc/self" << DriveUnknown << PathUnknown << false;
        QTest::newRow("device udev does not know")
            << "/mnt/unknown/x" << DriveUnknown << PathUnknown << false;
        // Two mounts share this point, and the later one, a tmpfs, covers the ext4 volume, so the
        // answer is a RAM disk.
        QTest::newRow("hidden by a later mount")
            << "/a/hidden/x" << DriveRamDisk << PathLocal << true;
        // The path lies below /, but as it does not exist it must not take on the kind of the root
        // drive.
        QTest::newRow("missing: stick not mounted")
            << "/media/ann/GONE/Backup" << DriveNoRootDir << PathUnknown << false;
        // The two answers differ here: the drive kind follows the link to /home/ann/docs on the
        // root disk, while the path kind goes by the relative text, which names no drive.
        QTest::newRow("relative, found from the current folder")
            << "docs" << DriveFixed << PathNoDrive << false;
        QTest::newRow("relative, missing") << "nothing" << DriveNoRootDir << PathNoDrive << false;
        QTest::newRow("empty") << "" << DriveNoRootDir << PathNoDrive << false;
        // Without the escapes the text is \\server\share; it does not start with a slash, so here
        // it is just a relative path that cannot be found.
        QTest::newRow("Windows share text")
            << "\\\\server\\share" << DriveNoRootDir << PathNoDrive << false;
    }

    void driveAndPathKinds()
    {
        QFETCH(QString, path);
        QFETCH(int, drive);
        QFETCH(int, pathKind);
        QFETCH(bool, local);
        const TFixedDriveFacts facts;
        QCOMPARE(DriveTypeOf(path, facts), drive);
        QCOMPARE(GetPathKind(path, facts), pathKind);
        QCOMPARE(IsLocalDrive(path, facts), local);
    }

    void readVolumeLabel_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("label");
        QTest::newRow("labelled stick") << "/media/ann/USB STICK/sub" << true << "USB STICK";
        QTest::newRow("blanks removed") << "/media/ann/Photos/2024" << true << "Photos";
        // /home lies on /dev/sda2, whose label is known to be empty: that is a success with no
        // text, unlike the CARD row, where the label is unknown and the call fails.
        QTest::newRow("no label") << "/home" << true << "";
        QTest::newRow("no device") << "/tmp/x" << true << "";
        QTest::newRow("network share") << "/net/nfs" << true << "";
        QTest::newRow("label unknown") << "/media/ann/CARD" << false << "";
        QTest::newRow("missing path") << "/media/ann/GONE" << false << "";
        QTest::newRow("empty path") << "" << false << "";
    }

    // A failure leaves no text in Label that could end up in a path or a log name.
    void readVolumeLabel()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QString, label);
        QString read = QStringLiteral("stale");
        QCOMPARE(ReadVolumeLabel(path, read, TFixedDriveFacts()), ok);
        QCOMPARE(read, label);
    }

    void findDriveByLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("firstIndex");
        QTest::addColumn<QString>("root");
        // /a/hidden (hidden) and /b/bind (a sub-folder) sort first and are passed over;
        // /media/y comes before /media/z though listed after it.
        QTest::newRow("first in mount-point order") << "backup" << 0 << "/media/y/";
        // Index 2 gives the same volume as index 0, so the search must neither skip volumes nor
        // start further on.
        QTest::newRow("first index has no meaning") << "Backup" << 2 << "/media/y/";
        QTest::newRow("blank inside, case ignored") << "usb stick" << 0 << "/media/ann/USB STICK/";
        QTest::newRow("blanks around the label") << " Photos " << 0 << "/media/ann/Photos/";
        QTest::newRow("no such label") << "Archive" << 0 << "";
        QTest::newRow("empty label finds nothing") << "" << 0 << "";
        // After trimming, a blank label is empty and must not match /dev/sda2, whose own label is
        // empty.
        QTest::newRow("blank label finds nothing") << "  " << 0 << "";
    }

    void findDriveByLabel()
    {
        QFETCH(QString, label);
        QFETCH(int, firstIndex);
        QFETCH(QString, root);
        // A search without a result must clear this text, while a hit ends in a slash so that a
        // file name can be added directly.
        QString found = QStringLiteral("stale");
        FindDriveByLabel(label, firstIndex, found, TFixedDriveFacts());
        QCOMPARE(found, root);
    }

    void systemDriveKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("drive");
        QTest::newRow("proc") << "/proc/self" << DriveUnknown;
        QTest::newRow("missing") << "/no/such/path" << DriveNoRootDir;
        QTest::newRow("empty") << "" << DriveNoRootDir;
        for (const platform::MountInfo& mount : platform::readMounts()) {
            // A tmpfs may itself be covered by a later mount on the same point. Comparing mount
            // ids keeps only one that a lookup of its path really reaches, so DriveRamDisk is the
            // right answer.
            if (mount.fsType == QLatin1String("tmpfs") && QFileInfo::exists(mount.mountPoint)
                && platform::findMount(platform::readMounts(), mount.mountPoint)->mountId
                    == mount.mountId) {
                QTest::newRow("a tmpfs") << mount.mountPoint << DriveRamDisk;
                break;
            }
        }
    }

    // The build machine's own mounts, through udev and sysfs.
    void systemDriveKinds()
    {
        QFETCH(QString, path);
        QFETCH(int, drive);
        QCOMPARE(DriveTypeOf(path), drive);
        QString label = QStringLiteral("stale");
        // Labels of real volumes differ between machines, so only the failing paths are checked
        // for an emptied text.
        if (drive == DriveNoRootDir) {
            QVERIFY(!ReadVolumeLabel(path, label));
            QCOMPARE(label, QString());
        }
        const int root = DriveTypeOf(QStringLiteral("/"));
        qInfo("the root file system's drive kind: %d", root);
        // Both kinds are accepted because the root device may be one that udev knows nothing
        // about, as in a container.
        QVERIFY(root == DriveFixed || root == DriveUnknown);
    }

    // A real labelled file system on a loop device. Without a udev database (containers)
    // the label comes from links like udev's, made in a temporary folder.
    void realLabelledVolume()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a loop image needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString image = dir.filePath(QStringLiteral("volume.img"));
        const QString folder = dir.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize gives the image its 8 MiB (8388608 bytes) without writing them, and mkfs.ext4
        // then works on a file of that size.
        QVERIFY(file.resize(8 * 1024 * 1024));
        file.close();
        QString output;
        if (!RunTool(QStringLiteral("mkfs.ext4"),
                {QStringLiteral("-q"), QStringLiteral("-L"), QStringLiteral("My Stick"), image},
                output))
            QSKIP(qPrintable(QStringLiteral("mkfs.ext4 cannot make the image: ") + output));
        // Declared after dir and so destroyed before it: the volume is unmounted before the
        // temporary folder is deleted, also when a check fails or the test is skipped.
        TLoopMount loop;
        if (!loop.Mount(image, folder, output))
            QSKIP(qPrintable(QStringLiteral("the loop image cannot be mounted here: ") + output));
        // The mount table lists resolved paths, so a temporary folder reached through a link would
        // not be found under its own name.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        const auto mount = platform::findMount(platform::readMounts(), canonical);
        QVERIFY(mount);
        // If the image were not mounted, the lookup would end at a mount further up and this
        // comparison would fail.
        QCOMPARE(mount->mountPoint, canonical);
        qInfo("mounted on %s", qPrintable(mount->source));

        const QString links = dir.filePath(QStringLiteral("by-label"));
        QVERIFY(QDir().mkpath(links));
        // A second link to another device makes the lookup compare where links lead; taking the
        // first name in the folder could give "Other".
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), links + QStringLiteral("/Other")));
        // udev writes a blank in such link names as \x20 (hex 20 is 32), so reading the label must
        // decode it to "My Stick".
        QVERIFY(QFile::link(mount->source, links + QStringLiteral("/My\\x20Stick")));
        const TSystemDriveFacts facts(links);

        // mkfs.ext4 creates lost+found itself, which gives the test an existing path below the
        // mount point without writing to the volume.
        QCOMPARE(DriveTypeOf(canonical + QStringLiteral("/lost+found"), facts), DriveFixed);
        QString label;
        QVERIFY(ReadVolumeLabel(canonical + QStringLiteral("/lost+found"), label, facts));
        QCOMPARE(label, QStringLiteral("My Stick"));
        QString root;
        // Upper case is used to show that case is ignored on a real volume too; the root found is
        // the mount point with a slash added.
        FindDriveByLabel(QStringLiteral("MY STICK"), 0, root, facts);
        QCOMPARE(root, canonical + QLatin1Char('/'));
    }

    // The build machine's root is no USB disk, whether or not it has a block device.
    void rootFileSystem()
    {
        TStorageDeviceDescriptor descriptor;
        descriptor.BusType = BusTypeUsb;
        // Whether a block device is found depends on the machine, so it is only logged; the bus
        // must read unknown either way.
        const bool found = QueryStorageDescriptor(QStringLiteral("/"), descriptor);
        qInfo("root file system: %s", found ? "block device found" : "no block device");
        QCOMPARE(descriptor.BusType, BusTypeUnknown);
        QVERIFY(!IsUsbDrive(QStringLiteral("/")));
        QVERIFY(!IsUsbDrive(QCoreApplication::applicationDirPath()));
    }
};

SORVANE_TEST_MAIN(TestWinDevUtils)
#include "tst_WinDevUtils.moc"
