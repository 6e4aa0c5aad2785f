/*
 * Offers placeholder texts as radio buttons on stacked pages and returns the one chosen. The free
 * functions build the items of a page and turn a page, an item index and a cycle number into text;
 * the form makes its buttons from the same lists, so an item's index is also its button id and
 * grid row. InsertPlaceholder creates the form, Execute prepares and runs it, and Result reads the
 * checked item of the page on show. Some items are links, which switch the page and yield no text.
 */
#include "dialogs/PhDlg.h"

#include "common/BuConsts.h"
#include "common/PlaceHolders.h"
#include "common/WinUtils.h"
#include "dialogs/NumberEd.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int DesignedClientWidth = 248;
constexpr int BottomPanelHeight = 36;
// The alternating choices of the time page (days, weeks, months, versions).
constexpr int FirstCycleItem = 3;
// Indexed by item minus FirstCycleItem, so the order must follow the four alternating captions in
// PhPageItems: item 4, weeks, takes 53. Moving those captions means changing FirstCycleItem too.
constexpr int CycleMaxima[] = {366, 53, 12, 99};

// Pairs captions with table entries by position, so both must keep the same order. Table needs at
// least First + Captions.size() entries, as the index is not checked; a shorter caption list shows
// just part of the table.
template<std::size_t N>
QList<TPhItem> Items(const QList<QString>& Captions, const std::array<QLatin1String, N>& Table,
    std::size_t First = 0)
{
    QList<TPhItem> items;
    for (qsizetype i = 0; i < Captions.size(); ++i)
        items.append({Captions[i], QString(Table[First + std::size_t(i)]), std::nullopt, false});
    return items;
}

TPhItem Link(const QString& Caption, TPhPage Page, bool SelectsFirst)
{
    return {Caption, QString(), Page, SelectsFirst};
}

// Shared by the date page and the portable devices page, where the device name comes first and
// moves these items up by one index.
QList<TPhItem> DateItems()
{
    return Items(
        {Tr("Date (e.g. 2010-12-04)"), Tr("Year and week (e.g. 2009-53)"),
            Tr("Short day of the week (e.g. Mon,Tue)"), Tr("Long day of the week (e.g. Monday)"),
            Tr("Number of day of week (Monday = 1)"), Tr("Day of year (001 .. 365)"),
            Tr("Week of year (01 .. 53)"), Tr("Day of month (01 .. 31)"),
            Tr("Week of month (1 .. 6)"), Tr("Month of year (01 .. 12)"),
            Tr("Name of month (e.g. January)"), Tr("Year (e.g. 2010)")},
        DatePlaceholders);
}

// A Count of 8 leaves out the log file and the backup status, so the page for programs before the
// backup does not offer them. The link put in front makes the placeholders start at index 1.
QList<TPhItem> ExecItems(int Count)
{
    const QList<QString> captions = {Tr("Filename of task"), Tr("Destination path"),
        Tr("Name of zip archive"), Tr("System directory"), Tr("Backup task path"),
        Tr("Sorvane path"), Tr("User name"), Tr("Password"), Tr("Log file"), Tr("Backup status")};
    return QList<TPhItem> {Link(Tr("Date and time"), tsDateTime, false)}
    + Items(captions.first(Count), ExecPlaceholders);
}

// A Count of 7 drops the last three captions, the ones about the destination.
QList<TPhItem> LogItems(int Count)
{
    const QList<QString> captions = {Tr("Date (e.g. 2010-12-04)"), Tr("Time (000000 .. 235959)"),
        Tr("Year and week (e.g. 2009-53)"), Tr("Year and month (e.g. 2019-07)"),
        Tr("Year (e.g. 2010)"), Tr("User name"), Tr("Computer name"), Tr("Destination path"),
        Tr("Drive of destinatiom"), Tr("Volume name of destination")};
    return Items(captions.first(Count), LogNamePlaceholders);
}

}  // namespace

QList<TPhItem> PhPageItems(TPhPage Page)
{
    switch (Page) {
    case tsDateTime:
        // The date and time pages link to each other. The link stays checked on the page left
        // behind, so the way back selects item 0; otherwise that page would return with its link
        // checked and OK would give an empty text.
        return DateItems() + QList<TPhItem> {Link(Tr("Other"), tsTime, true)};
    case tsTime:
        return Items({Tr("Time (000000 .. 235959)"), Tr("Hour (00 .. 23)"), Tr("Minute (00 .. 59)"),
                         Tr("Alternating days:"), Tr("Alternating weeks:"),
                         Tr("Alternating months:"), Tr("Alternating versions:"), Tr("User name"),
                         Tr("Computer name"), Tr("Volume name of source"), Tr("Backup mode")},
                   TimePlaceholders)
            + QList<TPhItem> {Link(Tr("Other"), tsDateTime, true)};
    case tsPath:
        return Items({Tr("My Documents"), Tr("Application data"), Tr("User profile"), Tr("Desktop"),
                         Tr("Favorites"), Tr("Program files"), Tr("Sorvane path"), Tr("User name"),
                         Tr("Computer name")},
                   FolderPlaceholders)
            + QList<TPhItem> {Link(Tr("Other environment variables"), tsSystem, false)};
    case tsSystem:
        return Items({Tr("User application data"), Tr("User local application data"),
                         Tr("All users profile"), Tr("Public files"), Tr("Program files"),
                         Tr("Common program files"), Tr("Program files (x86)"),
                         Tr("Common program files (x86)"), Tr("Program data")},
            SystemFolderPlaceholders);
    case tsMail:
        return Items(
            {Tr("Task name"), Tr("User name"), Tr("Computer name"), Tr("Start time of action"),
                Tr("End time of action"), Tr("Duration of action"), Tr("Status of action")},
            MailPlaceholders);
    case tsPreExec:
        return ExecItems(8);
    case tsPostExec:
        return ExecItems(10);
    case tsBuLog:
        return LogItems(10);
    case tsOtherLog:
        return LogItems(7);
    case tsPortable:
        return Items({Tr("Device name")}, DevicePlaceholders) + DateItems();
    }
    return {};
}

QString PhPageCaption(TPhPage Page)
{
    switch (Page) {
    case tsDateTime:
        return Tr("Date and time");
    case tsPath:
        return Tr("File path:");
    case tsMail:
        return Tr("Mail subject");
    case tsSystem:
        return Tr("System");
    case tsPostExec:
        return Tr("External programs after backup");
    case tsPreExec:
        return Tr("External programs before backup");
    case tsTime:
        return Tr("Time");
    case tsBuLog:
        return Tr("Log file");
    case tsOtherLog:
        return Tr("Other logs");
    case tsPortable:
        return Tr("Portable devices");
    }
    return QString();
}

// Item 0 of these two pages is the link to the date page, so the choice checked at the start is
// the first real placeholder.
int PhFirstItem(TPhPage Page)
{
    return Page == tsPostExec || Page == tsPreExec ? 1 : 0;
}

TPhPage PhPageOfType(TPhType Type)
{
    switch (Type) {
    case ptPath:
        return tsPath;
    case ptMail:
        return tsMail;
    case ptPreEx:
        return tsPreExec;
    case ptPostEx:
        return tsPostExec;
    case ptBuLog:
        return tsBuLog;
    case ptOtherLog:
        return tsOtherLog;
    case ptPortable:
        return tsPortable;
    // ptTime opens the date page; no type leads straight to the time or system page, which are
    // reached through links.
    case ptTime:
        break;
    }
    return tsDateTime;
}

// 0 means that the item takes no cycle number. An Item of -1, which checkedId gives when nothing
// is checked, ends there too, since k is then -4.
int PhCycleMaximum(TPhPage Page, int Item)
{
    const int k = Item - FirstCycleItem;
    if (Page != tsTime || k < 0 || k >= int(std::size(CycleMaxima)))
        return 0;
    return CycleMaxima[k];
}

QString PhResult(TPhPage Page, int Item, qint64 Cycle)
{
    const QList<TPhItem> items = PhPageItems(Page);
    if (Item < 0 || Item >= items.size() || items[Item].Link)
        return QString();
    QString result = items[Item].Placeholder;
    if (Page == tsTime && result.contains(QLatin1Char('#'))) {
        // std::clamp requires an upper bound not below the lower one, which the max ensures even
        // for an item whose maximum is 0. With a maximum of 53, a Cycle of 60 is written as 53.
        const int maximum = std::max(PhCycleMaximum(Page, Item), PhCycleMinimum);
        const qint64 cycle = std::clamp<qint64>(Cycle, PhCycleMinimum, maximum);
        result.replace(QLatin1Char('?'), QString::number(cycle));
    }
    return result;
}

int PickerClientHeight(int GroupHeight, int BottomHeight)
{
    // The group gets 5 percent of extra room: a group of 200 with a bottom of 36 gives 210 + 36 =
    // 246.
    return int(std::lround(GroupHeight * 105.0 / 100.0)) + BottomHeight;
}

// ---- The form ----

TPlaceHolderDialog::TPlaceHolderDialog(QWidget* Parent)
    : QDialog(Parent), FPages(new QStackedWidget(this)), FCycle(nullptr), FCycleUpDown(nullptr),
      FBottom(new QWidget(this)), FOk(new QPushButton(Tr("OK"), FBottom)),
      FCancel(new QPushButton(Tr("Cancel"), FBottom))
{
    setWindowTitle(Tr("Insert placeholder"));
    NameControls(
        {{FPages, "PageControl"}, {FBottom, "pnBottom"}, {FOk, "OKBtn"}, {FCancel, "CancelBtn"}});
    // The pages' groups are gbTime and so on, their choices rbTime0, rbTime1, ...
    const QLatin1String PageNames[PhPageCount] = {QLatin1String("DateTime"), QLatin1String("Path"),
        QLatin1String("Mail"), QLatin1String("System"), QLatin1String("PostExec"),
        QLatin1String("PreExec"), QLatin1String("Time"), QLatin1String("BuLog"),
        QLatin1String("OtherLog"), QLatin1String("Portable")};
    int width = DesignedClientWidth;
    // The loop index serves as TPhPage, as index into PageNames and the member arrays, and as
    // position in the stack, so PageNames and the order of the addWidget calls must follow the
    // enum. CurrentPage casts the stack position straight back to a page.
    for (int p = 0; p < PhPageCount; ++p) {
        const auto page = TPhPage(p);
        auto* sheet = new QWidget(FPages);
        sheet->setAccessibleName(PhPageCaption(page));
        auto* group = new QGroupBox(Tr("Placeholder for"), sheet);
        group->setObjectName(QStringLiteral("gb") + PageNames[p]);
        auto* buttons = new QButtonGroup(group);
        // A grid: on the time page the cycle number goes beside its choice.
        auto* column = new QGridLayout(group);
        column->setVerticalSpacing(2);
        FItems[p] = PhPageItems(page);
        for (int i = 0; i < FItems[p].size(); ++i) {
            auto* radio = new QRadioButton(FItems[p][i].Caption, group);
            radio->setObjectName(QStringLiteral("rb%1%2").arg(PageNames[p]).arg(i));
            buttons->addButton(radio, i);
            column->addWidget(radio, i, 0);
        }
        auto* sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(6, 2, 6, 0);
        sheetLayout->addWidget(group);
        sheetLayout->addStretch(1);
        FGroups[p] = group;
        FButtons[p] = buttons;
        FPages->addWidget(sheet);
        // idClicked comes from clicks and not from setChecked, so the initial check below does not
        // run ItemClick while FCycle is still null.
        connect(buttons, &QButtonGroup::idClicked, this,
            [this, page](int Index) { ItemClick(page, Index); });
        buttons->button(PhFirstItem(page))->setChecked(true);
    }

    QGroupBox* time = FGroups[tsTime];
    FCycle = new TRangeEdit(time);
    // The limits come before the value because SetValue clamps to them. UpdateCycle later replaces
    // the 99 with the maximum of the chosen item.
    FCycle->SetMinValue(PhCycleMinimum);
    FCycle->SetMaxValue(99);
    FCycle->SetValue(PhCycleDefault);
    FCycle->setFixedWidth(48);
    FCycle->setAccessibleName(Tr("Cycle"));
    // The number keeps its room when hidden, so that the page does not change height.
    QSizePolicy policy = FCycle->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    FCycle->setSizePolicy(policy);
    auto* grid = static_cast<QGridLayout*>(time->layout());
    grid->addWidget(FCycle, FirstCycleItem, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Room for the up/down buttons docked beside the number.
    grid->setColumnMinimumWidth(1, FCycle->width() + 16 + 4);
    grid->setColumnStretch(2, 1);
    FCycleUpDown = new TNumUpDown(time);
    NameControls({{FCycle, "reCycle"}, {FCycleUpDown, "udCycle"}});
    FCycle->hide();
    FCycleUpDown->hide();

    // Wide enough for every page, and on the time page for the cycle beside its choices.
    for (int p = 0; p < PhPageCount; ++p)
        width = std::max(width, FGroups[p]->sizeHint().width() + 12);
    // The 12 added to each group covers the sheet's side margins, 6 + 6. The pages share this
    // width, so switching between them changes the height alone.
    FWidth = width;

    auto* box = new QDialogButtonBox(FBottom);
    box->addButton(FOk, QDialogButtonBox::AcceptRole);
    box->addButton(FCancel, QDialogButtonBox::RejectRole);
    FOk->setDefault(true);
    auto* bottom = new QHBoxLayout(FBottom);
    bottom->setContentsMargins(6, 0, 6, 0);
    bottom->addWidget(box);
    // Fixed here because ShowPage reads FBottom->height() at the end of this constructor, before
    // the layout has run.
    FBottom->setFixedHeight(std::max(BottomPanelHeight, FOk->sizeHint().height() + 8));
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FPages);
    layout->addWidget(FBottom);
    ShowPage(tsDateTime);
}

TPhPage TPlaceHolderDialog::CurrentPage() const
{
    return TPhPage(FPages->currentIndex());
}

int TPlaceHolderDialog::SelectedItem(TPhPage Page) const
{
    return FButtons[Page]->checkedId();
}

// Fits the form to one page. A stacked widget asks for the room of its largest page, so its height
// is fixed to suit the page shown; the form's height comes from the same group height, so the two
// agree.
void TPlaceHolderDialog::ShowPage(TPhPage Page)
{
    FPages->setCurrentIndex(Page);
    QGroupBox* group = FGroups[Page];
    const int groupHeight = group->sizeHint().height();
    const int pagesHeight = PickerClientHeight(groupHeight, 0);
    FPages->setFixedHeight(pagesHeight);
    setFixedSize(FWidth, PickerClientHeight(groupHeight, FBottom->height()));
    // The choice on the time page may have changed while it was hidden, so the number is matched
    // to it here. A caller that changes the choice must do so before this call, as ItemClick does.
    if (Page == tsTime)
        UpdateCycle();
}

// Checks a button without the effects of a click: no link is followed and the cycle number is not
// updated. An index without a button changes nothing.
void TPlaceHolderDialog::SelectItem(TPhPage Page, int Index)
{
    if (QAbstractButton* button = FButtons[Page]->button(Index))
        button->setChecked(true);
}

void TPlaceHolderDialog::ItemClick(TPhPage Page, int Index)
{
    if (Index < 0 || Index >= FItems[Page].size())
        return;
    const TPhItem& item = FItems[Page][Index];
    if (item.Link) {
        if (item.LinkSelectsFirst)
            SelectItem(*item.Link, 0);
        ShowPage(*item.Link);
        // The clicked link is now on a hidden page, so the focus moves to the choice on the new
        // one.
        if (QAbstractButton* button = FButtons[*item.Link]->checkedButton())
            button->setFocus();
        return;
    }
    if (Page == tsTime)
        UpdateCycle();
}

void TPlaceHolderDialog::UpdateCycle()
{
    const int index = SelectedItem(tsTime);
    const int maximum = PhCycleMaximum(tsTime, index);
    if (maximum == 0) {
        FCycle->hide();
        FCycleUpDown->hide();
        return;
    }
    // The number as typed so far counts; the new maximum clamps it.
    FCycle->Value();
    FCycle->SetMaxValue(maximum);
    auto* grid = static_cast<QGridLayout*>(FGroups[tsTime]->layout());
    grid->removeWidget(FCycle);
    grid->addWidget(FCycle, index, 1, Qt::AlignLeft | Qt::AlignVCenter);
    FCycle->show();
    FCycle->raise();
    // Taking the edit away and giving it back docks the buttons anew, beside the number in its new
    // row.
    FCycleUpDown->SetAssociate(nullptr);
    FCycleUpDown->SetAssociate(FCycle);
    FCycleUpDown->show();
    FCycleUpDown->raise();
}

// Choices left on pages not on show are ignored. Value may return a typed number outside the
// limits, so PhResult clamps it again; it ignores the number for items without a "#".
QString TPlaceHolderDialog::Result() const
{
    const TPhPage page = CurrentPage();
    return PhResult(page, SelectedItem(page), page == tsTime ? FCycle->Value() : 0);
}

void TPlaceHolderDialog::Prepare(
    const std::optional<QPoint>& APos, TPhType pt, const QString& AAction)
{
    const TPhPage page = PhPageOfType(pt);
    if (pt == ptMail)
        FGroups[tsMail]->setTitle(Tr("Placeholder for") + QLatin1Char(' ') + AAction);
    ShowPage(page);
    // Placed after ShowPage, so that the form already has the size of its page.
    PlaceFormOnScreen(this, APos);
    if (QAbstractButton* button = FButtons[page]->checkedButton())
        button->setFocus();
}

QString TPlaceHolderDialog::Execute(
    const std::optional<QPoint>& APos, TPhType pt, const QString& AAction)
{
    Prepare(APos, pt, AAction);
    // exec runs an event loop in which the form can be destroyed, for instance with its parent, so
    // guard is tested before Result touches any member. A cancelled form gives an empty text.
    QPointer<TPlaceHolderDialog> guard(this);
    const bool ok = exec() == QDialog::Accepted && guard;
    return ok ? Result() : QString();
}

QString InsertPlaceholder(const std::optional<QPoint>& APos, TPhType pt, const QString& AAction)
{
    // The parent may delete the dialog while it runs; the QPointer is then null and the delete
    // below does nothing, where a plain pointer would be deleted twice.
    QPointer<TPlaceHolderDialog> dialog = new TPlaceHolderDialog(QApplication::activeWindow());
    const QString result = dialog->Execute(APos, pt, AAction);
    delete dialog.data();
    return result;
}
