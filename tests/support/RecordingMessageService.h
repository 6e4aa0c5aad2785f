#pragma once

// Stands in for message boxes in tests: records each message and answers with a chosen
// result (or the default button). Installs itself; the destructor restores the default.
//
// A box that offers a choice is answered only with one of its own buttons: an answer the box
// does not offer fails the test, since a user could never give it (a "No" to a box with only
// Yes and Cancel would hide that a change cannot be discarded). A box with one button is a
// notice; it gets that button.

#include "common/MessageService.h"

#include <QList>
#include <QString>
#include <QTest>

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
        QList<TModalResult> offered;
        for (int b = mbYes; b <= mbClose; ++b)
            if (Buttons.Contains(TMsgDlgBtn(b)) && b != mbHelp)
                offered << ModalResultOf(TMsgDlgBtn(b));
        if (offered.size() == 1)
            return offered.first();
        if (answer < 0)
            return ModalResultOf(DefaultButton);
        if (!offered.contains(answer)) {
            QTest::qFail(qPrintable(QStringLiteral("the box \"%1\" does not offer the answer %2")
                                        .arg(Text)
                                        .arg(answer)),
                __FILE__, __LINE__);
            return offered.isEmpty() ? mrCancel : offered.last();
        }
        return answer;
    }

    QList<Message> messages;
    TModalResult answer = -1;  // -1: the default button's result
};

}  // namespace sorvane::test
