#include "common/MessageService.h"

#include <cstdio>

namespace {

IMessageService* CurrentService = nullptr;

}  // namespace

TModalResult ModalResultOf(TMsgDlgBtn Button)
{
    switch (Button) {
    case mbYes:
        return mrYes;
    case mbNo:
        return mrNo;
    case mbOK:
        return mrOk;
    case mbCancel:
        return mrCancel;
    case mbAbort:
        return mrAbort;
    case mbRetry:
        return mrRetry;
    case mbIgnore:
        return mrIgnore;
    case mbAll:
        return mrAll;
    case mbNoToAll:
        return mrNoToAll;
    case mbYesToAll:
        return mrYesToAll;
    case mbHelp:
        return mrNone;
    case mbClose:
        return mrClose;
    }
    // Reached only by a value that is none of the enumerators; the switch has no default.
    return mrNone;
}

TModalResult TStdErrMessageService::ShowMessage(TMsgDlgType DlgType, const QString& Caption,
    const QString& Text, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton)
{
    Q_UNUSED(DlgType);
    Q_UNUSED(Buttons);
    QString Line = Caption.isEmpty() ? Text : Caption + QStringLiteral(": ") + Text;
    Line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray Bytes = Line.toUtf8() + '\n';
    std::fwrite(Bytes.constData(), 1, static_cast<size_t>(Bytes.size()), stderr);
    std::fflush(stderr);
    return ModalResultOf(DefaultButton);
}

void SetMessageService(IMessageService* Service)
{
    CurrentService = Service;
}

IMessageService& MessageService()
{
    // Built on the first call, so it does not depend on the order in which other static objects
    // are set up.
    static TStdErrMessageService StdErrService;
    return CurrentService ? *CurrentService : StdErrService;
}
