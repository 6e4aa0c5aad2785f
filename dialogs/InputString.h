#pragma once

// The one-line text dialog: a description, an edit field, OK and Cancel. The controls are
// private; tests reach them by their object names.

#include <QDialog>
#include <QPoint>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The client width of a one-line input dialog: its designed width, or the text's width plus
// 20 when that is wider.
int InputDialogWidth(int DesignedWidth, int TextWidth);

class TInputStringDialog : public QDialog {
    Q_OBJECT
public:
    explicit TInputStringDialog(QWidget* Parent = nullptr);

    // Titel replaces the caption unless empty; Desc is the description and the field's hint.
    void Prepare(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        const QString& AText);
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    QLabel* FDescriptor;
    QLineEdit* FEdit;
    QPushButton* FOk;
    QPushButton* FCancel;
    int FDefWidth;
};

// True and AText changed when the user confirms with OK or Return.
bool EditString(
    const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc, QString& AText);
