#pragma once

// How file times are compared: the tolerance in seconds and whether a difference of exactly
// one hour (winter/summer time) is ignored. The full form also offers the compare modes of a
// backup; Unstow shows the short form. The controls are private; tests reach them by their
// object names.

#include "apps/unstow/TimeTolerance.h"

#include <QDialog>
#include <QPoint>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TNumUpDown;
class TRangeEdit;

// Compare modes: 0 newer, 1 differing times, 2 differing times or sizes, 3 differing sizes.
enum TCompareMode { cmNewer, cmExact, cmTimeSize, cmSizeOnly };

class TTimeCompareDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTimeCompareDialog(QWidget* Parent = nullptr);

    // No position (or a negative coordinate) centres the dialog; with BottomPos its bottom
    // edge is at Pos. Not OK: false and nothing changed.
    bool Execute(const std::optional<QPoint>& Pos, bool BottomPos, bool IsBackup, bool NoSzComp,
        int& AMode, int& ADiff, bool& ADlSt);
    bool Execute(const std::optional<QPoint>& Pos, int& ADiff, bool& ADlSt);
    // Sets up the controls without running the dialog; AMode becomes 0 unless IsBackup.
    void Prepare(const std::optional<QPoint>& Pos, bool BottomPos, bool IsBackup, bool NoSzComp,
        int& AMode, int ADiff, bool ADlSt);

    // The checked mode (0 when none of the others is).
    int CheckedMode() const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    QGroupBox* FMode;
    QRadioButton* FNewer;
    QRadioButton* FExact;
    QRadioButton* FSizeOnly;
    QRadioButton* FTimeSize;
    QGroupBox* FTime;
    QCheckBox* FDstIgnore;
    QLabel* FDiffLabel;
    TRangeEdit* FTimeDiff;
    TNumUpDown* FUpDown;
    QPushButton* FOk;
    QPushButton* FCancel;
};
