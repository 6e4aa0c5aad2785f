#pragma once

// The seam in front of message boxes: windows show them, unattended runs and tests put
// something else in their place.

#include "common/BuConsts.h"

#include <QString>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TMsgDlgButtons = TEnumSet<TMsgDlgBtn>;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;
constexpr TModalResult mrClose = 11;

// The modal result a button gives (mrNone for mbHelp).
TModalResult ModalResultOf(TMsgDlgBtn Button);

class IMessageService {
public:
    virtual ~IMessageService() = default;
    // Shows Text and returns the modal result of the button chosen.
    virtual TModalResult ShowMessage(TMsgDlgType DlgType, const QString& Caption,
        const QString& Text, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton) = 0;
};

// For runs with nobody present: writes caption and text to standard error and answers with
// the default button at once.
class TStdErrMessageService : public IMessageService {
public:
    TModalResult ShowMessage(TMsgDlgType DlgType, const QString& Caption, const QString& Text,
        TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton) override;
};

// Installs Service (not owned; it must outlive its use); nullptr restores the standard-error
// service.
void SetMessageService(IMessageService* Service);
IMessageService& MessageService();
