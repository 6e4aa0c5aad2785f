/*
 * Asks for one line of text in an editable combo box whose list is the history, optionally with a
 * button that appends characters from a table. The history comes either from the caller's list
 * through SetHistory or from a settings file through LoadFromIni, in which case the destructor
 * saves it. Either has to be loaded before Prepare, which sets the text to edit last. After OK,
 * ShowInputText reads the text, adds it to the history and hands both back; after Cancel the
 * caller's variables stay unchanged.
 */
#include "dialogs/InpText.h"

#include "common/ListUtils.h"
#include "common/WinUtils.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/InputString.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int DesignedWidth = 380;

}  // namespace

// Accepts codes that fit into one 16-bit QChar and are not control characters: 126 and 160 pass,
// while 31, 127 and 159 are refused.
bool CharInsertable(int Code)
{
    return Code >= 32 && Code <= 0xFFFF && !(Code >= 127 && Code < 160);
}

TInputTextDialog::TInputTextDialog(QWidget* Parent)
    : QDialog(Parent), FDescriptor(new QLabel(this)), FCombo(new QComboBox(this)),
      FOk(new QPushButton(TrD(Domain, "OK"), this)),
      FCancel(new QPushButton(TrD(Domain, "Cancel"), this)),
      FCharTab(new QPushButton(TrD(Domain, "Character table"), this)), FDefWidth(DesignedWidth)
{
    setWindowTitle(TrD(Domain, "Edit text"));
    NameControls({{FDescriptor, "Descriptor"}, {FCombo, "TextFeld"}, {FOk, "OKBtn"},
        {FCancel, "CancelBtn"}, {FCharTab, "CharTabBtn"}});
    FDescriptor->setTextFormat(Qt::PlainText);
    FDescriptor->setBuddy(FCombo);
    // Making the box editable also creates its completer; before this call completer() would
    // return null.
    FCombo->setEditable(true);
    FCombo->setInsertPolicy(QComboBox::NoInsert);
    // Return must keep the text as typed: the box would otherwise swap it for an entry that
    // differs only in case. The history itself keeps out duplicates.
    FCombo->setDuplicatesEnabled(true);
    FCombo->setMaxVisibleItems(HistoryLines);
    FCombo->setMaxCount(HistoryLines);
    FCombo->completer()->setCompletionMode(QCompleter::InlineCompletion);
    // Completing across case would replace what was typed by an entry that differs in case.
    FCombo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    FCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SetComboSimple(FCombo, true);
    FOk->setDefault(true);
    // Return in the dialog should confirm the text, not open the character table.
    FCharTab->setAutoDefault(false);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The font is read at the click, so the table gets the family that Prepare may have set.
    connect(FCharTab, &QPushButton::clicked, this,
        [this] { InsertChar(ShowCharTable(TopRightPoint(FCharTab), FCombo->font().family())); });

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(FOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(FCancel, QDialogButtonBox::RejectRole);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FCharTab);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FDescriptor);
    layout->addWidget(FCombo);
    layout->addSpacing(6);
    layout->addLayout(bottom);
}

// Also runs after Cancel. The combo box can still be read, because child widgets are deleted later
// by the base class.
TInputTextDialog::~TInputTextDialog()
{
    if (!FIniName.isEmpty() && !FIniSection.isEmpty()) {
        try {
            SaveHistoryCombo(FIniName, FIniSection, FCombo, true);
        } catch (const std::exception& error) {
            // A destructor must not throw; the user still learns that the history was lost.
            ErrorDialog(QString::fromUtf8(error.what()));
        }
    }
}

void TInputTextDialog::LoadFromIni(const QString& AIniName, const QString& AIniSection)
{
    // The names are stored even when one is empty; the destructor makes the same test and then
    // saves nothing.
    FIniName = AIniName;
    FIniSection = AIniSection;
    if (FIniName.isEmpty() || FIniSection.isEmpty())
        return;
    LoadHistoryCombo(FIniName, FIniSection, FCombo);
    UpdateDropDown();
}

void TInputTextDialog::SetHistory(const QStringList& HList, bool Sorted)
{
    // Cut before sorting, so the caller's order decides which entries survive; an entry beyond the
    // limit is dropped even if it would sort first.
    QStringList entries = HList.mid(0, HistoryLines);
    if (Sorted)
        entries.sort(Qt::CaseInsensitive);
    FCombo->clear();
    // Filling an empty box makes its first entry current and puts it into the edit field, so the
    // text must be set after this.
    FCombo->addItems(entries);
    UpdateDropDown();
}

QStringList TInputTextDialog::History() const
{
    QStringList entries;
    for (int i = 0; i < FCombo->count(); ++i)
        entries << FCombo->itemText(i);
    return entries;
}

void TInputTextDialog::UpdateDropDown()
{
    // Without entries there is nothing to drop down.
    SetComboSimple(FCombo, FCombo->count() == 0);
}

void TInputTextDialog::Prepare(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, bool ShowTable, const QString& AFontName, const QString& AText)
{
    if (!Titel.isEmpty())
        setWindowTitle(Titel);
    FDescriptor->setText(Desc);
    FCharTab->setVisible(ShowTable);
    if (!AFontName.isEmpty()) {
        QFont font = FCombo->font();
        font.setFamily(AFontName);
        FCombo->setFont(font);
    }
    FCombo->setEditText(AText);
    FCombo->setToolTip(Desc);
    FCombo->setFocus();
    const QMargins margins = layout()->contentsMargins();
    // Measured after the font was changed above, since another family gives another width. The
    // margins are added because the dialog needs them around the box.
    const int textWidth = FCombo->fontMetrics().horizontalAdvance(AText);
    resize(InputDialogWidth(FDefWidth, textWidth + margins.left() + margins.right()),
        sizeHint().height());
    PlaceForm(this, APos);
}

QString TInputTextDialog::Text() const
{
    return FCombo->currentText();
}

void TInputTextDialog::AddTextToHistory()
{
    const QString text = Text();
    AddComboHistory(FCombo, text);
    // Changing the list can change the edit field, so the text saved at the start is put back.
    FCombo->setEditText(text);
    UpdateDropDown();
}

// Code 0 is ignored silently and other unsuitable codes beep: 10 beeps, 65 appends "A". The
// character goes to the end of the text, not to the cursor.
void TInputTextDialog::InsertChar(int Code)
{
    if (Code == 0)
        return;
    if (!CharInsertable(Code)) {
        QApplication::beep();
        return;
    }
    FCombo->setEditText(FCombo->currentText() + QChar(Code));
    FCombo->setFocus();
    // Puts the cursor behind the new character without selecting anything, so typing continues
    // there.
    if (QLineEdit* edit = FCombo->lineEdit())
        edit->end(false);
}

void TInputTextDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

bool ShowInputText(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    bool ShowTable, const QString& AFontName, QStringList* HList, bool Sorted, QString& AText)
{
    QPointer<TInputTextDialog> dialog = new TInputTextDialog(QApplication::activeWindow());
    if (HList)
        dialog->SetHistory(*HList, Sorted);
    dialog->Prepare(APos, Titel, Desc, ShowTable, AFontName, AText);
    // The dialog can be deleted while exec runs, so the pointer is tested after it returns.
    const bool ok = dialog->exec() == QDialog::Accepted && dialog;
    if (ok) {
        AText = dialog->Text();
        // Must precede History, so that the caller's list includes the new text.
        dialog->AddTextToHistory();
        if (HList)
            *HList = dialog->History();
    }
    delete dialog.data();
    return ok;
}

bool ShowInputText(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    bool ShowTable, QString& AText)
{
    // No history list is passed, and the empty font name keeps the dialog's own font.
    return ShowInputText(APos, Titel, Desc, ShowTable, QString(), nullptr, false, AText);
}
