/*
 * Lets the user pick one of 256 character codes from a modal grid. ShowCharTable creates the
 * dialog, has Prepare set the font, start cell and position, runs it, and reads SelectedCode
 * before deleting it. The grid's current cell holds the choice: mouse, keyboard and typed value
 * all move it, and the arithmetic that placed the characters turns it back into a code.
 */
#include "dialogs/CharTableDlg.h"

#include "common/WinUtils.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int CellSize = 22;

QString HexByte(int Value)
{
    return QStringLiteral("%1").arg(Value, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

TCharCell CellOfCharCode(int Code)
{
    // The row is the high hex digit and the column the low one: 65 (hex 41) gives row 4, column 1.
    return {Code / 16, Code % 16};
}

int CharCodeOfCell(const TCharCell& Cell)
{
    return Cell.Row * 16 + Cell.Column;
}

std::optional<int> ParseCharTableValue(const QString& Text)
{
    const QString digits = Text.trimmed();
    if (digits.isEmpty() || digits.size() > 2)
        return std::nullopt;
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    // A sign fits in two characters, so "-1" parses as -1 and is turned away here by the range
    // test.
    if (!ok || value < 0 || value > 255)
        return std::nullopt;
    return value;
}

QString CharCellText(int Code)
{
    // Code 160 and above are shown again, so the gap is 127 to 159.
    if (Code < 32 || (Code >= 127 && Code < 160))
        return {};
    return QChar(Code);
}

TCharTableDialog::TCharTableDialog(QWidget* Parent)
    : QDialog(Parent), FGrid(new QTableWidget(16, 16, this)), FValue(new QLineEdit(this)),
      FOk(new QPushButton(TrD(Domain, "Select"), this)),
      FCancel(new QPushButton(TrD(Domain, "Cancel"), this))
{
    setWindowTitle(TrD(Domain, "Character table"));
    NameControls(
        {{FGrid, "CharGrid"}, {FValue, "ValueEdit"}, {FOk, "OkButton"}, {FCancel, "CancelButton"}});
    QStringList labels;
    for (int i = 0; i < 16; ++i)
        labels << HexByte(i);
    FGrid->setHorizontalHeaderLabels(labels);
    labels.clear();
    // Row labels run 00, 10 to F0, so row label plus column label is the code: 40 + 01 = 41.
    for (int i = 0; i < 16; ++i)
        labels << HexByte(i * 16);
    FGrid->setVerticalHeaderLabels(labels);
    for (QHeaderView* header : {FGrid->horizontalHeader(), FGrid->verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setMinimumSectionSize(CellSize);  // first: the default is held above it
        header->setDefaultSectionSize(CellSize);
        header->setDefaultAlignment(Qt::AlignCenter);
        header->setSectionsClickable(false);
    }
    FGrid->horizontalHeader()->setFixedHeight(CellSize);
    FGrid->verticalHeader()->setFixedWidth(CellSize + 6);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int code = 0; code < 256; ++code) {
        auto* item = new QTableWidgetItem(CharCellText(code));
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        const TCharCell cell = CellOfCharCode(code);
        FGrid->setItem(cell.Row, cell.Column, item);
    }
    // With the scroll bars off, the size must hold the headers, 16 cells each way and the frame on
    // both sides: 28 + 352 wide and 22 + 352 high, plus the frame. A change to the cell or header
    // sizes has to be reflected here, or cells are cut off.
    const int frame = 2 * FGrid->frameWidth();
    FGrid->setFixedSize(FGrid->verticalHeader()->width() + 16 * CellSize + frame,
        FGrid->horizontalHeader()->height() + 16 * CellSize + frame);

    FValue->setMaxLength(2);
    FValue->setFixedWidth(FValue->fontMetrics().horizontalAdvance(QStringLiteral("WWWW")));
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    // Runs at each keystroke: "4" goes to row 0, column 4, and "41" then to row 4, column 1. Text
    // that does not parse leaves the current cell, and so the result, as it was.
    connect(FValue, &QLineEdit::textChanged, this, [this](const QString& Text) {
        if (const auto code = ParseCharTableValue(Text)) {
            const TCharCell cell = CellOfCharCode(*code);
            FGrid->setCurrentCell(cell.Row, cell.Column);
        }
    });

    auto* label = new QLabel(TrD(Domain, "Hex value:"), this);
    label->setBuddy(FValue);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(label);
    bottom->addWidget(FValue);
    bottom->addStretch();
    bottom->addWidget(FOk);
    bottom->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(FGrid);
    layout->addLayout(bottom);
}

void TCharTableDialog::Prepare(const std::optional<QPoint>& APos, const QString& GridFontName)
{
    QFont font = FGrid->font();
    if (!GridFontName.isEmpty())
        font.setFamily(GridFontName);
    // The font is set on the items themselves, so the headers keep theirs.
    for (int code = 0; code < 256; ++code) {
        const TCharCell cell = CellOfCharCode(code);
        FGrid->item(cell.Row, cell.Column)->setFont(font);
    }
    FGrid->setCurrentCell(2, 0);  // the blank, first printable character
    FGrid->setFocus();
    // The size is settled before PlaceForm positions the dialog.
    layout()->activate();
    adjustSize();
    PlaceForm(this, APos);
}

int TCharTableDialog::SelectedCode() const
{
    // Without a current cell the row is -1, which must not reach the arithmetic.
    return FGrid->currentRow() < 0 ? 0
                                   : CharCodeOfCell({FGrid->currentRow(), FGrid->currentColumn()});
}

int ShowCharTable(const std::optional<QPoint>& APos, const QString& FontName)
{
    // The parent window may be destroyed while exec runs its event loop, taking the dialog with
    // it; the QPointer then becomes null.
    QPointer<TCharTableDialog> dialog = new TCharTableDialog(QApplication::activeWindow());
    dialog->Prepare(APos, FontName);
    // The pointer is tested after exec has returned, since it can change during the call.
    const bool chosen = dialog->exec() == QDialog::Accepted && dialog;
    const int code = chosen ? dialog->SelectedCode() : 0;
    delete dialog.data();
    return code;
}
