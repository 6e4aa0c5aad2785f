#pragma once

// The outcome of a test mail, with the SMTP log to show or delete. The controls are private;
// tests reach them by their object names.

#include "common/MessageService.h"

#include <QDialog>
#include <QSize>
#include <QString>

class QLabel;
class QPushButton;

// The client size: the text starts 10 scaled pixels right of the icon; the width is 110 % of
// the widest line plus the text's left edge plus 20; the height three times the text's top
// plus the text, the log group and the OK button.
QSize MailStatusClientSize(int TextLeft, int TextTop, int WidestLine, int TextHeight,
    int LogGroupHeight, int ButtonHeight, int Scaled20);

class TMailTestDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMailTestDialog(QWidget* Parent = nullptr);

    // Always true. DlgType: warning 0, error 1, information 2, confirmation 3, custom 4 (no
    // icon).
    bool Execute(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType);
    void Prepare(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType);

    void btbShowLogClick();
    void btbDelLogClick();

    // The SMTP log the dialog shows and deletes.
    QString LogFile() const { return lfn; }

private:
    QLabel* imgIcon;
    QLabel* stInfo;
    QPushButton* btbShowLog;
    QPushButton* btbDelLog;
    QPushButton* OKBtn;
    QString lfn;
};

// The one status dialog of the program, made on first use.
bool ShowMailStatus(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType);
TMailTestDialog& MailTestDialog();
