// TShowTextDialog: the viewer's window, its find dialog and its printing.

#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/AtomicFile.h"
#include "platform/MappedFile.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Runs the text viewer from call to close: Execute stores what the caller wants, showing the
// window triggers FormShow, and LoadFile reads, decodes and positions the text in the memo view.
// The toolbar, the keys and the find dialog then act on that view, and a change of file or code
// page goes through LoadFile again. FTextName, FCodePage and the recorded encoding tie the shown
// text to its file, so a deletion can be written back in the form it was read. Printing works from
// the view's lines and the stored printer settings. View settings have to be loaded before Execute
// to decide the window's position, and they are saved when the dialog is destroyed.
const QString Domain = QStringLiteral("dialogs");

// The pattern is translated first and filled in afterwards, so a translation has to keep the
// placeholders of the English text.
QString Fmt(const char* Pattern, const QVariantList& Args)
{
    return TryFormat(TrD(Domain, Pattern), Args);
}

// Tests the prefix because Qt has more than one Wayland platform name, such as "wayland" and
// "wayland-egl".
bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

// ---- Find dialog ----

TMemoFindDialog::TMemoFindDialog(QWidget* Parent)
    : QDialog(Parent), FEdit(new QLineEdit(this)),
      FCase(new QCheckBox(TrD(Domain, "Match &case"), this)),
      FWord(new QCheckBox(TrD(Domain, "Match &whole word only"), this)),
      FUp(new QRadioButton(TrD(Domain, "&Up"), this)),
      FDown(new QRadioButton(TrD(Domain, "&Down"), this))
{
    setWindowTitle(TrD(Domain, "Find"));
    setModal(false);
    auto* findBtn = new QPushButton(TrD(Domain, "&Find next"), this);
    auto* cancelBtn = new QPushButton(TrD(Domain, "Cancel"), this);
    NameControls({{FEdit, "edFind"}, {FCase, "cbCase"}, {FWord, "cbWord"}, {FUp, "rbUp"},
        {FDown, "rbDown"}, {findBtn, "btFind"}, {cancelBtn, "btCancel"}});
    // Enter in the search field triggers the default button, so the search can be repeated from
    // the keyboard.
    findBtn->setDefault(true);
    auto* direction = new QGroupBox(TrD(Domain, "Direction"), this);
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(FUp);
    dirLayout->addWidget(FDown);
    // Both radio buttons now have the group box as parent, which makes them exclusive; one has to
    // be checked at the start so that Down() and the display agree.
    FDown->setChecked(true);

    auto* label = new QLabel(TrD(Domain, "Fi&nd what:"), this);
    label->setBuddy(FEdit);
    auto* grid = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(FEdit, 1);
    grid->addLayout(row);
    auto* options = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    checks->addWidget(FWord);
    checks->addWidget(FCase);
    options->addLayout(checks);
    options->addWidget(direction);
    grid->addLayout(options);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(findBtn);
    buttons->addWidget(cancelBtn);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);

    // The dialog does no searching itself. It passes the click on as its own signal, and the
    // viewer reads text, direction and options back through the getters.
    connect(findBtn, &QPushButton::clicked, this, &TMemoFindDialog::Find);
    // Rejecting merely hides the dialog, so its text and options stay available to F3 in the
    // viewer.
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

QString TMemoFindDialog::FindText() const
{
    return FEdit->text();
}

void TMemoFindDialog::SetFindText(const QString& Text)
{
    FEdit->setText(Text);
}

bool TMemoFindDialog::Down() const
{
    return FDown->isChecked();
}

// Checks the wanted button instead of unchecking the other, because an exclusive group clears the
// other one by itself.
void TMemoFindDialog::SetDown(bool Value)
{
    (Value ? FDown : FUp)->setChecked(true);
}

void TMemoFindDialog::FocusFindText()
{
    FEdit->setFocus();
    FEdit->selectAll();
}

bool TMemoFindDialog::MatchCase() const
{
    return FCase->isChecked();
}

bool TMemoFindDialog::WholeWord() const
{
    return FWord->isChecked();
}

// ---- The viewer ----

TShowTextDialog::TShowTextDialog(QWidget* Parent)
    : QDialog(Parent), FMemo(new TMemoView(this)),
      FEndeBtn(new QPushButton(TrD(Domain, "&Close"), this)),
      FFindDialog(new TMemoFindDialog(this)), FListSelectDialog(new TListSelectDialog(this))
{
    // The window type replaces the dialog type, giving a normal top-level window that can be
    // minimised and maximised.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    QStyle* st = style();
    auto makeButton = [this](QStyle::StandardPixmap Icon, const QString& Hint) {
        auto* button = new QToolButton(this);
        button->setIcon(style()->standardIcon(Icon));
        button->setToolTip(Hint);
        button->setAutoRaise(true);
        button->setIconSize(QSize(20, 20));
        return button;
    };
    Q_UNUSED(st);
    FOpenBtn = makeButton(QStyle::SP_DialogOpenButton, TrD(Domain, "Open file"));
    FUpdateBtn = makeButton(QStyle::SP_BrowserReload, TrD(Domain, "Reload file"));
    FFontBtn = makeButton(QStyle::SP_FileDialogDetailedView, TrD(Domain, "Select font"));
    FEncBtn = makeButton(QStyle::SP_FileDialogInfoView, TrD(Domain, "Select code page"));
    FPrintBtn = makeButton(QStyle::SP_DialogSaveButton, TrD(Domain, "Print"));
    FDeleteBtn = makeButton(QStyle::SP_TrashIcon, TrD(Domain, "Delete selected text or file"));
    FSearchBtn = makeButton(QStyle::SP_FileDialogContentsView, TrD(Domain, "Search"));
    FPrevSectBtn = makeButton(QStyle::SP_ArrowUp, QString());
    FNextSectBtn = makeButton(QStyle::SP_ArrowDown, QString());
    FPrevErrBtn = makeButton(QStyle::SP_MediaSeekBackward, QString());
    FNextErrBtn = makeButton(QStyle::SP_MediaSeekForward, QString());
    FEndeBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Push buttons in a QDialog are auto-default, so without this Enter could close the viewer.
    FEndeBtn->setAutoDefault(false);

    auto* toolBar = new QHBoxLayout;
    toolBar->setSpacing(0);
    toolBar->setContentsMargins(2, 2, 2, 2);
    for (QToolButton* b : {FOpenBtn, FUpdateBtn, FFontBtn, FEncBtn, FPrintBtn, FDeleteBtn,
             FSearchBtn, FPrevSectBtn, FNextSectBtn, FPrevErrBtn, FNextErrBtn})
        toolBar->addWidget(b);
    toolBar->addStretch();
    toolBar->addWidget(FEndeBtn);

    auto* statusBar = new QHBoxLayout;
    statusBar->setContentsMargins(2, 0, 2, 2);
    for (int i = 0; i < 2; ++i) {
        FStatus[i] = new QLabel(this);
        FStatus[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The loop index doubles as the stretch factor: panel 0 keeps its own width and panel 1
        // takes the rest.
        statusBar->addWidget(FStatus[i], i);
    }
    FStatus[0]->setMinimumWidth(200);
    NameControls({{FMemo, "Memo"}, {FStatus[0], "Status0"}, {FStatus[1], "Status1"},
        {FOpenBtn, "OpenBtn"}, {FUpdateBtn, "UpdateBtn"}, {FFontBtn, "FontBtn"},
        {FEncBtn, "EncBtn"}, {FPrintBtn, "PrintBtn"}, {FDeleteBtn, "DeleteBtn"},
        {FSearchBtn, "SearchBtn"}, {FPrevSectBtn, "PrevSectBtn"}, {FNextSectBtn, "NextSectBtn"},
        {FPrevErrBtn, "PrevErrBtn"}, {FNextErrBtn, "NextErrBtn"}, {FEndeBtn, "EndeBtn"}});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(toolBar);
    layout->addWidget(FMemo, 1);
    layout->addLayout(statusBar);

    QFont memoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    FMemo->SetViewFont(memoFont);
    resize(760, 520);
    // FLWidth is the width the next showing restores. It is kept apart from the window so that it
    // outlives closing.
    FLWidth = width();
    InitPrinterSettings(FPrinterSettings);
    // The list has to stay in the order of FCodePageList, because the selection comes back as an
    // index into it.
    FListSelectDialog->SetSorted(false);
    FListSelectDialog->OnSelect = [this](int Index) {
        if (Index >= 0 && Index < FCodePageList.size())
            SetCodePage(FCodePageList.at(Index).CodePage);
    };

    connect(FOpenBtn, &QToolButton::clicked, this, &TShowTextDialog::OpenBtnClick);
    connect(FUpdateBtn, &QToolButton::clicked, this, &TShowTextDialog::UpdateBtnClick);
    connect(FFontBtn, &QToolButton::clicked, this, &TShowTextDialog::FontBtnClick);
    connect(FEncBtn, &QToolButton::clicked, this, &TShowTextDialog::EncBtnClick);
    connect(FPrintBtn, &QToolButton::clicked, this, &TShowTextDialog::PrintBtnClick);
    connect(FDeleteBtn, &QToolButton::clicked, this, &TShowTextDialog::DeleteBtnClick);
    connect(FSearchBtn, &QToolButton::clicked, this, &TShowTextDialog::SearchBtnClick);
    connect(FPrevSectBtn, &QToolButton::clicked, this, &TShowTextDialog::PrevSectBtnClick);
    connect(FNextSectBtn, &QToolButton::clicked, this, &TShowTextDialog::NextSectBtnClick);
    connect(FPrevErrBtn, &QToolButton::clicked, this, &TShowTextDialog::PrevErrBtnClick);
    connect(FNextErrBtn, &QToolButton::clicked, this, &TShowTextDialog::NextErrBtnClick);
    connect(FEndeBtn, &QPushButton::clicked, this, &TShowTextDialog::EndeBtnClick);
    connect(FFindDialog, &TMemoFindDialog::Find, this, &TShowTextDialog::FindDialogFind);
    connect(FMemo, &TMemoView::CaretMoved, this, &TShowTextDialog::MemoChange);
    connect(FMemo, &TMemoView::DeleteKeyReleased, this, &TShowTextDialog::MemoKeyUp);
}

// Saving works here because the child widgets are deleted later, by the base class destructor, so
// the memo can still be asked for its font.
TShowTextDialog::~TShowTextDialog()
{
    SaveViewSettings();
}

// Panel 0 shows the caret line and panel 1 the outcome of section and error navigation. Panel
// indexes a two-element array, so it has to be 0 or 1.
QString TShowTextDialog::StatusText(int Panel) const
{
    return FStatus[Panel]->text();
}

void TShowTextDialog::SetStatus(int Panel, const QString& Text)
{
    FStatus[Panel]->setText(Text);
}

// The printer settings are taken over just while the viewer is hidden; a visible one keeps those
// it was opened with. Everything else is left to the overload without settings.
TModalResult TShowTextDialog::Execute(const QString& Title, const QString& TextDatei,
    const QString& PrevCap1, const QString& NextCap1, const QString& SrchText1,
    const QString& PrevCap2, const QString& NextCap2, const QString& SrchText2,
    const QString& Filter, const std::optional<QPoint>& APos, int Line, TShowDlgType DlgType,
    TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings, int CodePage)
{
    if (!isVisible())
        FPrinterSettings = PrtSettings;
    return Execute(Title, TextDatei, PrevCap1, NextCap1, SrchText1, PrevCap2, NextCap2, SrchText2,
        Filter, APos, Line, DlgType, Buttons, CodePage);
}

// Prepares the window and shows it; the file itself is read later, from FormShow. The result is
// that of the modal run, mrNone for a modeless or already visible viewer, or mrCancel when the
// file does not exist.
TModalResult TShowTextDialog::Execute(const QString& Title, const QString& TextDatei,
    const QString& PrevCap1, const QString& NextCap1, const QString& SrchText1,
    const QString& PrevCap2, const QString& NextCap2, const QString& SrchText2,
    const QString& Filter, const std::optional<QPoint>& APos, int Line, TShowDlgType DlgType,
    TShowDlgButtons Buttons, int CodePage)
{
    // For a visible viewer just the file name counts: captions, search texts, buttons, line and
    // code page stay as they were. If the file is missing, the old text stays and the window still
    // comes to the front.
    if (isVisible()) {
        if (QFileInfo::exists(TextDatei))
            LoadFile(TextDatei);
        raise();
        activateWindow();
        return mrNone;
    }
    // A position read from the INI file wins over the one the caller passes.
    if (!FPosFromIni)
        PlaceForm(this, APos);
    FTitle = Title;
    setWindowTitle(Title + QStringLiteral(" [") + TextDatei + QLatin1Char(']'));
    FFilter = Filter;
    // Kept beyond this call: each later load, including a reload or another file, goes to this
    // line again.
    FLPos = Line;

    FOpenBtn->setVisible(Buttons.Contains(sbOpen));
    FUpdateBtn->setVisible(Buttons.Contains(sbOpen));
    FFontBtn->setVisible(Buttons.Contains(sbFont));
    FEncBtn->setVisible(Buttons.Contains(sbCodepage));
    FPrintBtn->setVisible(Buttons.Contains(sbPrint));
    FDeleteBtn->setVisible(Buttons.Contains(sbErase));
    FSearchBtn->setVisible(Buttons.Contains(sbSearch));
    const bool sections = Buttons.Contains(sbSection);
    FPrevSectBtn->setVisible(sections);
    FNextSectBtn->setVisible(sections);
    // Without the section buttons the old text stays in FSectText, which does no harm as the
    // buttons that use it are hidden. The error text below is handled alike.
    if (sections) {
        FPrevSectBtn->setToolTip(PrevCap1);
        FNextSectBtn->setToolTip(NextCap1);
        FSectText = SrchText1;
    }
    const bool errors = Buttons.Contains(sbError);
    FPrevErrBtn->setVisible(errors);
    FNextErrBtn->setVisible(errors);
    if (errors) {
        FPrevErrBtn->setToolTip(PrevCap2);
        FNextErrBtn->setToolTip(NextCap2);
        FErrText = SrchText2;
    }
    // Filled once, on the first call that offers the code-page button, and kept for later calls.
    if (Buttons.Contains(sbCodepage) && FCodePageList.isEmpty()) {
        QList<CodePageItem> pages;
        if (GetCodePageList(pages, TrD(Domain, "Automatic"))) {
            for (const CodePageItem& page : pages)
                FCodePageList.append({page.Text, int(page.CodePage)});
        }
    }
    // The caller's code page applies only while none is set. One chosen by the user, or the
    // fallback set by ReadFile, survives into the next call.
    if (FCodePage == 0)
        FCodePage = CodePage;
    FDlgType = DlgType;

    // Checked before FTextName changes and before anything is shown, so after this error the
    // viewer still refers to its previous file.
    if (!QFileInfo::exists(TextDatei)) {
        ErrorDialog(TrD(Domain, "File: ") + Fmt("\"%s\" not found!", {TextDatei}));
        return mrCancel;
    }
    FTextName = TextDatei;
    if (DlgType == stModal) {
        setWindowModality(Qt::ApplicationModal);
        return exec();
    }
    // Resets what an earlier modal run may have left; otherwise the modeless window would block
    // the rest of the application.
    setWindowModality(Qt::NonModal);
    show();
    return mrNone;
}

void TShowTextDialog::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Loading again then would throw the user back to the start line.
    if (!Event->spontaneous())
        FormShow();
}

void TShowTextDialog::FormShow()
{
    FListSelectDialog->SetSorted(false);
    FListSelectDialog->SetMinWidth(width() / 4);

    // Printer names are the print system's; a name it does not know (one written on Windows)
    // takes the default printer.
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    if (!printers.contains(FPrinterSettings.PrtName))
        FPrinterSettings.PrtName = QPrinterInfo::defaultPrinterName();
    // The default printer's name may be empty or unknown as well. With no printer installed both
    // checks fail, the name ends up empty and the print button is disabled.
    if (!printers.contains(FPrinterSettings.PrtName))
        FPrinterSettings.PrtName.clear();
    FPrintBtn->setEnabled(!FPrinterSettings.PrtName.isEmpty());

    // Restores just the width, from the last close or the INI file. The size has to be settled
    // before LoadFile, whose scrolling depends on how many lines are visible.
    resize(FLWidth, height());
    FitFormToWorkArea(this);
    LoadFile(FTextName);
    raise();
    activateWindow();
    FMemo->setFocus();
}

// Gives the keyboard back to the text whenever the window becomes active, for instance on
// returning from the find dialog.
bool TShowTextDialog::event(QEvent* Event)
{
    if (Event->type() == QEvent::WindowActivate)
        FMemo->setFocus();
    return QDialog::event(Event);
}

// The width is noted before the dialog hides, because SaveViewSettings uses FLWidth for a hidden
// window.
void TShowTextDialog::reject()
{
    FLWidth = width();
    done(mrCancel);
}

// For a visible dialog the base class calls the virtual reject(), so the close box ends in the
// same path as Escape.
void TShowTextDialog::closeEvent(QCloseEvent* Event)
{
    FLWidth = width();
    QDialog::closeEvent(Event);
}

void TShowTextDialog::keyPressEvent(QKeyEvent* Event)
{
    // The keypad flag is masked out because the modifiers are compared for equality below.
    const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
    if (Event->key() == Qt::Key_F && mods == Qt::ControlModifier) {
        SearchBtnClick();
        return;
    }
    if (Event->key() == Qt::Key_F3 && mods == Qt::NoModifier) {
        FindNext(false);
        return;
    }
    if (Event->key() == Qt::Key_F3 && mods == Qt::ShiftModifier) {
        FindNext(true);
        return;
    }
    // Asked before Escape is handled, so a key it takes, Escape included, does not reach the code
    // below.
    if (HandleHintKey(Event))
        return;
    if (Event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(Event);
}

// Returns false without touching the view or the recorded encoding, and leaves the message to
// LoadFile. FTextName changes even then, so a reload tries the new name again.
bool TShowTextDialog::ReadFile(const QString& FileName)
{
    FTextName = FileName;
    // The limit itself is excluded: a file of 536870912 bytes is refused, one a byte shorter is
    // read.
    if (QFileInfo(FileName).size() >= MaxTextFileSize)
        return false;
    TDecodedText decoded;
    {
        // The mapping ends with this block, so the file is not held mapped while the text is shown
        // or an error box waits for its answer.
        const platform::MappedFile file(FileName);
        if (!file.isOpen())
            return false;
        decoded = decodeText(file.bytes(), FCodePage);
    }
    // Recorded together with the text, because DeleteSelection encodes with these values, not with
    // FCodePage. Under automatic detection FCodePage is 0 and says nothing about the encoding
    // found.
    FEncoding = decoded.Encoding;
    FEncodingCodePage = decoded.CodePage;
    FMemo->SetText(std::move(decoded.Text));
    // The text shown is already the Windows-1252 fallback. FCodePage follows it before the box
    // opens, so the next reload does not fail on the same code page again.
    if (decoded.InvalidCodePage) {
        FCodePage = AnsiCodePage;
        ErrorDialogAt(
            BottomRightPoint(FEncBtn), TrD(Domain, "Invalid code page - Windows default is used!"));
    }
    return true;
}

// Shows FileName and puts the caret on the line asked for in Execute. A failure is shown as the
// text of the view instead of in a box.
void TShowTextDialog::LoadFile(const QString& FileName)
{
    if (!ReadFile(FileName)) {
        FMemo->SetText(QStringLiteral("*** ") + Fmt("Error loading file: \"%s\"", {FileName}));
        FEncoding = TTextEncoding::Utf8;
        MemoChange();
        return;
    }
    const int lines = FMemo->LineCount();
    // FLPos counts from 1 and the result from 0: in a long file 5 gives line index 4, while 0
    // gives the last line.
    const int target = targetLine(FLPos, lines, FMemo->EndsWithBreak());
    FMemo->SetCaretToLine(target);
    // One past the last index asks for the very bottom of the text; ScrollToCaret then makes sure
    // that the caret is in view.
    if (target == lines - 1)
        FMemo->ScrollToLine(lines);  // the bottom
    FMemo->ScrollToCaret();
    SetStatus(0, lineStatusText(target, lines));
    // After each load the search direction is up, so the next F3 looks towards the start of the
    // text.
    FFindDialog->SetDown(false);
}

// A hidden viewer needs no reload, as FormShow reads the file anew at the next showing.
void TShowTextDialog::ReloadText()
{
    if (isVisible())
        LoadFile(FTextName);
}

void TShowTextDialog::MemoChange()
{
    SetStatus(0, lineStatusText(FMemo->CaretLine(), FMemo->LineCount()));
}

// The one search behind F3, the find dialog and the navigation buttons. Case and whole-word
// options come from the find dialog in each of these cases. An empty pattern or text counts as not
// found.
bool TShowTextDialog::SearchMemo(bool Scroll, const QString& SearchText, bool Reverse)
{
    if (SearchText.isEmpty() || FMemo->Text().isEmpty())
        return false;
    // Reverse flips the dialog's direction: with Down checked, Shift+F3 searches up; with Up
    // checked, it searches down.
    const bool down = FFindDialog->Down() != Reverse;
    if (!FMemo->Find(SearchText, down, FFindDialog->MatchCase(), FFindDialog->WholeWord()))
        return false;
    FMemo->ScrollToCaret();
    const int line = FMemo->CaretLine();
    if (Scroll && FMemo->FirstVisibleLine() < line)
        FMemo->ScrollToLine(FMemo->FirstVisibleLine() + 2);
    return true;
}

// An empty search text ends in the message too, because SearchMemo refuses it.
void TShowTextDialog::FindNext(bool Reverse)
{
    const QString text = FFindDialog->FindText();
    if (SearchMemo(false, text, Reverse))
        MemoChange();
    else
        MessageService().ShowMessage(
            mtInformation, QString(), Fmt("\"%s\" not found!", {text}), {mbOK}, mbOK);
}

void TShowTextDialog::FindDialogFind()
{
    FindNext(false);
}

void TShowTextDialog::SearchBtnClick()
{
    // The dialog is placed just when it was hidden, so one that is already open stays where the
    // user moved it.
    if (!FFindDialog->isVisible()) {
        FFindDialog->adjustSize();
        // Ctrl+F works even when Execute has hidden the search button; the corner of the text view
        // serves as the anchor then.
        const QPoint corner =
            FSearchBtn->isVisible() ? TopRightPoint(FSearchBtn) : TopRightPoint(FMemo);
        // Wayland does not let a client position its top-level windows.
        if (!onWayland())
            FFindDialog->move(corner);
    }
    FFindDialog->show();
    FFindDialog->raise();
    FFindDialog->activateWindow();
    FFindDialog->FocusFindText();
}

// Puts the text and direction into the find dialog and searches from there, so a following F3
// continues the same navigation. This replaces what the user had typed in that dialog.
void TShowTextDialog::Navigate(const QString& Text, bool Next, bool Sections)
{
    FFindDialog->SetFindText(Text);
    FFindDialog->SetDown(Next);
    if (SearchMemo(Next, Text, false)) {
        SetStatus(1, QString());
    } else {
        // With nothing further, the caret goes to the end or start of the text, so the opposite
        // button can search back from there. The view follows only for sections going forwards;
        // otherwise it stays where it is.
        if (Next) {
            const int last = FMemo->LineCount() - 1;
            FMemo->SetCaretToLine(last);
            if (Sections)
                FMemo->ScrollToCaret();
        } else {
            FMemo->SetSelection(0, 0);
        }
        SetStatus(
            1, Sections ? TrD(Domain, "No further sections!") : TrD(Domain, "No further errors!"));
    }
    MemoChange();
}

// The four navigation handlers differ only in the text searched and in two flags: the first
// chooses the direction, the second the message and the scrolling at the end.
void TShowTextDialog::PrevSectBtnClick()
{
    Navigate(FSectText, false, true);
}

void TShowTextDialog::NextSectBtnClick()
{
    Navigate(FSectText, true, true);
}

void TShowTextDialog::PrevErrBtnClick()
{
    Navigate(FErrText, false, false);
}

void TShowTextDialog::NextErrBtnClick()
{
    Navigate(FErrText, true, false);
}

void TShowTextDialog::OpenBtnClick()
{
    const QString folder = FTextName.isEmpty() ? QString() : QFileInfo(FTextName).absolutePath();
    const QString name =
        QFileDialog::getOpenFileName(this, FTitle, folder, fileDialogFilter(FFilter));
    if (name.isEmpty())
        return;
    LoadFile(name);
    // Uses FTextName, which ReadFile sets before it can fail, so the title names the chosen file
    // even when the view shows the loading error.
    setWindowTitle(FTitle + QStringLiteral(" [") + FTextName + QLatin1Char(']'));
}

// The caret returns to the line given to Execute, not to where the user was reading.
void TShowTextDialog::UpdateBtnClick()
{
    LoadFile(FTextName);
}

void TShowTextDialog::FontBtnClick()
{
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, FMemo->font(), this, QString(), QFontDialog::MonospacedFonts);
    if (!ok)
        return;
    QFont chosen = font;
    chosen.setPointSize(ClampViewerFontSize(font.pointSize()));
    FMemo->SetViewFont(chosen);
}

// Gives -1 when the current code page is not in the list, which is possible because a caller may
// pass a number of its own.
int TShowTextDialog::CodePageIndex(int ACodePage) const
{
    for (int i = 0; i < FCodePageList.size(); ++i) {
        if (FCodePageList.at(i).CodePage == ACodePage)
            return i;
    }
    return -1;
}

void TShowTextDialog::EncBtnClick()
{
    QStringList items;
    for (const CodePageEntry& entry : FCodePageList)
        items.append(entry.Text);
    FListSelectDialog->Assign(items, CodePageIndex(FCodePage));
    FListSelectDialog->ShowList(BottomLeftPointXY(FEncBtn, 0, 2), FMemo->height());
}

// Reads the file again, since the decoded text no longer has the original bytes. If the page
// cannot decode them, ReadFile replaces it with 1252; 0 returns to automatic detection.
void TShowTextDialog::SetCodePage(int ACodePage)
{
    FCodePage = ACodePage;
    LoadFile(FTextName);
}

QPoint TShowTextDialog::ConfirmPoint() const
{
    return TopLeftPointOffset(this, QPoint(200, 100));
}

// Removes the selection in the view first and then writes the whole remaining text back, not just
// the changed part. When an error is reported, the view already lacks the selection.
void TShowTextDialog::DeleteSelection()
{
    FMemo->RemoveSelection();
    const auto bytes = encodeText(FMemo->Text(), FEncoding, FEncodingCodePage);
    // A log keeps its own mode; a file gone meanwhile comes back as a new file would.
    const int error = bytes ? platform::writeFileAtomically(
                          FTextName, *bytes, platform::AtomicFile::Mode::KeepOrDefault)
                            : EILSEQ;
    // EILSEQ stands for text that cannot be expressed in the file's encoding; in that case nothing
    // has been written.
    if (error != 0)
        ErrorDialog(Fmt("Error writing to \"%s\"", {FTextName}) + QStringLiteral(": ")
            + platform::systemErrorText(error));
}

// Unlike the delete button, the key does nothing without a selection, so it cannot delete the
// file, and it leaves a modal viewer open.
void TShowTextDialog::MemoKeyUp()
{
    if (!FMemo->HasSelection())
        return;
    if (ConfirmDialogAt(ConfirmPoint(), TrD(Domain, "Delete selected text?"), mbYes))
        DeleteSelection();
    MemoChange();
}

// The selection decides what is deleted: with one, the selected text; without one, the whole file.
// Each has its own question, and a refusal leaves everything as it is.
void TShowTextDialog::DeleteBtnClick()
{
    if (FMemo->HasSelection()) {
        if (!ConfirmDialogAt(ConfirmPoint(), TrD(Domain, "Delete selected text?"), mbYes))
            return;
        DeleteSelection();
        MemoChange();
    } else {
        if (!ConfirmDialogAt(ConfirmPoint(), Fmt("Delete file \"%s\"?", {FTextName}), mbYes))
            return;
        // A failed removal counts as success when the file is gone anyway, for example deleted
        // meanwhile by another program.
        if (!QFile::remove(FTextName) && QFileInfo::exists(FTextName)) {
            ErrorDialog(Fmt("Error deleting \"%s\"", {FTextName}));
            return;
        }
        FMemo->Clear();
    }
    // A modal viewer closes after either kind of deletion, while a modeless one stays open with
    // the shortened or empty text.
    if (FDlgType == stModal && isVisible())
        done(mrCancel);
}

void TShowTextDialog::EndeBtnClick()
{
    FLWidth = width();
    // The close button answers mrOk in a modal run, so the caller can tell it from Escape and the
    // close box.
    done(FDlgType == stModal ? mrOk : mrNone);
}

void TShowTextDialog::PrintBtnClick()
{
    // Ignores a click that arrives while PrintTo is still running.
    if (FPrinting)
        return;
    // The question appears only if something is selected; answering no prints the whole text.
    const bool selected =
        FMemo->HasSelection() && ConfirmDialog(TrD(Domain, "Print selected lines?"));
    PrintText(true, selected);
    FMemo->setFocus();
}

// False means that the print dialog was cancelled. True says that PrintTo was called, not that the
// printer accepted the job.
bool TShowTextDialog::PrintText(bool ShowDialog, bool SelectedOnly)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!FPrinterSettings.PrtName.isEmpty())
        printer.setPrinterName(FPrinterSettings.PrtName);
    printer.setPageOrientation(FPrinterSettings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait);
    if (ShowDialog) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    PrintTo(printer, SelectedOnly);
    return true;
}

// Lays the text out in tenths of a millimetre, whatever the printer's resolution. Each piece of a
// line is preceded by a call of the header lambda, which handles page breaks and page heads.
void TShowTextDialog::PrintTo(QPrinter& Printer, bool SelectedOnly)
{
    FPrinting = true;
    WaitCursor wait;
    // Set here as well because a printer may be passed in directly; the stored setting wins over
    // the orientation Printer already has.
    Printer.setPageOrientation(FPrinterSettings.Orientation == poLandscape ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait);
    Printer.setDocName(windowTitle());
    const QRectF printable = Printer.pageLayout().paintRect(QPageLayout::Millimeter);
    // Millimetres times ten: a printable area of 190 by 277 mm becomes 1900 by 2770 units. The
    // fixed numbers apply when the layout reports no size.
    const int pageHeight = printable.height() > 0 ? qRound(printable.height() * 10) : 2900;
    const int pageWidth = printable.width() > 0 ? qRound(printable.width() * 10) : 2000;

    QPainter painter;
    if (!painter.begin(&Printer)) {
        // The flag has to be cleared on this exit too, or the print button would ignore every
        // later click.
        FPrinting = false;
        return;
    }
    // Tenths of a millimetre, y downwards.
    const QRect pixels = Printer.pageLayout().paintRectPixels(Printer.resolution());
    // Maps the units onto the device pixels of the printable area. At 600 dpi a width of 190 mm
    // has about 4488 pixels, so one of the 1900 units covers about 2.4 pixels.
    painter.setViewport(0, 0, pixels.width(), pixels.height());
    painter.setWindow(0, 0, pageWidth, pageHeight);
    painter.setBackground(Qt::white);
    painter.setPen(Qt::black);

    const QMargins& m = FPrinterSettings.Margins;
    // A point is about 0.353 mm, hence 3.53 units: 10 pt gives 35.3, rounded to 35.
    const int h = int(std::lround(FPrinterSettings.FontSize * 3.53));
    QFont normal(FPrinterSettings.FontName);
    normal.setStyleHint(QFont::TypeWriter);
    // The pixel size is counted in the painter's logical units, here tenths of a millimetre. Qt
    // rejects a size of zero or less, hence the minimum.
    normal.setPixelSize(qMax(h, 1));
    ApplyFontStyle(normal, FPrinterSettings.FontStyle);
    QFont bold = normal;
    bold.setBold(true);
    const int bottomLimit = pageHeight - m.bottom();
    const int rightLimit = pageWidth - m.right();
    const int w = rightLimit - m.left();

    QFontMetricsF metrics(normal, &Printer);
    auto textWidth = [&metrics](const QString& Text) {
        // Rounded up, so a text is not taken for narrower than it is when the wrap compares it
        // with the width.
        return int(std::ceil(metrics.horizontalAdvance(Text)));
    };
    // Y is the top of the line, while drawText expects the baseline, so the ascent of the current
    // font is added.
    auto drawAt = [&painter](qreal X, int Y, const QString& Text) {
        painter.drawText(
            QPointF(X, Y + QFontMetricsF(painter.font(), painter.device()).ascent()), Text);
    };

    int y = m.top();
    int page = 0;
    // Starts a page when needed; a y equal to the top margin marks a page without its head. With a
    // top margin of 150 and a height of 35, the head moves y to 188, 226 and then 246. Lines
    // follow every 38 units, so with a bottom limit of 2620 the 63rd starts at 2602 and the next
    // call begins a new page.
    auto header = [&] {
        if (y >= bottomLimit) {
            y = m.top();
            Printer.newPage();
        }
        if (y != m.top())
            return;
        ++page;
        painter.setFont(bold);
        drawAt(m.left(), y, FTitle);
        const QString pageText = Fmt("Page: %u", {page});
        drawAt(rightLimit - QFontMetricsF(bold, &Printer).horizontalAdvance(pageText), y, pageText);
        y += h + 3;
        const QString fileLabel = TrD(Domain, "File: ");
        // The label counts towards the limit of 80 characters: "File: " leaves 74 for the path.
        drawAt(m.left(), y, fileLabel + AbbreviatePath(FTextName, 80 - int(fileLabel.size())));
        y += h + 3;
        painter.drawLine(m.left(), y, rightLimit, y);
        painter.setFont(normal);
        y += 20;
    };

    int first = 0;
    int last = FMemo->LineCount() - 1;
    if (FMemo->EndsWithBreak())
        --last;  // the empty line after the final break is no line of the file
    // Whole lines are printed even if they are partly selected, and the line holding the end of
    // the selection is included.
    if (SelectedOnly && FMemo->HasSelection()) {
        first = FMemo->LineOf(FMemo->SelStart());
        last = FMemo->LineOf(FMemo->SelEnd());
    }
    for (int line = first; line <= last; ++line) {
        header();
        const QStringList pieces = wrapPrintLine(FMemo->Line(line), w, textWidth);
        for (int i = 0; i < pieces.size(); ++i) {
            drawAt(m.left(), y, pieces.at(i));
            y += h + 3;
            // After the last piece the check is left to the next line, so a text that exactly
            // fills a page is not followed by an empty one.
            if (i + 1 < pieces.size())
                header();
        }
    }
    if (page == 0)
        header();  // an empty text still gives a page with its header
    painter.end();
    FPrinting = false;
}

// Without an existing file nothing is remembered: Execute then places the window by the caller's
// position, and no settings are saved at the end.
void TShowTextDialog::LoadViewSettings(const QString& AIniName)
{
    if (AIniName.isEmpty() || !QFileInfo::exists(AIniName))
        return;
    FIniName = AIniName;
    FPosFromIni = true;
    // The present window and font serve as defaults for keys missing from the file.
    TViewSettings current;
    current.Geometry = QRect(pos(), size());
    current.FontName = FMemo->font().family();
    current.FontSize = FMemo->font().pointSize();
    current.FontStyle = FontStyleOf(FMemo->font());
    const auto ini = TUnicodeIniFile::CreateForRead(AIniName);
    const TViewSettings view = ReadViewSettings(*ini, current);
    // Wayland places windows itself: only the size is taken there.
    if (!onWayland())
        move(view.Geometry.topLeft());
    resize(view.Geometry.size());
    // FormShow resizes to FLWidth, so without this line the stored width would be lost at the
    // first showing.
    FLWidth = view.Geometry.width();
    QFont font(view.FontName);
    font.setPointSize(ClampViewerFontSize(view.FontSize));
    ApplyFontStyle(font, view.FontStyle);
    FMemo->SetViewFont(font);
}

void TShowTextDialog::SaveViewSettings()
{
    // Writes only to a file that still exists; one deleted meanwhile is not created again.
    if (FIniName.isEmpty() || !QFileInfo::exists(FIniName))
        return;
    TViewSettings view;
    // A hidden window takes the width noted when it was closed.
    view.Geometry = QRect(pos(), isVisible() ? size() : QSize(FLWidth, height()));
    view.FontName = FMemo->font().family();
    view.FontSize = FMemo->font().pointSize();
    view.FontStyle = FontStyleOf(FMemo->font());
    // This runs in the destructor, where an exception that got out would end the program, so a
    // failed write is reported here.
    try {
        const auto ini = TUnicodeIniFile::CreateForWrite(FIniName);
        WriteViewSettings(*ini, view);
        ini->UpdateFile();
    } catch (const EIniFileError& error) {
        ReportIniWriteError(error.Message());
    }
}
