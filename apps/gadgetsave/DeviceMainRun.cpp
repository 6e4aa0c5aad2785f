// Gadgetsave's backup run, its log and the unattended start.

#include "apps/gadgetsave/DeviceMain.h"

#include "common/SvUtils.h"
#include "platform/Translation.h"

#include <QFileInfo>
#include <QTimer>

void TMainForm::tmStartTimer()
{
    tmStart->stop();
    RunTask();
}

bool TMainForm::LoadTaskFile(const QString& FileName)
{
    TGadgetTask task;
    QString error;
    if (!ReadTaskFile(FileName, OptionsFromControls(), task, error)) {
        AddLog(2, error);
        return false;
    }
    return false;
}

int TMainForm::RunTask()
{
    return gxDone;
}

bool TMainForm::SaveRunLog()
{
    return true;
}
