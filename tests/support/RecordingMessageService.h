#pragma once

// Stands in for message boxes in tests: records each message and answers with a chosen
// result (or the default button). Installs itself; the destructor restores the default.

#include "common/MessageService.h"

#include <QList>
#include <QString>

namespace sorvane::test {

class RecordingMessageService : public IMessageService {
public:
    struct Message {
        TMsgDlgType type;
        QString caption;
        QString text;
        TMsgDlgButtons buttons;
        TMsgDlgBtn defaultButton;
    };

    RecordingMessageService() { SetMessageService(this); }
    ~RecordingMessageService() override { SetMessageService(nullptr); }
    RecordingMessageService(const RecordingMessageService&) = delete;
    RecordingMessageService& operator=(const RecordingMessageService&) = delete;

    TModalResult ShowMessage(TMsgDlgType DlgType, const QString& Caption, const QString& Text,
                             TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton) override
    {
        messages.append({DlgType, Caption, Text, Buttons, DefaultButton});
        return answer >= 0 ? answer : ModalResultOf(DefaultButton);
    }

    QList<Message> messages;
    TModalResult answer = -1;  // -1: the default button's result
};

}  // namespace sorvane::test
