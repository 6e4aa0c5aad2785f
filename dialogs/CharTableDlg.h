#pragma once

// The character table: a 16 x 16 grid of the codes 0 to 255 (U+0000 to U+00FF), chosen with
// a double click or the Select button, with a field that jumps to a hexadecimal code. The
// controls are private; tests reach them by their object names.

#include <QDialog>
#include <QPoint>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;
class QTableWidget;

// Row and column of Code in the grid (0-based, 16 codes a row), and back.
struct TCharCell {
    int Row = 0;
    int Column = 0;
    friend bool operator==(const TCharCell&, const TCharCell&) = default;
};
TCharCell CellOfCharCode(int Code);
int CharCodeOfCell(const TCharCell& Cell);

// The code typed in the jump field: hexadecimal digits, 0 to FF. Anything else (no number,
// a value outside the grid) moves nothing.
std::optional<int> ParseCharTableValue(const QString& Text);

// What a cell shows: the character; nothing for the control codes (0 to 31, 127 to 159),
// which have no glyph.
QString CharCellText(int Code);

class TCharTableDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCharTableDialog(QWidget* Parent = nullptr);

    // Characters are drawn in GridFontName (the dialog's font when empty).
    void Prepare(const std::optional<QPoint>& APos, const QString& GridFontName);
    // The code of the current cell.
    int SelectedCode() const;

private:
    QTableWidget* FGrid;
    QLineEdit* FValue;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// The chosen character code; 0 when cancelled.
int ShowCharTable(const std::optional<QPoint>& APos, const QString& FontName);
