/*
 * Edits several lines of text in a modal, resizable dialog. Text comes in either as comma text or
 * with line breaks, is split into lines for the memo, and is joined again in the same form after
 * OK. Execute runs the whole sequence of Prepare, exec and Text on an existing dialog;
 * ShowMemoDialog does so with a temporary one. Prepare also widens the window to suit the longest
 * line, within limits set by the monitor.
 */
#include "dialogs/MemoDlg.h"

#include "common/StringUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int DesignedWidth = 320;
constexpr int DesignedHeight = 260;

}  // namespace

int MemoClientWidth(int Designed, int Current, int WidestLine, int WorkAreaWidth, int Chrome)
{
    // Ten per cent is added to the text only, not to Chrome. A widest line of 400 with Chrome 40
    // wants 480; from a current width of 320 it gets that on a 1920 wide work area, but only 400
    // on an 800 wide one.
    const int wanted = int(std::lround(WidestLine * 110.0 / 100.0)) + Chrome;
    int width = Current;
    if (width < wanted)
        width = std::min(wanted, WorkAreaWidth / 2);
    // Applied last, so the designed width wins over the half-screen limit: a work area of 600
    // still gives 320, not 300.
    return std::max(width, Designed);
}

QStringList MemoLines(const QString& Text)
{
    if (Text.isEmpty())
        return {};
    QString text = Text;
    // The pair must be replaced first; otherwise its CR would turn into a second line break and
    // add an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final break ends the last line instead of starting another. Only one is dropped: "a\n\n"
    // gives "a" and an empty line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString MemoText(const QStringList& Lines)
{
    QString text;
    // The last line gets a break too, so a text "a" confirmed unchanged comes back as "a\r\n".
    // MemoLines drops that break again.
    for (const QString& line : Lines)
        text += line + QLatin1String("\r\n");
    return text;
}

TMemoDialog::TMemoDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FDescriptor(new QLabel(this)), FMemo(new QPlainTextEdit(this)),
      FOk(new QPushButton(TrD(Domain, "OK"), this)),
      FCancel(new QPushButton(TrD(Domain, "Cancel"), this)), FDesignedWidth(DesignedWidth)
{
    setWindowTitle(TrD(Domain, "Dialog"));
    setSizeGripEnabled(true);
    NameControls(
        {{FDescriptor, "Descriptor"}, {FMemo, "Memo"}, {FOk, "OKBtn"}, {FCancel, "CancelBtn"}});
    FDescriptor->setTextFormat(Qt::PlainText);
    FDescriptor->setBuddy(FMemo);
    // Always present, so its width can be counted as a fixed part of chrome in Prepare.
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the memo for the buttons, so it does not type a tab character.
    FMemo->setTabChangesFocus(true);
    FOk->setDefault(true);
    // Without autoDefault, a button does not become the default by getting the focus, so OK keeps
    // that role.
    FOk->setAutoDefault(false);
    FCancel->setAutoDefault(false);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(FOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(FCancel, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FDescriptor);
    layout->addWidget(FMemo, 1);
    layout->addWidget(buttons);
    resize(DesignedWidth, DesignedHeight);
}

void TMemoDialog::Prepare(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, const QString& AText, bool UseCommaText)
{
    // Set even when Titel is empty, which then replaces the constructor's caption.
    setWindowTitle(Titel);
    FDescriptor->setText(Desc);
    const QStringList lines = UseCommaText ? SplitCommaText(AText) : MemoLines(AText);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setPlainText(lines.join(QLatin1Char('\n')));
    const int widest = MaxStringsWidth(lines, FMemo->font());
    FMemo->setToolTip(Desc);
    FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextCursor cursor = FMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    FMemo->setTextCursor(cursor);

    // Widened on the monitor the dialog opens on, then placed again to stay inside it.
    PlaceForm(this, APos);
    const QRect area = WorkAreaAt(frameGeometry().topLeft());
    const QMargins margins = layout()->contentsMargins();
    // Everything in the client width that is not text: layout margins, the frame and document
    // margin on both sides, and the scroll bar. The fractional document margin is rounded up so
    // that the text is not left short.
    const int chrome = margins.left() + margins.right() + 2 * FMemo->frameWidth()
        + FMemo->verticalScrollBar()->sizeHint().width()
        + int(std::ceil(2 * FMemo->document()->documentMargin()));
    resize(MemoClientWidth(FDesignedWidth, width(), widest, area.width(), chrome), height());
    PlaceForm(this, APos);
    FMemo->setFocus();
}

QString TMemoDialog::Text(bool UseCommaText) const
{
    const QStringList lines = MemoLines(FMemo->toPlainText());
    return UseCommaText ? JoinCommaText(lines) : MemoText(lines);
}

void TMemoDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

bool TMemoDialog::Execute(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, QString& AText, bool UseCommaText)
{
    Prepare(APos, Titel, Desc, AText, UseCommaText);
    // The dialog may be deleted while exec runs. After that no member may be touched, so the guard
    // is tested before Text is called, and AText stays as it was.
    QPointer<TMemoDialog> guard(this);
    const bool ok = exec() == QDialog::Accepted && guard;
    if (ok)
        AText = Text(UseCommaText);
    return ok;
}

bool ShowMemoDialog(
    const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc, QString& AText)
{
    QPointer<TMemoDialog> dialog = new TMemoDialog(QApplication::activeWindow());
    const bool ok = dialog->Execute(APos, Titel, Desc, AText, false);
    // The pointer is null if the dialog was already destroyed during Execute, and deleting null
    // does nothing.
    delete dialog.data();
    return ok;
}
