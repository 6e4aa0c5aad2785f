/*
 * Shows the progress of a long task in one shared, modeless window and shortens long paths to fit
 * its lines. ShowStatus opens the window, or refreshes it when it is already up; SetStatus,
 * SetInfo and SetProgress then update it. Cancel, Escape and a close request all end in the same
 * click handler, which only sets Stopped: the window stays up, and the running task has to read
 * the flag itself.
 */
#include "dialogs/StatWind.h"

#include "common/WinUtils.h"
#include "platform/Translation.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Ellipsis = QStringLiteral("...");
constexpr int ContentWidth = 360;  // the lines are shortened to this, the width of the bar

bool IsSeparator(QChar C)
{
    return C == QLatin1Char('/') || C == QLatin1Char('\\');
}

// "/a/b/name" -> "/.../b/name"; "/.../b/name" -> "/.../name"; "/.../name" -> ".../name".
// Answers false when there is no folder left to take.
bool CutFirstFolder(QString& Dir)
{
    if (Dir.isEmpty())
        return false;
    const QString rootedDots = QStringLiteral("/...");
    const bool rooted = IsSeparator(Dir.front());
    QString rest = rooted ? Dir.mid(1) : Dir;
    // Skips the dots an earlier cut left, so that the next real folder goes; otherwise the dots
    // would be replaced by themselves and nothing would get shorter.
    if (rest.startsWith(Ellipsis) && rest.size() > 3 && IsSeparator(rest.at(3)))
        rest = rest.mid(4);
    if (rest.isEmpty()) {  // only "/.../" or "/" left: drop the root
        if (!rooted)
            return false;
        Dir = Ellipsis + QLatin1Char('/');
        return true;
    }
    int next = 0;
    while (next < rest.size() && !IsSeparator(rest.at(next)))
        ++next;
    // With "/.../b/" rest is "b/" and nothing follows the separator, so Dir becomes "/.../".
    rest = next + 1 < rest.size() ? rest.mid(next + 1) : QString();
    Dir = (rooted ? rootedDots : Ellipsis) + QLatin1Char('/') + rest;
    return true;
}

// Becomes null by itself when the window is deleted, so StatusWindow never returns a dead one.
QPointer<TStatusWindow> TheStatusWindow;

}  // namespace

QString MinimizeName(
    const QString& Text, int MaxWidth, const std::function<int(const QString&)>& TextWidth)
{
    if (TextWidth(Text) <= MaxWidth)
        return Text;
    int split = int(Text.size()) - 1;
    // Without a separator split ends at -1: dir is empty and the whole text counts as the name.
    while (split >= 0 && !IsSeparator(Text.at(split)))
        --split;
    QString dir = Text.left(split + 1);
    const QString name = Text.mid(split + 1);
    QString result = Text;
    while (TextWidth(result) > MaxWidth && !dir.isEmpty()) {
        const QString before = dir;
        // A dir that can't be cut, or comes back unchanged, is dropped whole, which guarantees
        // that the loop ends.
        if (!CutFirstFolder(dir) || dir == before)
            dir.clear();
        result = dir + name;
    }
    if (TextWidth(result) <= MaxWidth)
        return result;
    // Even the name alone is too wide: keep its beginning.
    QString head = name;
    // When nothing fits, head runs empty and the bare dots are returned, even if they are wider
    // than MaxWidth.
    while (!head.isEmpty() && TextWidth(head + Ellipsis) > MaxWidth)
        head.chop(1);
    return head + Ellipsis;
}

TStatusWindow::TStatusWindow(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FStatusLabel(new QLabel(this)), FProgLabel(new QLabel(this)), FBar(new TNewProgressBar(this)),
      FCancel(new QPushButton(TrD(QStringLiteral("dialogs"), "Cancel"), this))
{
    setWindowTitle(TrD(QStringLiteral("dialogs"), "Status"));
    NameControls({{FStatusLabel, "StatusLabel"}, {FProgLabel, "ProgLabel"}, {FBar, "Bar"},
        {FCancel, "CancelButton"}});
    setModal(false);
    for (QLabel* label : {FStatusLabel, FProgLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(ContentWidth);
    }
    FBar->setFixedSize(ContentWidth, 14);
    FBar->SetBackColor(palette().color(QPalette::Base));
    FBar->SetBarWidth(50);
    FBar->SetBorder(0);
    FBar->SetInterval(10);
    FBar->SetTransparent(false);
    // Keeps Enter from pressing Cancel, as a dialog does with its auto-default buttons.
    FCancel->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    // The window follows its layout's size, so it shrinks when the bar or the button is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->addWidget(FStatusLabel);
    layout->addWidget(FProgLabel);
    layout->addSpacing(4);
    layout->addWidget(FBar);
    layout->addSpacing(6);
    layout->addWidget(FCancel, 0, Qt::AlignHCenter);

    connect(FCancel, &QPushButton::clicked, this, [this] { Stopped = true; });
}

void TStatusWindow::ShowStatus(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Stat, bool AllowBreak, int AInterval)
{
    // Every call clears the flag, also on a visible window, so a cancel must be read before the
    // next call.
    Stopped = false;
    FCancel->setVisible(AllowBreak);
    if (!isVisible() || !Titel.isEmpty())
        setWindowTitle(Titel);
    FProgLabel->clear();
    FStatusLabel->setText(Stat);
    // Position and bar style are set only while the window is hidden; later calls ignore APos and
    // AInterval. From 1 up AInterval is the interval of a continuous bar, below 0 gives a normal
    // bar, and 0 hides it.
    if (!isVisible()) {
        if (AInterval >= 1) {
            FBar->SetStyle(npsContinuous);
            FBar->SetInterval(AInterval);
            FBar->Reset();
            FBar->show();
        } else if (AInterval < 0) {
            FBar->SetStyle(npsNormal);
            FBar->Reset();
            FBar->show();
        } else {
            FBar->SetStyle(npsNormal);
            FBar->Reset();
            FBar->hide();
        }
        // Settles the size first, since PlaceForm positions the window.
        layout()->activate();
        PlaceForm(this, APos);
        show();
    } else {
        layout()->activate();
        // Paints at once, without waiting for the task to return to the event loop.
        repaint();
    }
}

void TStatusWindow::SetStatus(const QString& Value)
{
    const QFontMetrics metrics(FStatusLabel->font());
    FStatusLabel->setText(MinimizeName(
        Value, FBar->width(), [&](const QString& s) { return metrics.horizontalAdvance(s); }));
}

void TStatusWindow::SetInfo(const QString& Value)
{
    const QFontMetrics metrics(FProgLabel->font());
    FProgLabel->setText(MinimizeName(
        Value, FBar->width(), [&](const QString& s) { return metrics.horizontalAdvance(s); }));
}

void TStatusWindow::SetProgress(qint64 Value)
{
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // is undefined. In a range of 0 to 100, 150 becomes 100.
    FBar->SetPosition(std::clamp(Value, FBar->Min(), std::max(FBar->Min(), FBar->Max())));
}

void TStatusWindow::reject()
{
    // Escape is the Cancel button's key; it never hides the window under a running task.
    if (FCancel->isVisible())
        FCancel->click();
}

void TStatusWindow::closeEvent(QCloseEvent* Event)
{
    // An accepted close event would hide the window.
    Event->ignore();
    reject();
}

TStatusWindow& StatusWindow()
{
    if (!TheStatusWindow)
        TheStatusWindow = new TStatusWindow;
    return *TheStatusWindow;
}

void FreeStatusWindow()
{
    // Deleting null does nothing, so this may be called without a window or twice; references from
    // StatusWindow are invalid afterwards.
    delete TheStatusWindow.data();
}
