/*
 * Builds the text lines of a file preview, picks which of them show, searches them, and displays
 * them in a modal dialog. TPreviewBuilder encodes each line with its type as the first character,
 * and PreviewRows, the search and TPreviewModel all decode that same character. The model holds
 * row numbers that point into the caller's list, and a search works on those rows, so it finds
 * only what is shown. Neither the model nor the dialog copies the list: it must stay alive and
 * unchanged while they use it. Prepare hands the lines to the model first and chooses the rows
 * afterwards, as SetLines leaves the model without rows.
 */
#include "apps/unstow/PreviewDlg.h"

#include "common/BuConsts.h"
#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/TextFilter.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/FileNames.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

QString PreviewHint(int Files, qint64 Size)
{
    // A negative count reads as none, and Size is then ignored.
    if (Files <= 0)
        return Tr("No files");
    if (Files == 1)
        return Tr("1 file totaling %1").arg(FormatSettingByteSize(Size));
    return Tr("%1 files totaling %2").arg(Files).arg(FormatSettingByteSize(Size));
}

QString PreviewFileLine(const QString& Name, TDateTime Time, qint64 Size)
{
    const QDateTime time = DateTimeToQDateTime(Time, Qt::UTC);
    // The leading blank is the type character. It keeps a file whose name begins with "*" or "#"
    // from being read as a folder or a refused item.
    return QLatin1Char(' ') + platform::shownName(Name) + QLatin1Char('|')
        + FormatDateTime(QStringLiteral("c"), time) + QLatin1Char('|')
        + FormatSettingByteSize(Size);
}

void TPreviewBuilder::AddFolder(const QString& Sub)
{
    // Taken before the push, so it is the index of the new line. An index stays valid when the
    // vector grows, where a pointer to the line would not.
    FFolder = int(Lines.size());
    Lines.push_back({QStringLiteral("*./") + platform::shownName(Sub), 0});
}

void TPreviewBuilder::AddFile(const QString& Name, TDateTime Time, qint64 FileSize)
{
    Lines.push_back({PreviewFileLine(Name, Time, FileSize), 0});
    // Files added before the first folder belong to no line's count and enter the totals only.
    if (FFolder >= 0)
        ++Lines[size_t(FFolder)].Count;
    ++Files;
    Size += FileSize;
}

void TPreviewBuilder::AddRefused(const QString& Name, const QString& Reason)
{
    // The reason becomes part of the name field, as the line has no bars. The item counts neither
    // for its folder nor in Files, so a folder with refused items alone keeps Count 0.
    const QString line = QLatin1Char('#') + platform::shownName(Name) + QStringLiteral(" (")
        + Reason + QLatin1Char(')');
    Lines.push_back({line, 0});
    ++Refused;
}

// Returns indexes into Lines in ascending order. For the lines "*./a" (Count 0), "#x", "*./b"
// (Count 1) and " y|...", mode 0 gives 0, 1, 2, 3, mode 1 gives 0, 2, 3 and mode 2 gives 2, 3.
std::vector<int> PreviewRows(const TPreviewList& Lines, int DirMode)
{
    std::vector<int> rows;
    rows.reserve(Lines.size());
    for (size_t i = 0; i < Lines.size(); ++i) {
        const TPreviewLine& line = Lines[i];
        const QChar type = line.Text.isEmpty() ? QLatin1Char(' ') : line.Text.at(0);
        if (DirMode >= 1 && type == QLatin1Char('#'))
            continue;
        if (DirMode >= 2 && type == QLatin1Char('*') && line.Count == 0)
            continue;
        rows.push_back(int(i));
    }
    return rows;
}

namespace {

bool IsMask(const QString& Search)
{
    return Search.contains(QLatin1Char('*')) || Search.contains(QLatin1Char('?'));
}

// The name of a file line or "#" line, the text of a folder line.
QStringView NameField(const QString& Line)
{
    // Drops the type character. The result is a view into Line and must not outlive it.
    QStringView rest = QStringView(Line).mid(1);
    if (!Line.startsWith(QLatin1Char('*'))) {
        const qsizetype bar = rest.indexOf(QLatin1Char('|'));
        if (bar >= 0)
            rest = rest.left(bar);
    }
    return rest;
}

bool MaskMatches(const TFileMask* Mask, const QString& Line)
{
    if (!Mask)
        return false;
    const QStringView name = NameField(Line);
    // The second argument tells the mask whether the name has no dot. A folder text made by the
    // builder begins with "./", so for it this is false.
    return Mask->Matches(name, !name.contains(QLatin1Char('.')));
}

std::unique_ptr<TFileMask> MakeMask(const QString& Search)
{
    try {
        return std::make_unique<TFileMask>(Search);
    } catch (const EFilterError&) {
        return nullptr;  // a mask that does not compile finds nothing
    }
}

}  // namespace

bool PreviewLineMatches(const QString& Line, const QString& Search)
{
    // The plain search covers the whole line, type character, date and size included: "#" finds
    // refused items, and an empty text finds every line.
    if (!IsMask(Search))
        return Line.contains(Search, Qt::CaseInsensitive);
    const std::unique_ptr<TFileMask> mask = MakeMask(Search);
    return MaskMatches(mask.get(), Line);
}

int FindPreviewRow(
    const TPreviewList& Lines, const std::vector<int>& Rows, const QString& Search, int From)
{
    const bool mask = IsMask(Search);
    // Compiled once for the whole scan rather than for each row. It stays null for a mask that
    // does not compile, and then no row matches.
    const std::unique_ptr<TFileMask> compiled = mask ? MakeMask(Search) : nullptr;
    // A negative From starts at the first row, and one past the end finds nothing. The result is a
    // position in Rows, which is also the model's row, not an index into Lines.
    for (size_t r = size_t(std::max(0, From)); r < Rows.size(); ++r) {
        const QString& line = Lines[size_t(Rows[r])].Text;
        if (mask ? MaskMatches(compiled.get(), line) : line.contains(Search, Qt::CaseInsensitive))
            return int(r);
    }
    return -1;
}

// ---- The model ----

TPreviewModel::TPreviewModel(QObject* Parent) : QAbstractTableModel(Parent) { }

// Keeps the pointer only. The rows are cleared because they index the former list; nothing shows
// until SetDirMode fills them again.
void TPreviewModel::SetLines(const TPreviewList* Lines, bool Exclude, bool ShowCrTm)
{
    beginResetModel();
    FLines = Lines;
    FExclude = Exclude;
    FShowCrTm = ShowCrTm;
    FRows.clear();
    endResetModel();
}

void TPreviewModel::SetDirMode(int DirMode)
{
    // A full reset, as any number of rows may come or go; views drop their current row and
    // selection with it.
    beginResetModel();
    FRows = FLines ? PreviewRows(*FLines, DirMode) : std::vector<int>();
    endResetModel();
}

int TPreviewModel::rowCount(const QModelIndex& Parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TPreviewModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : 3;
}

QVariant TPreviewModel::data(const QModelIndex& Index, int Role) const
{
    if (!FLines || !Index.isValid() || Index.row() >= int(FRows.size()))
        return {};
    // Two steps: the view's row gives the line's index, and that gives the line.
    const TPreviewLine& line = (*FLines)[size_t(FRows[size_t(Index.row())])];
    const QChar type = line.Text.isEmpty() ? QLatin1Char(' ') : line.Text.at(0);
    if (Role == Qt::ForegroundRole) {
        if (type == QLatin1Char('*'))
            return QColor(0x00, 0x70, 0xA0);
        if (type == QLatin1Char('#'))
            return QColor(Qt::red);
        return {};
    }
    if (Role == Qt::TextAlignmentRole && Index.column() == 2)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole)
        return {};
    // A file line " a.txt|d|s" splits into "a.txt", "d" and "s", one for each column. Folder and
    // refused lines may lack the later fields; value() returns an empty string for a missing one.
    const QStringList fields = line.Text.mid(1).split(QLatin1Char('|'));
    switch (Index.column()) {
    case 0:
        return fields.value(0);
    case 1:
        // Folders have no date here, so the date column carries their file count instead.
        if (type == QLatin1Char('*'))
            return line.Count == 0 ? Tr("No files")
                : line.Count == 1  ? Tr("1 file")
                                   : Tr("%1 files").arg(line.Count);
        // The same "#" mark has opposite meanings: in an exclude list it stands for an item the
        // filter lets through.
        if (type == QLatin1Char('#'))
            return FExclude ? Tr("not excluded") : Tr("excluded");
        return fields.value(1);
    case 2:
        return type == QLatin1Char('*') || type == QLatin1Char('#') ? QString() : fields.value(2);
    }
    return {};
}

QVariant TPreviewModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    switch (Section) {
    case 0:
        return Tr("Name");
    case 1:
        return FShowCrTm ? Tr("Created") : Tr("Modified");
    case 2:
        return Tr("Size");
    }
    return {};
}

// ---- The dialog ----

TShowFilePreview::TShowFilePreview(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(Tr("Backup selection preview"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    lblBase = new QLabel(this);
    layout->addWidget(lblBase);
    lvwFiles = new QTableView(this);
    Model = new TPreviewModel(lvwFiles);
    lvwFiles->setModel(Model);
    // Watches the viewport rather than the table, as the viewport's width is what the columns must
    // share.
    lvwFiles->viewport()->installEventFilter(this);
    lvwFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwFiles->setShowGrid(false);
    lvwFiles->verticalHeader()->hide();
    lvwFiles->verticalHeader()->setDefaultSectionSize(lvwFiles->fontMetrics().height() + 4);
    lvwFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lvwFiles, 1);
    // The hint shares its row with the folder choice, and the search has a row of its own, so
    // that the dialog fits an 800 x 600 screen.
    auto* middle = new QHBoxLayout;
    lblHinweis1 = new QLabel(this);
    middle->addWidget(lblHinweis1);
    middle->addStretch();
    layout->addLayout(middle);
    auto* bottom = new QHBoxLayout;
    rgDirs = new QWidget(this);
    auto* dirs = new QHBoxLayout(rgDirs);
    dirs->setContentsMargins(0, 0, 0, 0);
    dirs->addWidget(new QLabel(Tr("Show directories"), rgDirs));
    rbAll = new QRadioButton(Tr("All"), rgDirs);
    rbSelected = new QRadioButton(Tr("Only selected"), rgDirs);
    rbNotEmpty = new QRadioButton(Tr("Only not empty"), rgDirs);
    // Set before the signals are connected, so no rows are asked for while the dialog is still
    // being built.
    rbSelected->setChecked(true);
    dirs->addWidget(rbAll);
    dirs->addWidget(rbSelected);
    dirs->addWidget(rbNotEmpty);
    middle->addWidget(rgDirs);
    edSearch = new QLineEdit(this);
    edSearch->setToolTip(Tr("Search for matching file or directory"));
    // Room for a mask of some length, whatever the stretch beside it takes.
    edSearch->setMinimumWidth(edSearch->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
    btSearch = new QPushButton(Tr("Find"), this);
    btSearch->setToolTip(Tr("Search for matching file or directory"));
    btSearchNext = new QPushButton(Tr("Find next"), this);
    btSearchNext->setToolTip(Tr("Search for next matching file or directory"));
    OKBtn = new QPushButton(Tr("OK"), this);
    OKBtn->setDefault(true);
    bottom->addWidget(edSearch);
    bottom->addWidget(btSearch);
    bottom->addWidget(btSearchNext);
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    layout->addLayout(bottom);
    // Tests find the controls by these names.
    const std::pair<QObject*, const char*> Names[] {
        {lvwFiles, "lvwFiles"},
        {Model, "Model"},
        {lblBase, "lblBase"},
        {lblHinweis1, "lblHinweis1"},
        {rgDirs, "rgDirs"},
        {rbAll, "rbAll"},
        {rbSelected, "rbSelected"},
        {rbNotEmpty, "rbNotEmpty"},
        {edSearch, "edSearch"},
        {btSearch, "btSearch"},
        {btSearchNext, "btSearchNext"},
        {OKBtn, "OKBtn"},
    };
    for (const auto& [Control, Name] : Names)
        Control->setObjectName(QLatin1String(Name));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(btSearch, &QPushButton::clicked, this, [this] { btSearchClick(); });
    connect(btSearchNext, &QPushButton::clicked, this, [this] { btSearchNextClick(); });
    for (QRadioButton* button : {rbAll, rbSelected, rbNotEmpty})
        connect(button, &QRadioButton::toggled, this, [this](bool On) {
            // A switch toggles two buttons, and only the one going on may refill the list. While
            // the choice is not visible, Prepare fills the rows itself.
            if (On && rgDirs->isVisible())
                ShowRows();
        });
}

void TShowFilePreview::Prepare(const QString& Title, const QString& Base, const QString& Hint,
    int Options, const TPreviewList& Lines)
{
    setWindowTitle(Title);
    FileList = &Lines;
    lblBase->setText(AbbreviatePath(Base, 45));
    lblHinweis1->setText(Hint);
    Model->SetLines(&Lines, Options & poExclude, Options & poShowCrTm);
    // Without the blockers, checking a button in a visible dialog would call ShowRows here and
    // once more below.
    const QSignalBlocker a(rbAll), b(rbSelected), c(rbNotEmpty);
    if (Options & poNoDirSel) {
        rgDirs->hide();
        // The hidden button still decides the rows through ShowRows, so poNotEmpty makes no
        // difference in this case.
        rbNotEmpty->setChecked(true);
    } else {
        rgDirs->show();
        ((Options & poNotEmpty) ? rbNotEmpty : rbSelected)->setChecked(true);
    }
    // A position in the former rows means nothing in the new ones.
    FindIndex = 0;
    ShowRows();
    lvwFiles->scrollToTop();
}

void TShowFilePreview::ShowRows()
{
    Model->SetDirMode(rbAll->isChecked() ? 0 : rbSelected->isChecked() ? 1 : 2);
}

void TShowFilePreview::Execute(const QString& Title, const QString& Base, const QString& Hint,
    int Options, const TPreviewList& Lines)
{
    Prepare(Title, Base, Hint, Options, Lines);
    exec();
}

void TShowFilePreview::btSearchClick()
{
    FindIndex = 0;
    btSearchNextClick();
}

void TShowFilePreview::btSearchNextClick()
{
    if (!FileList)
        return;
    // Starts at FindIndex, the row after the last match. A miss leaves it unchanged, so pressing
    // again gives the same message: the search does not wrap around.
    const int row = FindPreviewRow(*FileList, Model->Rows(), edSearch->text(), FindIndex);
    if (row < 0) {
        InfoDialogAt(TopRightPoint(btSearchNext), Tr("No more matches found!"));
        return;
    }
    const QModelIndex index = Model->index(row, 0);
    lvwFiles->setCurrentIndex(index);
    lvwFiles->scrollTo(index, QAbstractItemView::EnsureVisible);
    // A match in row 4 stores 5, so the next search cannot find the same row again.
    FindIndex = row + 1;
}

bool TShowFilePreview::eventFilter(QObject* Watched, QEvent* Event)
{
    // The event is passed on afterwards, so the viewport still handles its own resize.
    if (Watched == lvwFiles->viewport() && Event->type() == QEvent::Resize)
        AdjustColumns();
    return QDialog::eventFilter(Watched, Event);
}

void TShowFilePreview::AdjustColumns()
{
    // The designed widths, or what a date and a size of the longest kind take in this font:
    // a cut date reads as another one.
    const QFontMetrics metrics = lvwFiles->fontMetrics();
    const int padding = metrics.horizontalAdvance(QLatin1Char('x')) * 2;
    // A time with two-digit hours and a size just below a unit's change: digits are alike wide.
    constexpr TDateTime SampleTime = 45292.5;
    // The sample goes through the same formatting as real lines, so it follows the format
    // settings. Its size is 1048552 bytes, 24 short of 1024 * 1024. The empty name leaves an empty
    // first field, which puts the date at 1 and the size at 2.
    const QStringList widest =
        PreviewFileLine(QString(), SampleTime, 1023 * 1024 + 1000).mid(1).split(QLatin1Char('|'));
    // The designed width is for 96 dpi: 120 becomes 180 at 144 dpi.
    const int date =
        std::max(120 * logicalDpiX() / 96, metrics.horizontalAdvance(widest[1]) + padding);
    const int size =
        std::max(70 * logicalDpiX() / 96, metrics.horizontalAdvance(widest[2]) + padding);
    lvwFiles->setColumnWidth(1, date);
    lvwFiles->setColumnWidth(2, size);
    // The name takes what is left: a viewport of 640 with columns of 120 and 70 gives 445. In a
    // very narrow list it keeps 50, and the columns together may then exceed the viewport.
    lvwFiles->setColumnWidth(0, std::max(50, lvwFiles->viewport()->width() - date - size - 5));
}

void ShowFilePreview(const QString& Title, const QString& Base, const QString& Hint, int Options,
    const TPreviewList& Lines)
{
    // The dialog lives on the stack and Execute blocks, so Lines is needed only until this call
    // returns.
    TShowFilePreview dialog(QApplication::activeWindow());
    dialog.Execute(Title, Base, Hint, Options, Lines);
}
