/*
 * Reads the version block that this test program carries in its own executable, then checks that
 * damaged copies of that executable are refused. SORVANE_VERSION_BLOCK puts the block in, and
 * readVersionBlock gets it back from a path. The tests take the running program's bytes, patch or
 * cut them at fixed ELF offsets, and write the result to the scratch folder. External binutils
 * programs serve as a second opinion on the note and as a way to remove it or strip symbols around
 * it.
 */
#include "platform/VersionBlock.h"
#include "platform/VersionNote.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

// The three texts come back as internalName, description and comments in ownFile, so a change here
// needs the same change there and in copyReads.
SORVANE_VERSION_BLOCK("VersionTest", "Version block test", "Read back from its own file")

namespace {

QString self()
{
    return QCoreApplication::applicationFilePath();
}

QString scratchFile(const QString& name)
{
    return sorvane::test::testRoots().root() + QLatin1Char('/') + name;
}

// A file that cannot be opened gives the same empty array as an empty file; noBlock's size check
// catches both.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because QVERIFY and QCOMPARE leave with a plain return. A failure here is recorded,
// but ends only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// A program that cannot start, or runs past 60 seconds, gives an empty string and leaves exitCode
// untouched. Callers therefore preset their code to -1, so that this case also counts as a
// failure. Error output is merged in, so it shows up in the failure text.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// Where our note starts in the file: its 12-byte header, then "Sorvane\0".
qsizetype noteOffset(const QByteArray& file)
{
    QByteArray header(12, '\0');
    qToLittleEndian<quint32>(8, header.data());
    qToLittleEndian<quint32>(SORVANE_VERSION_NOTE_TYPE, header.data() + 8);
    // The name alone may also occur as ordinary text, so a hit counts only if the name size 8
    // stands 12 bytes before it and the note type 4 bytes before it. The descriptor size between
    // them is not compared.
    for (qsizetype at = file.indexOf(QByteArray("Sorvane\0", 8)); at >= 0;
         at = file.indexOf(QByteArray("Sorvane\0", 8), at + 1)) {
        if (at >= 12 && file.mid(at - 12, 4) == header.left(4)
            && file.mid(at - 4, 4) == header.mid(8, 4))
            return at - 12;
    }
    return -1;
}

}  // namespace

class TestVersionBlock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ownFile()
    {
        platform::VersionBlock block;
        QVERIFY(platform::readVersionBlock(self(), block));
        QCOMPARE(block.company, QStringLiteral("Sorvane"));
        QCOMPARE(block.description, QStringLiteral("Version block test"));
        QCOMPARE(block.version, QStringLiteral("6.0.0.0"));
        QCOMPARE(block.internalName, QStringLiteral("VersionTest"));
        QCOMPARE(block.copyright, QStringLiteral("Copyright \u00A9 2026 Sorvane"));
        QCOMPARE(block.comments, QStringLiteral("Read back from its own file"));
    }

    // The system's ELF tools see a proper note section.
    void readelfSeesNote()
    {
        int code = -1;
        const QString sections = run(
            QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), self()}, &code);
        if (code != 0)
            QSKIP("readelf (binutils) is not installed");
        // The -W option keeps each section on one line, so the name and its type NOTE can be
        // matched together.
        QVERIFY(sections.contains(
            QRegularExpression(QStringLiteral("\\.note\\.sorvane\\.version\\s+NOTE"))));
        const QString notes = run(
            QStringLiteral("readelf"), {QStringLiteral("-n"), QStringLiteral("--wide"), self()});
        QVERIFY2(notes.contains(QRegularExpression(QStringLiteral("Sorvane\\s+0x[0-9a-f]+"))),
            qPrintable(notes));
    }

    // The damage string selects the branch in noBlock. A string that no branch knows ends in the
    // last else, which writes an unpatched copy, and the row then fails because that copy reads.
    void noBlock_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("text file") << "text";
        QTest::newRow("note removed by objcopy") << "objcopy";
        QTest::newRow("section headers stripped") << "no section table";
        QTest::newRow("cut to the ELF header") << "cut 64";
        QTest::newRow("cut inside the header") << "cut 40";
        QTest::newRow("cut before the section table") << "cut table";
        QTest::newRow("last byte cut") << "cut 1";
        QTest::newRow("32-bit class") << "elf32";
        QTest::newRow("unknown byte order") << "order";
        QTest::newRow("section table beyond the end") << "table offset";
        QTest::newRow("wrong entry size") << "entry size";
        QTest::newRow("names index out of range") << "names index";
        QTest::newRow("note descriptor too long") << "desc size";
        QTest::newRow("note name too long") << "name size";
        QTest::newRow("descriptor without six texts") << "short desc";
    }

    void noBlock()
    {
        QFETCH(QString, damage);
        const QString path = scratchFile(QStringLiteral("damaged"));
        // All rows share one path, and the folder row leaves a directory there, so both kinds of
        // leftover are cleared.
        QFile::remove(path);
        QDir(path).removeRecursively();
        QByteArray exe = readFile(self());
        // Makes sure that the fixed header offsets patched below lie inside the array.
        QVERIFY(exe.size() > 4096);
        const quint64 tableOffset = qFromLittleEndian<quint64>(exe.constData() + 0x28);

        if (damage == QLatin1String("missing")) {
        } else if (damage == QLatin1String("folder")) {
            QDir().mkpath(path);
        } else if (damage == QLatin1String("empty")) {
            writeFile(path, {});
        } else if (damage == QLatin1String("text")) {
            writeFile(path, "#!/bin/sh\necho Sorvane\n");
        } else if (damage == QLatin1String("objcopy")) {
            // objcopy writes the damaged file itself, so this row makes its own checks and returns
            // before the common ones.
            int code = -1;
            run(QStringLiteral("objcopy"),
                {QStringLiteral("--remove-section=.note.sorvane.version"), self(), path}, &code);
            if (code != 0)
                QSKIP("objcopy (binutils) is not installed");
            // The rest of the file is still a sound ELF file.
            platform::VersionBlock block;
            QVERIFY(!platform::readVersionBlock(path, block));
            QCOMPARE(block.company, QString());
            return;
        } else if (damage == QLatin1String("no section table")) {
            // In ELF, offset 0 means that there is no section table; its bytes are still in the
            // file.
            qToLittleEndian<quint64>(0, exe.data() + 0x28);
            writeFile(path, exe);
        } else if (damage == QLatin1String("cut 64")) {
            // A 64-bit ELF header is exactly 64 bytes, so it is whole here, but its table offset
            // points past the end.
            writeFile(path, exe.left(64));
        } else if (damage == QLatin1String("cut 40")) {
            // 40 is 0x28, so the file stops right before the table offset field.
            writeFile(path, exe.left(40));
        } else if (damage == QLatin1String("cut table")) {
            // Leaves one whole 64-byte entry and 36 bytes of the second.
            writeFile(path, exe.left(qsizetype(tableOffset) + 100));
        } else if (damage == QLatin1String("cut 1")) {
            exe.chop(1);  // the section table ends the file
            writeFile(path, exe);
        } else if (damage == QLatin1String("elf32")) {
            exe[4] = 1;
            writeFile(path, exe);
        } else if (damage == QLatin1String("order")) {
            exe[5] = 3;
            writeFile(path, exe);
        } else if (damage == QLatin1String("table offset")) {
            // Close to the top of the 64-bit range: adding four 64-byte entries (256 bytes) wraps
            // to 0, so a plain end-of-table sum would look small.
            qToLittleEndian<quint64>(0xFFFFFFFFFFFFFF00ull, exe.data() + 0x28);
            writeFile(path, exe);
        } else if (damage == QLatin1String("entry size")) {
            // 40 is the entry size of 32-bit ELF; the 64-bit format uses 64.
            qToLittleEndian<quint16>(40, exe.data() + 0x3A);
            writeFile(path, exe);
        } else if (damage == QLatin1String("names index")) {
            qToLittleEndian<quint16>(0xFFFE, exe.data() + 0x3E);
            writeFile(path, exe);
        } else {
            const qsizetype note = noteOffset(exe);
            QVERIFY(note > 0);
            // The name size is at the note's start and the descriptor size 4 bytes on. 0xFFFFFFF0
            // plus the 20 bytes of header and name wraps to 4 in 32 bits; 0x7FFFFFFF rounded up to
            // a multiple of 4 leaves the signed range.
            if (damage == QLatin1String("desc size"))
                qToLittleEndian<quint32>(0xFFFFFFF0, exe.data() + note + 4);
            else if (damage == QLatin1String("name size"))
                qToLittleEndian<quint32>(0x7FFFFFFF, exe.data() + note);
            else if (damage == QLatin1String("short desc"))
                qToLittleEndian<quint32>(8, exe.data() + note + 4);  // "Sorvane\0" only
            writeFile(path, exe);
        }
        platform::VersionBlock block;
        // Filled beforehand so that the check below can tell a cleared field from one never
        // written.
        block.company = QStringLiteral("left over");
        QVERIFY(!platform::readVersionBlock(path, block));
        // A failed read leaves no stale fields behind.
        QCOMPARE(block.company, QString());
        QCOMPARE(block.version, QString());
    }

    // Control for the damage table: an unchanged copy reads.
    void copyReads()
    {
        const QString path = scratchFile(QStringLiteral("copy"));
        // QFile::copy does not overwrite, so a leftover copy would make it fail.
        QFile::remove(path);
        QVERIFY(QFile::copy(self(), path));
        platform::VersionBlock block;
        QVERIFY(platform::readVersionBlock(path, block));
        QCOMPARE(block.internalName, QStringLiteral("VersionTest"));
    }

    // Packages strip their programs; the note is part of the loaded image and stays.
    void strippedCopyReads()
    {
        const QString path = scratchFile(QStringLiteral("stripped"));
        QFile::remove(path);
        int code = -1;
        const QString output =
            run(QStringLiteral("strip"), {QStringLiteral("-o"), path, self()}, &code);
        QVERIFY2(code == 0, qPrintable(output));
        // Shows that strip really took something out, so the read below is not just copyReads
        // again.
        QVERIFY(QFileInfo(path).size() < QFileInfo(self()).size());
        platform::VersionBlock block;
        QVERIFY(platform::readVersionBlock(path, block));
        QCOMPARE(block.version, QStringLiteral("6.0.0.0"));
    }
};

SORVANE_TEST_MAIN(TestVersionBlock)
#include "tst_VersionBlock.moc"
