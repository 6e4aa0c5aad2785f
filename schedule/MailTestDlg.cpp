/*
 * Shows the outcome of a mail delivery in a modal dialog, with buttons to view or delete the SMTP
 * log. ShowMailStatus fetches the one shared dialog and calls Execute, which lets Prepare set
 * text, icon, size and log path and then runs the dialog. Both log buttons work on the path last
 * given to Prepare, so it has to run before they are used.
 */
#include "schedule/MailTestDlg.h"

#include "common/WinUtils.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString Mt(const char* Text)
{
    return TrD(QStringLiteral("sorvmail"), Text);
}

}  // namespace

// Multiplies before dividing, as 11 / 10 alone would be 1 in integers. A line of 200 with TextLeft
// 52 and Scaled20 20 gives a width of 220 + 52 + 20 = 292.
QSize MailStatusClientSize(int TextLeft, int TextTop, int WidestLine, int TextHeight,
    int LogGroupHeight, int ButtonHeight, int Scaled20)
{
    return QSize(WidestLine * 11 / 10 + TextLeft + Scaled20,
        3 * TextTop + TextHeight + LogGroupHeight + ButtonHeight);
}

TMailTestDialog::TMailTestDialog(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(Mt("Mail delivery status"));
    auto* Main = new QVBoxLayout(this);
    auto* Top = new QHBoxLayout;
    imgIcon = new QLabel(this);
    stInfo = new QLabel(this);
    // Lets the user mark and copy an error text with the mouse.
    stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Top->addWidget(imgIcon, 0, Qt::AlignTop);
    Top->addSpacing(10);
    Top->addWidget(stInfo, 1);
    Main->addLayout(Top);
    auto* Group = new QGroupBox(Mt("SMTP communication log"), this);
    auto* GroupLay = new QHBoxLayout(Group);
    btbShowLog = new QPushButton(Mt("Show"), Group);
    btbDelLog = new QPushButton(Mt("Delete"), Group);
    GroupLay->addWidget(btbShowLog);
    GroupLay->addWidget(btbDelLog);
    GroupLay->addStretch();
    Main->addWidget(Group);
    OKBtn = new QPushButton(Mt("OK"), this);
    OKBtn->setDefault(true);
    Main->addWidget(OKBtn, 0, Qt::AlignRight);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(btbShowLog, &QPushButton::clicked, this, &TMailTestDialog::btbShowLogClick);
    connect(btbDelLog, &QPushButton::clicked, this, &TMailTestDialog::btbDelLogClick);
    NameControls({{imgIcon, "imgIcon"}, {stInfo, "stInfo"}, {btbShowLog, "btbShowLog"},
        {btbDelLog, "btbDelLog"}, {OKBtn, "OKBtn"}});
}

void TMailTestDialog::Prepare(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType)
{
    stInfo->setText(ACaption);
    if (DlgType == mtCustom) {
        imgIcon->hide();
    } else {
        static const QStyle::StandardPixmap Icons[] = {QStyle::SP_MessageBoxWarning,
            QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxInformation,
            QStyle::SP_MessageBoxQuestion};
        // The order of Icons follows the values 0 to 3 of DlgType; the clamp keeps the index
        // inside the array.
        const int Index = qBound(0, int(DlgType), 3);
        imgIcon->setPixmap(style()->standardIcon(Icons[Index]).pixmap(32, 32));
        // The dialog is reused, so the label must be shown again after an mtCustom call has hidden
        // it.
        imgIcon->show();
    }
    const QFontMetrics Fm(stInfo->font());
    int Widest = 0;
    const QStringList Lines = ACaption.split(QLatin1Char('\n'));
    for (const QString& Line : Lines)
        Widest = qMax(Widest, Fm.horizontalAdvance(Line));
    // The dialog may still be hidden here, when isVisible() would be false for each child;
    // isVisibleTo tells whether the icon will show. Left is 52 with an icon and 20 without.
    const int Left = (imgIcon->isVisibleTo(this) ? 32 : 0) + 10 + 10;
    resize(MailStatusClientSize(Left, 10, Widest, int(Lines.size()) * Fm.height(),
        btbShowLog->sizeHint().height() + 30, OKBtn->sizeHint().height(), 20)
               .expandedTo(minimumSizeHint()));
    lfn = ALogFile;
}

bool TMailTestDialog::Execute(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType)
{
    Prepare(ACaption, ALogFile, DlgType);
    exec();
    return true;
}

void TMailTestDialog::btbShowLogClick()
{
    TPrinterSettings Settings;
    InitPrinterSettings(Settings);
    ShowTextFile(windowTitle(), lfn, std::nullopt, stModal, TShowDlgButtons(), Settings, true);
}

void TMailTestDialog::btbDelLogClick()
{
    // The log may be gone already, for example after an earlier click; then no question is asked.
    if (!QFile::exists(lfn))
        return;
    if (ConfirmDialogAt(btbDelLog->mapToGlobal(btbDelLog->rect().bottomRight()),
            Mt("Delete log file \"%1\"?").arg(lfn)))
        QFile::remove(lfn);
}

TMailTestDialog& MailTestDialog()
{
    // Made on the first call, which must come after QApplication exists, as must any widget. It is
    // not deleted, so no widget destructor runs during static cleanup.
    static TMailTestDialog* Dialog = new TMailTestDialog(nullptr);
    return *Dialog;
}

bool ShowMailStatus(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType)
{
    return MailTestDialog().Execute(ACaption, ALogFile, DlgType);
}
