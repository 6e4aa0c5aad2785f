#pragma once

// A question whose answers are buttons the caller names, in rows of three, plus Cancel and an
// optional check box. The controls are private; tests reach them by their object names: the
// answers are btAnswer0, btAnswer1, ..., then CancelBtn.

#include "common/BuConsts.h"
#include "common/MessageService.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

// Bit of PreSelection and of the result that stands for the ticked check box.
constexpr int SelectOptionFlag = 0x100;

// The button that gets the focus: PreSelection's low byte (ButtonCount is Cancel's index);
// -1, for Cancel, when it is negative or above ButtonCount.
int SelectFocusIndex(int PreSelection, int ButtonCount);
// Whether the check box starts ticked: PreSelection > 0 with bit 8 set.
bool SelectOptionPreset(int PreSelection);
// The dialog's answer: -1 for Cancel or closing, else the button's index, + 256 when ticked.
int SelectResult(int Selection, bool OptionChecked);

// Where Count buttons of Width x Height go in a client of ClientWidth, from Top: rows of three
// 5 apart from x0 = ClientWidth - 3 x Width - 20; full rows start at x0, the last shorter row
// ends where a full row ends; each row is Height x 30 / 26 below the one before.
QList<QRect> SelectButtonRects(int Count, int Width, int Height, int ClientWidth, int Top);

class TSelectDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDialog(QWidget* Parent = nullptr);

    void Prepare(const std::optional<QPoint>& APos, const QString& ATitle, const QString& ACaption,
        TMsgDlgType DlgType, TFontStyles ACaptionFormat, const QStringList& AButtons,
        const QString& AOption, int ButtonWidth, int PreSelection, const QString& DefaultButton);
    // The answer as SelectResult gives it.
    int Result() const;

private:
    QLabel* FIcon;
    QLabel* FCaption;
    QCheckBox* FOption;
    QList<QPushButton*> FButtons;
    int FSelection = -1;
};

int SelectOption(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
    TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption = QString(),
    int ButtonWidth = 0, int PreSelection = 0, const QString& DefaultButton = QString());
