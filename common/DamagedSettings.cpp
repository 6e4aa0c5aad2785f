#include "common/DamagedSettings.h"

#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/MessageService.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/Translation.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

// Copies the regular file Source, whatever its size, to Copy (replaced whole, mode 0600).
// Anything else at Source is refused before a byte is read (openRegularFile).
int CopyDamagedFile(const QString& Source, const QString& Copy)
{
    platform::FileDescriptor in;
    platform::FileStatus status;
    if (const int rc = platform::openRegularFile(Source, in, status))
        return rc;
    platform::AtomicFile out;
    if (const int rc = out.create(Copy, platform::AtomicFile::Links::Replace))
        return rc;
    qint64 left = status.size;
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (left > 0) {
        qint64 done = 0;
        if (kernelCopy) {
            const int rc = platform::copyFileRange(in.get(), out.fd(), left, done);
            if (rc != 0 && !platform::isCopyRangeUnsupported(rc))
                return rc;
            kernelCopy = rc == 0;
        }
        if (!kernelCopy) {
            buffer.resize(1 << 20);
            qint64 read = 0, written = 0;
            if (const int rc = platform::readFully(
                    in.get(), buffer.data(), std::min<qint64>(left, qint64(buffer.size())), read))
                return rc;
            if (const int rc = platform::writeFully(out.fd(), buffer.data(), read, written))
                return rc;
            done = read;
        }
        // The file shrank while it was copied: what there was is kept.
        if (done == 0)
            break;
        left -= done;
    }
    platform::AtomicFile::Commit commit;
    commit.mode = platform::AtomicFile::Mode::Given;
    commit.givenMode = 0600;
    commit.durable = true;
    return out.commit(commit);
}

}  // namespace

QString DamagedSettingsName(const QString& FileName)
{
    return FileName + QStringLiteral(".damaged");
}

QString KeepDamagedFile(const QString& FileName, const QString& Problem, const QString& Head)
{
    // A link to a device counts: its name exists although it is no file.
    const QFileInfo info(FileName);
    if (Problem.isEmpty() || (!info.exists() && !info.isSymLink())) {
        ForgetIniFileDamage(FileName);
        return QString();
    }
    const QString lineBreak = QStringLiteral("\r\n");
    if (!info.isFile()) {
        // Never opened, copied or replaced: reading a FIFO would wait for a writer, and a
        // device node belongs to the system.
        const QString why = Tr("It is no regular file: it is left as it is and not written over.");
        RefuseIniFileWrites(FileName, why);
        return Head + lineBreak + why;
    }
    const QString copy = DamagedSettingsName(FileName);
    if (const int rc = CopyDamagedFile(FileName, copy)) {
        const QString why =
            Tr("No copy of it could be kept as \"%1\": %2").arg(copy, SystemErrorText(rc));
        RefuseIniFileWrites(FileName, why);
        return Head + lineBreak + why + lineBreak + Tr("It is left as it is.");
    }
    SetAsideIniFile(FileName);
    return Head + lineBreak + Tr("A copy of it is kept as \"%1\".").arg(copy) + lineBreak
        + Tr("Settings saved from now on go to a new file in its place.");
}

QString KeepDamagedSettings(const QString& IniName)
{
    const QFileInfo info(IniName);
    if (!info.exists() && !info.isSymLink()) {
        ForgetIniFileDamage(IniName);
        return QString();
    }
    const QString problem = IniFileProblem(IniName);
    return KeepDamagedFile(IniName, problem,
        Tr("The settings file \"%1\" could not be read: %2").arg(IniName, problem));
}

void SayDamagedSettings(const QString& Text)
{
    if (!Text.isEmpty())
        MessageService().ShowMessage(mtError, ProgramName, Text, TMsgDlgButtons {mbOK}, mbOK);
}
