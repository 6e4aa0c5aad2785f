// The start-up state's mail report settings, and the reads and writes of the backup job that
// carry them.

#include "apps/nestkeep/NestkeepRun.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "schedule/MailSettings.h"

// Here, where the mail record is complete.
TNestkeepSetup::TNestkeepSetup() = default;

// The body runs before the members are destroyed, so the password text is overwritten while
// CryptPwd still holds it.
TNestkeepSetup::~TNestkeepSetup()
{
    WipeString(CryptPwd);
}

void TNestkeepSetup::ResetMailSettings()
{
    MailData = std::make_unique<TMailData>();
    InitMailData(*MailData);
    MailMode = mmNone;
}

// Both callbacks hold Data by reference, so it must outlive the returned record.
TJobMailSection MailSectionOf(TMailData& Data)
{
    TJobMailSection mail;
    mail.Write = [&Data](TMemIniFile& Ini, const QString& Section) {
        // Erasing first keeps keys of an earlier save from surviving when WriteMailData does not
        // write them again.
        Ini.EraseSection(Section);
        WriteMailData(Ini, Section, Data);
    };
    mail.Read = [&Data](const TMemIniFile& Ini, const QString& Section) {
        ReadMailData(Ini, Section, Data);
        // Settings without a server or without recipients count as none, though Data has been
        // filled by then.
        return !Data.SMTP.isEmpty() && !Data.Recipients.isEmpty();
    };
    return mail;
}

bool TNestkeepSetup::LoadBackupJob(const QString& JobName, TBackupJob& Job)
{
    // The read fills a copy, and only success moves it over. MailData must exist already:
    // ResetMailSettings creates it.
    TMailData mail = *MailData;
    if (!ReadBackupJob(JobName, Job, MailSectionOf(mail)))
        return false;
    *MailData = mail;
    return true;
}

QString TNestkeepSetup::SaveBackupJob(const QString& JobName, TBackupJob& Job, bool Unattended)
{
    QString error, reason;
    if (!WriteBackupJob(JobName, Job, Unattended, MailSectionOf(*MailData), error, reason))
        return reason.isEmpty() ? error : error + QStringLiteral("\r\n") + reason;
    TaskNote = Job.TaskNote;
    Changed = false;
    return QString();
}
