/*
 * Asks a question with a set of answer buttons, a cancel button and an optional check box, and
 * returns the answer as a number. Prepare rebuilds the buttons and lays the controls out by hand
 * from top to bottom. A click stores the button's index in FSelection and ends the dialog; Result
 * then joins it with the check box. The state of the box travels as a flag inside both the
 * starting selection and the result.
 */
#include "dialogs/SelectDlg.h"

#include "common/WinUtils.h"
#include "platform/Translation.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int TextLeft = 50;
constexpr int Margin = 10;
constexpr int ButtonGap = 5;

std::optional<QStyle::StandardPixmap> IconOf(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtInformation:
        return QStyle::SP_MessageBoxInformation;
    case mtConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    case mtCustom:
        break;
    }
    return std::nullopt;
}

}  // namespace

int SelectFocusIndex(int PreSelection, int ButtonCount)
{
    // The low 8 bits pick the button, so 258 means 2. With three answers, 3 is still valid and
    // stands for the cancel button placed after them; 4 gives -1.
    if (PreSelection > 0)
        PreSelection &= 0xFF;
    return PreSelection < 0 || PreSelection > ButtonCount ? -1 : PreSelection;
}

bool SelectOptionPreset(int PreSelection)
{
    // Negative numbers have their high bits set, so without the first test -1 could seem to carry
    // the flag.
    return PreSelection > 0 && (PreSelection & SelectOptionFlag) != 0;
}

int SelectResult(int Selection, bool OptionChecked)
{
    // Cancel stays -1 even when the box is ticked.
    if (Selection < 0)
        return -1;
    return OptionChecked ? Selection + SelectOptionFlag : Selection;
}

QList<QRect> SelectButtonRects(int Count, int Width, int Height, int ClientWidth, int Top)
{
    QList<QRect> rects;
    // Of the 20 pixels, 10 are the two gaps and 10 the right margin. A short row moves right: four
    // buttons of 105 by 26 in a width of 385 stand at 50, 160 and 270, and the fourth at 270, one
    // step of 30 lower.
    const int x0 = ClientWidth - 3 * Width - 20;
    const int rowStep = Height * 30 / 26;
    int y = Top;
    for (int first = 0; first < Count; first += 3) {
        const int inRow = std::min(3, Count - first);
        int x = x0 + (3 - inRow) * (Width + ButtonGap);
        for (int i = 0; i < inRow; ++i, x += Width + ButtonGap)
            rects.append(QRect(x, y, Width, Height));
        y += rowStep;
    }
    return rects;
}

TSelectDialog::TSelectDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint), FIcon(new QLabel(this)),
      FCaption(new QLabel(this)), FOption(new QCheckBox(this))
{
    setWindowTitle(TrD(Domain, "Dialog"));
    NameControls({{FIcon, "imgIcon"}, {FCaption, "lbCaption"}, {FOption, "cbOption"}});
    FCaption->setTextFormat(Qt::PlainText);
    FCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TSelectDialog::Prepare(const std::optional<QPoint>& APos, const QString& ATitle,
    const QString& ACaption, TMsgDlgType DlgType, TFontStyles ACaptionFormat,
    const QStringList& AButtons, const QString& AOption, int ButtonWidth, int PreSelection,
    const QString& DefaultButton)
{
    setWindowTitle(ATitle);
    // A second call starts afresh: the old buttons go and the selection is -1, which is also the
    // answer when the dialog is closed without a click.
    qDeleteAll(FButtons);
    FButtons.clear();
    FSelection = -1;

    QFont captionFont = font();
    captionFont.setBold(ACaptionFormat.Contains(fsBold));
    captionFont.setItalic(ACaptionFormat.Contains(fsItalic));
    captionFont.setUnderline(ACaptionFormat.Contains(fsUnderline));
    captionFont.setStrikeOut(ACaptionFormat.Contains(fsStrikeOut));
    FCaption->setFont(captionFont);
    FCaption->setText(ACaption);

    // Three default buttons give a width of 385 and 325 pixels for the text; a text 400 wide makes
    // the dialog 460 wide instead.
    const int bw = ButtonWidth > 0 ? ButtonWidth : 105;
    int w = 70 + 3 * bw;
    // Measured in the caption's own font, so bold text needs no allowance.
    const QSize text = TextExtentLines(ACaption, captionFont);
    int tw = text.width();
    if (tw < w - TextLeft - Margin)
        tw = w - TextLeft - Margin;
    else
        w = TextLeft + tw + Margin;
    const int lineHeight = QFontMetrics(captionFont).height();
    // At least the icon's 32 pixels and a margin, so that what follows a one-line text starts
    // below the icon.
    const int captionHeight = std::max(text.height() + Margin, 32 + Margin);
    FCaption->setGeometry(TextLeft, Margin, tw, captionHeight);
    int y = FCaption->geometry().bottom() + 1 + Margin;
    const int bh = std::max(lineHeight * 12 / 5, QPushButton().sizeHint().height());

    const bool screenReader = QAccessible::isActive();
    FCaption->setFocusPolicy(screenReader ? Qt::StrongFocus : Qt::NoFocus);

    FOption->setChecked(false);
    FOption->setVisible(!AOption.isEmpty());
    if (!AOption.isEmpty()) {
        FOption->setText(AOption);
        FOption->setChecked(SelectOptionPreset(PreSelection));
        const int optionHeight = FOption->sizeHint().height();
        FOption->setGeometry(TextLeft, y - 5, w - TextLeft - 10, optionHeight);
        y += optionHeight;
    }

    if (const auto icon = IconOf(DlgType)) {
        FIcon->setPixmap(style()->standardIcon(*icon, nullptr, this).pixmap(32, 32));
        FIcon->setGeometry(Margin, Margin, 32, 32);
        FIcon->show();
    } else {
        FIcon->hide();
    }

    const int n = int(AButtons.size());
    const QList<QRect> rects = SelectButtonRects(n + 1, bw, bh, w, y);
    // The extra pass makes the cancel button, so it is last in FButtons and stands at the bottom
    // right.
    for (int i = 0; i <= n; ++i) {
        const bool cancel = i == n;
        auto* button = new QPushButton(cancel
                ? (DefaultButton.isEmpty() ? TrD(Domain, "Cancel") : DefaultButton)
                : AButtons.at(i),
            this);
        button->setObjectName(
            cancel ? QStringLiteral("CancelBtn") : QStringLiteral("btAnswer%1").arg(i));
        button->setGeometry(rects.at(i));
        button->setAutoDefault(true);
        const int tag = cancel ? -1 : i;
        connect(button, &QPushButton::clicked, this, [this, tag] {
            FSelection = tag;
            if (tag < 0)
                reject();
            else
                accept();
        });
        // A child added to a dialog already on screen stays hidden until it is shown.
        button->show();
        FButtons.append(button);
    }
    // Tab order: the caption (read aloud first), then either the check box and the buttons,
    // or the buttons and the check box.
    QWidget* previous = FCaption;
    if (screenReader) {
        setTabOrder(previous, FOption);
        previous = FOption;
    }
    for (QPushButton* button : std::as_const(FButtons)) {
        setTabOrder(previous, button);
        previous = button;
    }
    if (!screenReader)
        setTabOrder(previous, FOption);

    // Must match the row step in SelectButtonRects, or the height no longer fits the buttons. The
    // row count is rounded up: three answers and cancel make 2 rows.
    const int rowStep = bh * 30 / 26;
    const int rows = (n + 1 + 2) / 3;
    setFixedSize(w, y + (rows - 1) * rowStep + bh * 30 / 26 + 5);

    if (!screenReader) {
        const int focus = SelectFocusIndex(PreSelection, n);
        // A starting selection that names no button puts the focus on cancel.
        FButtons.at(focus < 0 ? n : focus)->setFocus();
    }
    PlaceForm(this, APos);
}

int TSelectDialog::Result() const
{
    // isHidden tells whether Prepare hid the box; isVisible would be false once the dialog has
    // closed.
    return SelectResult(FSelection, !FOption->isHidden() && FOption->isChecked());
}

int SelectOption(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
    TFontStyles ACaptionFormat, const QStringList& AButtons, const QString& AOption,
    int ButtonWidth, int PreSelection, const QString& DefaultButton)
{
    QPointer<TSelectDialog> dialog = new TSelectDialog(QApplication::activeWindow());
    dialog->Prepare(std::nullopt, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption,
        ButtonWidth, PreSelection, DefaultButton);
    dialog->exec();
    // A dialog deleted with its parent while it runs counts as cancelled.
    const int result = dialog ? dialog->Result() : -1;
    delete dialog.data();
    return result;
}
