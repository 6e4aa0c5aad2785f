/*
 * Shows a message with an icon, an OK button and a button that folds a list of details in and out.
 * ShowDetailInfo runs it through Execute, which calls Prepare to fill, size and place the dialog
 * and then blocks in exec. FShowDetails is the shared state: btDetailsClick flips it and
 * ApplyHeight turns it into the list's visibility and a fixed height. The top part and the list
 * sit in no common layout, so resizeEvent places them by hand.
 */
#include "apps/unstow/DetailInfoDlg.h"

#include "common/WinUtils.h"
#include "platform/FileNames.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int DialogWidth = 420;

}  // namespace

TDetailInfoDialog::TDetailInfoDialog(QWidget* Parent)
    : QDialog(Parent), FTop(new QWidget(this)), FIcon(new QLabel(FTop)), FInfo(new QLabel(FTop)),
      FDetails(new QPushButton(TrD(Domain, "Details"), FTop)),
      FOk(new QPushButton(TrD(Domain, "OK"), FTop)), FList(new QListWidget(this))
{
    setWindowTitle(TrD(Domain, "Information"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    NameControls({{FTop, "paTop"}, {FIcon, "imIcon"}, {FInfo, "laInfo"}, {FDetails, "btDetails"},
        {FOk, "OKBtn"}, {FList, "lbDetails"}});
    FInfo->setTextFormat(Qt::PlainText);
    FInfo->setWordWrap(true);
    FList->setWordWrap(true);
    FList->setTextElideMode(Qt::ElideNone);
    FOk->setDefault(true);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FOk);
    buttons->addWidget(FDetails);
    buttons->addStretch();
    auto* top = new QHBoxLayout(FTop);
    top->addWidget(FIcon, 0, Qt::AlignTop);
    top->addWidget(FInfo, 1);
    top->addLayout(buttons);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FDetails, &QPushButton::clicked, this, &TDetailInfoDialog::btDetailsClick);
    resize(DialogWidth, TopHeight());
}

int TDetailInfoDialog::TopHeight() const
{
    // Asked afresh on each call, since the hint changes with the text, the icon and the style.
    return FTop->sizeHint().height();
}

void TDetailInfoDialog::Prepare(const std::optional<QPoint>& APos, const QString& Title,
    const QString& Info, TInfoIcon InfoIcon, const QStringList& Details)
{
    const QStyle::StandardPixmap icon =
        InfoIcon == iiError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
    FIcon->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
    // Must be reset before ApplyHeight reads it, so that a dialog prepared a second time starts
    // folded again.
    FShowDetails = false;
    // An empty Title leaves the present one, which is "Information" until a Prepare call replaces
    // it.
    if (!Title.isEmpty())
        setWindowTitle(Title);
    FInfo->setText(Info);
    FList->clear();
    for (const QString& line : Details)
        FList->addItem(platform::shownName(line));
    // A cause cut off at the dialog's edge tells nothing: the dialog takes the widest line,
    // and a line wider than the screen wraps.
    int widest = 0;
    for (const QString& line : Details)
        widest = std::max(widest, FList->fontMetrics().horizontalAdvance(line));
    // What a row needs beside its text: the frame on both sides, a vertical scroll bar, and some
    // spacing.
    const int chrome = 2 * FList->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
        + 4 * style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) + 16;
    const QScreen* at = APos ? QGuiApplication::screenAt(*APos) : nullptr;
    // screenAt gives null for a point outside every screen, so a stale position falls back to the
    // dialog's own screen.
    if (!at)
        at = screen() ? screen() : QGuiApplication::primaryScreen();
    const int available = at ? at->availableGeometry().width() - 40 : 1024;
    // The width comes first, then the height, and the placing last because it needs the final
    // size.
    resize(DetailDialogWidth(widest + chrome, available), height());
    ApplyHeight();
    PlaceForm(this, APos);
}

void TDetailInfoDialog::Execute(const std::optional<QPoint>& APos, const QString& Title,
    const QString& Info, TInfoIcon InfoIcon, const QStringList& Details)
{
    Prepare(APos, Title, Info, InfoIcon, Details);
    exec();
}

void TDetailInfoDialog::btDetailsClick()
{
    FShowDetails = !FShowDetails;
    ApplyHeight();
}

void TDetailInfoDialog::ApplyHeight()
{
    FDetails->setIcon(
        style()->standardIcon(FShowDetails ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
    FList->setVisible(FShowDetails);
    // Fixes the height only, so the width can still be dragged. A top part of 80 pixels gives 80
    // folded and 174 unfolded.
    setFixedHeight(TopHeight() + (FShowDetails ? DetailsHeight : 0));
}

void TDetailInfoDialog::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The style's measures are final only now.
    ApplyHeight();
}

void TDetailInfoDialog::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    const int top = TopHeight();
    FTop->setGeometry(0, 0, width(), top);
    FList->setGeometry(0, top, width(), std::max(0, height() - top));
}

int DetailDialogWidth(int Widest, int Available)
{
    // The minimum wins over the screen: with 1880 available, 700 stays 700 and 3000 becomes 1880,
    // but with 300 available the result is still 420.
    return std::max(DialogWidth, std::min(Widest, Available));
}

void ShowDetailInfo(const std::optional<QPoint>& APos, const QString& Title, const QString& Info,
    const QStringList& Details, TInfoIcon InfoIcon)
{
    TDetailInfoDialog dialog(QApplication::activeWindow());
    dialog.Execute(APos, Title, Info, InfoIcon, Details);
}
