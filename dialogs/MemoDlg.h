#pragma once

// A multi-line text in a dialog that widens itself to the text's widest line. The controls are
// private; tests reach them by their object names.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The client width for a text whose widest line is WidestLine pixels: w = WidestLine x 110 /
// 100, rounded, + Chrome (what the window needs beside the text: margins, frame, scroll bar);
// a client narrower than w becomes w, but at most half of WorkAreaWidth; it never becomes
// narrower than Designed.
int MemoClientWidth(int Designed, int Current, int WidestLine, int WorkAreaWidth, int Chrome = 0);

// The lines of a text as the memo shows them: CR LF, lone CR and LF all end a line; a line
// break at the very end starts no further line; the empty text has no lines.
QStringList MemoLines(const QString& Text);
// The lines as the dialog hands them back: each one followed by CR LF.
QString MemoText(const QStringList& Lines);

class TMemoDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMemoDialog(QWidget* Parent = nullptr);

    // Shows AText (UseCommaText: the items of a comma text, one per line). On OK (True) AText
    // receives the lines, each followed by CR LF (UseCommaText: the lines as a comma text);
    // otherwise AText is unchanged.
    bool Execute(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        QString& AText, bool UseCommaText);

    // Fills, sizes and places the dialog without running it.
    void Prepare(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        const QString& AText, bool UseCommaText);
    // The memo's lines as Execute hands them back.
    QString Text(bool UseCommaText) const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    QLabel* FDescriptor;
    QPlainTextEdit* FMemo;
    QPushButton* FOk;
    QPushButton* FCancel;
    int FDesignedWidth;
};

// Makes the dialog, runs Execute with plain text and frees it.
bool ShowMemoDialog(
    const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc, QString& AText);
