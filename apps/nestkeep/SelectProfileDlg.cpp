/*
 * Lets the user pick one of the mail client's profiles. ChooseProfile is the way in: it settles an
 * empty or single-entry list itself and opens the dialog for more. The dialog fills its list in
 * Prepare, runs, and turns the current row back into a profile name in Chosen. This rests on rows
 * and list indexes being the same, so the profile list must stay alive and unchanged while the
 * dialog is in use.
 */
#include "apps/nestkeep/SelectProfileDlg.h"

#include "common/ExtSysUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

int ProfileItemIndex(const TProfileList& List, const QString& Name)
{
    // Display names are compared, so of two profiles with the same one the first is found. The 0
    // for no match is also given for an empty list, where no such item exists.
    const QString Shown = List.GetProfileName(Name);
    for (int I = 0; I < List.Count(); ++I)
        if (List.Objects(I).ProfileName == Shown)
            return I;
    return 0;
}

QString ProfileOfItem(const TProfileList& List, int Index)
{
    if (List.Count() == 0)
        return {};
    // With three profiles, index 2 gives the third, while -1 (no current row) or 3 (a refused
    // line) gives the first.
    return List.Strings(Index >= 0 && Index < List.Count() ? Index : 0);
}

TSelectProfileDialog::TSelectProfileDialog(QWidget* Parent)
    : QDialog(Parent), lbProfiles(new QListWidget(this)), OKBtn(new QPushButton(Tr("OK"), this)),
      CancelBtn(new QPushButton(Tr("Cancel"), this))
{
    setWindowTitle(Tr("Multiple profiles found"));
    lbProfiles->setObjectName(QStringLiteral("lbProfiles"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* Label = new QLabel(Tr("Select Thunderbird profile:"), this);
    Label->setBuddy(lbProfiles);
    lbProfiles->setSelectionMode(QAbstractItemView::SingleSelection);
    OKBtn->setDefault(true);
    // Keeps Cancel from becoming the default button when it has the focus, so Enter still means
    // OK.
    CancelBtn->setAutoDefault(false);
    auto* Buttons = new QDialogButtonBox(this);
    Buttons->addButton(OKBtn, QDialogButtonBox::AcceptRole);
    Buttons->addButton(CancelBtn, QDialogButtonBox::RejectRole);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Label);
    Layout->addWidget(lbProfiles, 1);
    Layout->addWidget(Buttons);
    resize(ScaleForForm(300, this), ScaleForForm(240, this));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbProfiles, &QListWidget::itemDoubleClicked, this,
        &TSelectProfileDialog::lbProfilesDblClick);
}

void TSelectProfileDialog::lbProfilesDblClick()
{
    accept();
}

void TSelectProfileDialog::Prepare(const std::optional<QPoint>& APos, TProfileList& List,
    QString& AProfile, const QStringList& Refused)
{
    // Only the address is kept, for Chosen to read after the dialog closes.
    FList = &List;
    if (AProfile.isEmpty())
        AProfile = List.DefaultProfile();
    lbProfiles->clear();
    for (int I = 0; I < List.Count(); ++I)
        lbProfiles->addItem(List.Objects(I).ProfileName);
    // Shown, so that a profile the client lists never goes missing without a word; never
    // chosen.
    for (const QString& Line : Refused) {
        auto* Item = new QListWidgetItem(Line, lbProfiles);
        Item->setFlags(Qt::NoItemFlags);
    }
    if (List.Count() > 0)
        lbProfiles->setCurrentRow(ProfileItemIndex(List, AProfile));
    PlaceFormOnScreen(this, APos);
}

QString TSelectProfileDialog::Chosen() const
{
    // Empty until Prepare has supplied a list.
    return FList ? ProfileOfItem(*FList, lbProfiles->currentRow()) : QString();
}

bool TSelectProfileDialog::Execute(const std::optional<QPoint>& APos, TProfileList& List,
    QString& AProfile, const QStringList& Refused)
{
    Prepare(APos, List, AProfile, Refused);
    if (exec() != QDialog::Accepted)
        return false;
    AProfile = Chosen();
    return true;
}

bool ChooseProfile(TProfileList& List, QString& AProfile, const std::optional<QPoint>& APos,
    const QStringList& Refused)
{
    if (List.Count() == 0)
        return false;
    // The work is done on a copy, because Execute fills in an empty name even when cancelled;
    // AProfile changes only on success.
    QString Candidate = AProfile.isEmpty() ? List.DefaultProfile() : AProfile;
    if (List.Count() < 2) {
        QString Text = TryFormat(
            Tr("Single Thunderbird profile \"%s\" found!"), {List.GetProfileName(Candidate)});
        if (!Refused.isEmpty())
            Text += QStringLiteral("\r\n\r\n") + Refused.join(QStringLiteral("\r\n"));
        InfoDialogAt(APos, Text);
    } else {
        TSelectProfileDialog Dialog(QApplication::activeWindow());
        if (!Dialog.Execute(APos, List, Candidate, Refused))
            return false;
    }
    // Candidate may be a name the caller passed that is not in the list. With a single profile
    // nothing has replaced it, so the result can be false even after the note was shown.
    const int Index = List.IndexOf(Candidate);
    if (Index < 0)
        return false;
    AProfile = List.Strings(Index);
    return true;
}
