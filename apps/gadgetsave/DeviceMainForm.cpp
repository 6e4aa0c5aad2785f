// Gadgetsave's main window: start-up and closing, the option panels, task files and the
// desktop shortcut.

#include "apps/gadgetsave/DeviceMain.h"
#include "common/BuConsts.h"
#include "common/DamagedSettings.h"
#include "common/ExtSysUtils.h"
#include "common/HListBox.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/PortableDeviceUtils.h"
#include "common/ProgramStart.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinShell.h"
#include "common/WinUtils.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/ExtFileToolsWriterThreads.h"
#include "platform/AtomicFile.h"
#include "platform/BuildInfo.h"
#include "platform/Process.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Builds the main window in code and carries the backup options between controls, settings file
// and task files. The constructor lays out and connects the controls, then fills them from the
// settings; closing writes them back unless a run is going on or the user cancels. TmPeriod,
// FFilter and AktNoComp hold what the controls show only in part, so OptionsFromControls and
// OptionsToControls are the two gates for a whole set. FSettingControls mutes change handlers
// while code fills controls, and EditStatus decides whether a task must be saved first. Log lines
// collect in FLog and reach the memo in batches.
const QString DestinationSection = QStringLiteral("Destination");
const QString FilterSection = QStringLiteral("FileFilter");

// The icon a shortcut shows: the desktop theme's icon for removable media.
const QString ShortcutIcon = QStringLiteral("drive-removable-media");

// Asks the default locale on each call, so ArrangeTimeSlot sets the date format valid at that
// moment whenever it lays out the panel again.
QString ShortDateFormat()
{
    return QLocale().dateFormat(QLocale::ShortFormat);
}

// The time-slot items are drawn with one blank before their text, in the style's colours.
class TSlotItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the drawn text gets the blank. The combo's own item texts and row numbers stay as they
    // were, and cbTimeSlotChange relies on the row numbers.
    QString displayText(const QVariant& Value, const QLocale& Locale) const override
    {
        return QLatin1Char(' ') + QStyledItemDelegate::displayText(Value, Locale);
    }
};

}  // namespace

// The order matters: FormCreate fills controls that BuildForm must have made, and it sets
// TaskFolder, which the command line is parsed with. Dark mode is known only after that parsing,
// so StartMainForm comes later still. The signals are already connected while FormCreate runs;
// EditStatus is esNew then, so filling the controls marks no change.
TMainForm::TMainForm(const QStringList& Args, QWidget* parent) : QMainWindow(parent)
{
    BuildForm();
    FormCreate();
    CommandLine = ParseGadgetCommandLine(Args, TaskFolder);
    UseDarkMode = CommandLine.Dark;
    ForceTask = CommandLine.Force;
    StartMainForm(UseDarkMode);
    UpdateCaption();
}

// The child widgets are deleted by the base class, after the members of this class are gone.
// Without the explicit clearing here the tree and the file list would outlive DevManager with
// their indexes still in them.
TMainForm::~TMainForm()
{
    // The views hold indexes into the device's content: they go first.
    tvObjects->clear();
    FileModel->Clear();
    // DevManager owns the device, so the plain pointer is dropped before its owner goes.
    Device = nullptr;
    DevManager.reset();
}

// ---- The form ----

void TMainForm::BuildForm()
{
    auto* central = new QWidget(this);
    auto* main = new QVBoxLayout(central);

    // Devices, folders and files.
    auto* upper = new QSplitter(Qt::Horizontal, central);
    auto* devicePanel = new QWidget(upper);
    auto* deviceLayout = new QVBoxLayout(devicePanel);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(new QLabel(Tr("Portable devices:"), devicePanel), 1);
    bbRefresh = new QPushButton(Tr("Refresh"), devicePanel);
    bbRefresh->setToolTip(Tr("Reload the device list"));
    deviceRow->addWidget(bbRefresh);
    deviceLayout->addLayout(deviceRow);
    lbDevices = new QListWidget(devicePanel);
    // Lists and the log keep a few lines at the least, so that the window fits a screen of
    // 800 x 600 with every control readable.
    lbDevices->setMinimumHeight(3 * lbDevices->fontMetrics().height() + 8);
    deviceLayout->addWidget(lbDevices, 1);
    gbDevice = new QGroupBox(devicePanel);
    auto* deviceData = new QGridLayout(gbDevice);
    deviceData->setVerticalSpacing(1);
    laManu = new QLabel(gbDevice);
    laType = new QLabel(gbDevice);
    laDesc = new QLabel(gbDevice);
    laPower = new QLabel(gbDevice);
    laFirmware = new QLabel(gbDevice);
    const QList<QPair<QString, QLabel*>> rows = {{Tr("Manufacturer:"), laManu},
        {Tr("Type:"), laType}, {Tr("Description:"), laDesc}, {Tr("Power:"), laPower},
        {Tr("Firmware:"), laFirmware}};
    // The row number of the list is the grid row, so a new entry in rows is all that another line
    // of device data needs.
    for (int i = 0; i < rows.size(); ++i) {
        deviceData->addWidget(new QLabel(rows[i].first, gbDevice), i, 0);
        deviceData->addWidget(rows[i].second, i, 1);
    }
    deviceLayout->addWidget(gbDevice);
    imgWarning = new QLabel(devicePanel);
    imgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    imgWarning->setToolTip(Tr("Errors occurred when reading the directory structure"));
    imgWarning->hide();
    deviceLayout->addWidget(imgWarning);
    tvObjects = new QTreeWidget(upper);
    tvObjects->setHeaderHidden(true);
    // Deep folders scroll sideways rather than lose their names to an ellipsis.
    tvObjects->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tvObjects->header()->setStretchLastSection(false);
    tvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // From here on eventFilter can be called although edDestDir does not exist yet, which is why
    // it tests that pointer first.
    tvObjects->installEventFilter(this);
    lvFiles = new QTreeView(upper);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setAllColumnsShowFocus(true);
    lvFiles->setUniformRowHeights(true);
    // The view is the model's parent and deletes it; FileModel must not be deleted separately.
    FileModel = new TDeviceFileModel(lvFiles);
    // The header takes its sections from the model's columns, so the model is set before section 0
    // is given a resize mode and sections 1 and 2 a width.
    lvFiles->setModel(FileModel);
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Dates and sizes as wide as their longest text in this locale and font, names never
    // narrower than a camera's file name: fixed pixels cut dates and left names no room.
    const QFontMetrics metrics(lvFiles->font());
    // Room beside a cell's text: the header margin on both sides and 8 pixels more. With a margin
    // of 4 that is 2 * 4 + 8 = 16 pixels.
    const int pad = 2 * lvFiles->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    lvFiles->header()->resizeSection(1, metrics.horizontalAdvance(LongestFileDateText()) + pad);
    lvFiles->header()->resizeSection(
        2, metrics.horizontalAdvance(QStringLiteral("888.88 GiB")) + pad);
    const int icon = lvFiles->style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int frame =
        2 * lvFiles->frameWidth() + lvFiles->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The least width is the sum of what must fit side by side: icon, sample name and its padding
    // for column 0, the two fixed columns as just sized, then the frame on both sides and a
    // vertical scroll bar. Changing the width of column 1 or 2 after this line would not be
    // counted.
    lvFiles->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("IMG_20231224_183011.jpg"))
        + icon + 2 * pad + lvFiles->header()->sectionSize(1) + lvFiles->header()->sectionSize(2)
        + frame);
    upper->addWidget(devicePanel);
    upper->addWidget(tvObjects);
    upper->addWidget(lvFiles);
    // Index 2 is the file list: it takes the width gained when the window grows, while the device
    // panel and the tree keep theirs.
    upper->setStretchFactor(2, 1);
    upper->setSizes({240, 300, 460});
    main->addWidget(upper, 1);

    // Destination.
    auto* destRow = new QHBoxLayout;
    destRow->addWidget(new QLabel(Tr("Destination directory:"), central));
    edDestDir = new THistoryCombo(central);
    // A combo box has a line edit only while it is editable; the event filter and the placeholder
    // code use lineEdit() without testing it.
    edDestDir->setEditable(true);
    edDestDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edDestDir->HistoryList()->SetCaseSensitivity(Qt::CaseSensitive);
    bbDestDir = new QPushButton(QStringLiteral("..."), central);
    bbDestDir->setToolTip(Tr("Select destination directory"));
    bbPhDir = new QPushButton(QStringLiteral("%"), central);
    bbPhDir->setToolTip(Tr("Insert placeholder"));
    destRow->addWidget(edDestDir, 1);
    destRow->addWidget(bbDestDir);
    destRow->addWidget(bbPhDir);
    main->addLayout(destRow);

    // Options.
    auto* options = new QHBoxLayout;
    rgOverwrite = new QGroupBox(Tr("Overwrite"), central);
    auto* overwriteLayout = new QVBoxLayout(rgOverwrite);
    rgOverwriteButtons = new QButtonGroup(rgOverwrite);
    const QStringList overwriteItems = {
        Tr("existing files when older"), Tr("all existing files"), Tr("no existing files")};
    // The index becomes the button's id, and OptionsFromControls stores that id as Overwrite. The
    // order of the captions is therefore tied to the stored values: moving a caption would give
    // existing tasks another meaning.
    for (int i = 0; i < overwriteItems.size(); ++i) {
        auto* button = new QRadioButton(overwriteItems[i], rgOverwrite);
        rgOverwriteButtons->addButton(button, i);
        overwriteLayout->addWidget(button);
    }
    rgOverwriteButtons->button(0)->setChecked(true);
    // There is no archive attribute to set here.
    cbArchive = new QCheckBox(Tr("Set archive bit"), rgOverwrite);
    // Hidden, but still part of the data path: OptionsToControls sets it and OptionsFromControls
    // reads it, so the ArchBit of loaded options is kept when they are saved again.
    cbArchive->hide();
    overwriteLayout->addWidget(cbArchive);
    options->addWidget(rgOverwrite);

    paFileProc = new QGroupBox(Tr("File processing"), central);
    auto* procLayout = new QVBoxLayout(paFileProc);
    auto* compRow = new QHBoxLayout;
    cbComp = new QCheckBox(Tr("Compress files"), paFileProc);
    cbZipComp = new QCheckBox(Tr("as zip"), paFileProc);
    compRow->addWidget(cbComp);
    compRow->addWidget(cbZipComp);
    compRow->addStretch();
    procLayout->addLayout(compRow);
    lbComp = new QLabel(Tr("No compression for these types:"), paFileProc);
    procLayout->addWidget(lbComp);
    auto* noCompRow = new QHBoxLayout;
    NoCompList = new QLineEdit(paFileProc);
    NoCompList->setReadOnly(true);
    bbNoComp = new QPushButton(QStringLiteral("..."), paFileProc);
    bbNoComp->setToolTip(Tr("File types not to compress"));
    noCompRow->addWidget(NoCompList, 1);
    noCompRow->addWidget(bbNoComp);
    procLayout->addLayout(noCompRow);
    procLayout->addStretch();
    options->addWidget(paFileProc, 1);

    auto* right = new QVBoxLayout;
    gbFilter = new QGroupBox(Tr("Filter"), central);
    auto* filterLayout = new QHBoxLayout(gbFilter);
    edFilterMask = new QLineEdit(gbFilter);
    edFilterMask->setReadOnly(true);
    lbRegular = new QLabel(Tr("As regular expression"), gbFilter);
    FilterBtn = new QPushButton(Tr("Settings"), gbFilter);
    filterLayout->addWidget(edFilterMask, 1);
    filterLayout->addWidget(lbRegular);
    filterLayout->addWidget(FilterBtn);
    // Reset beside the filter rather than below the time slot: a row less, for small screens.
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(gbFilter, 1);
    bbReset = new QPushButton(Tr("Reset"), central);
    bbReset->setToolTip(Tr("Reset to default configuration"));
    filterRow->addWidget(bbReset, 0, Qt::AlignBottom);
    right->addLayout(filterRow);
    gbTimeSlot = new QGroupBox(Tr("Time slot"), central);
    auto* slotLayout = new QGridLayout(gbTimeSlot);
    slotLayout->setVerticalSpacing(2);
    cbTimeSlot = new QComboBox(gbTimeSlot);
    // The row number is used directly as TmPeriod.Mode, so the captions must come in the order of
    // the tm constants. Adding them selects row 0, which goes unnoticed because
    // currentIndexChanged is connected further down.
    cbTimeSlot->addItems(TimeModeCaptions());
    cbTimeSlot->setItemDelegate(new TSlotItemDelegate(cbTimeSlot));
    lbFrom = new QLabel(Tr("from:"), gbTimeSlot);
    lbTo = new QLabel(Tr("to:"), gbTimeSlot);
    FromDate = new QDateTimeEdit(gbTimeSlot);
    ToDate = new QDateTimeEdit(gbTimeSlot);
    FromDate->setCalendarPopup(true);
    ToDate->setCalendarPopup(true);
    reDays = new TRangeEdit(gbTimeSlot);
    reDays->SetMinValue(0);
    reDays->SetMaxValue(9999);
    udDays = new TNumUpDown(gbTimeSlot);
    udDays->SetAssociate(reDays);
    lbDays = new QLabel(Tr("days"), gbTimeSlot);
    slotLayout->addWidget(cbTimeSlot, 0, 0, 1, 4);
    slotLayout->addWidget(lbFrom, 1, 0);
    slotLayout->addWidget(FromDate, 1, 1);
    slotLayout->addWidget(reDays, 1, 2);
    slotLayout->addWidget(udDays, 1, 3);
    slotLayout->addWidget(lbDays, 1, 4);
    slotLayout->addWidget(lbTo, 2, 0);
    slotLayout->addWidget(ToDate, 2, 1);
    right->addWidget(gbTimeSlot);
    options->addLayout(right);
    main->addLayout(options);

    // Progress.
    edLastDir = new QLineEdit(central);
    edLastDir->setReadOnly(true);
    main->addWidget(edLastDir);
    meProgress = new QPlainTextEdit(central);
    meProgress->setReadOnly(true);
    meProgress->setLineWrapMode(QPlainTextEdit::NoWrap);
    meProgress->setMinimumHeight(3 * meProgress->fontMetrics().height() + 8);
    main->addWidget(meProgress, 1);

    auto* buttons = new QHBoxLayout;
    bbStart = new QPushButton(Tr("Start backup"), central);
    bbCopy = new QPushButton(Tr("Copy log"), central);
    bbOpen = new QPushButton(Tr("Open task"), central);
    bbSave = new QPushButton(Tr("Save task"), central);
    bbSaveAs = new QPushButton(Tr("Save as"), central);
    bbShortcut = new QPushButton(Tr("Shortcut"), central);
    bbShortcut->setToolTip(Tr("Create desktop shortcut"));
    bbInfo = new QPushButton(Tr("Info"), central);
    bbHelp = new QPushButton(Tr("Help"), central);
    bbQuit = new QPushButton(Tr("Quit"), central);
    // As wide as their captions, not the style's least button: nine of those leave no room
    // on a screen 800 pixels wide.
    for (QPushButton* b : {bbStart, bbCopy, bbOpen, bbSave, bbSaveAs, bbShortcut, bbInfo, bbHelp,
             bbQuit, FilterBtn, bbReset})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);
    for (QPushButton* b : {bbStart, bbCopy, bbOpen, bbSave, bbSaveAs, bbShortcut, bbInfo, bbHelp})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(bbQuit);
    main->addLayout(buttons);
    setCentralWidget(central);
    // Without any screen the size passed on is an empty QSize, and GadgetWindowSize has to cope
    // with that. The call comes after setCentralWidget because minimumSizeHint depends on the
    // finished layout.
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    resize(GadgetWindowSize(
        shownOn ? shownOn->availableGeometry().size() : QSize(), minimumSizeHint()));

    tmStart = new QTimer(this);
    tmStart->setSingleShot(true);
    tmStart->setInterval(1000);
    // Single shot, and ShowLogSoon starts it only when it is idle: a batch appears 100 ms after
    // its first line, and lines that follow do not push it back. A run that logs without pause is
    // therefore still shown about ten times a second.
    FLogTimer = new QTimer(this);
    FLogTimer->setSingleShot(true);
    FLogTimer->setInterval(100);

    // Tests find the controls by these names.
    const std::pair<QObject*, const char*> Names[] {
        {lbDevices, "lbDevices"},
        {bbRefresh, "bbRefresh"},
        {gbDevice, "gbDevice"},
        {laManu, "laManu"},
        {laType, "laType"},
        {laDesc, "laDesc"},
        {laPower, "laPower"},
        {laFirmware, "laFirmware"},
        {imgWarning, "imgWarning"},
        {tvObjects, "tvObjects"},
        {lvFiles, "lvFiles"},
        {edDestDir, "edDestDir"},
        {bbDestDir, "bbDestDir"},
        {bbPhDir, "bbPhDir"},
        {rgOverwrite, "rgOverwrite"},
        {rgOverwriteButtons, "rgOverwriteButtons"},
        {cbArchive, "cbArchive"},
        {paFileProc, "paFileProc"},
        {cbComp, "cbComp"},
        {cbZipComp, "cbZipComp"},
        {lbComp, "lbComp"},
        {NoCompList, "NoCompList"},
        {bbNoComp, "bbNoComp"},
        {gbFilter, "gbFilter"},
        {edFilterMask, "edFilterMask"},
        {lbRegular, "lbRegular"},
        {FilterBtn, "FilterBtn"},
        {gbTimeSlot, "gbTimeSlot"},
        {cbTimeSlot, "cbTimeSlot"},
        {FromDate, "FromDate"},
        {ToDate, "ToDate"},
        {lbFrom, "lbFrom"},
        {lbTo, "lbTo"},
        {reDays, "reDays"},
        {udDays, "udDays"},
        {lbDays, "lbDays"},
        {bbReset, "bbReset"},
        {meProgress, "meProgress"},
        {edLastDir, "edLastDir"},
        {bbStart, "bbStart"},
        {bbCopy, "bbCopy"},
        {bbOpen, "bbOpen"},
        {bbSave, "bbSave"},
        {bbSaveAs, "bbSaveAs"},
        {bbShortcut, "bbShortcut"},
        {bbInfo, "bbInfo"},
        {bbHelp, "bbHelp"},
        {bbQuit, "bbQuit"},
        {tmStart, "tmStart"},
        {FileModel, "FileModel"},
    };
    for (const auto& [Control, Name] : Names)
        Control->setObjectName(QLatin1String(Name));

    connect(tmStart, &QTimer::timeout, this, [this] { tmStartTimer(); });
    connect(FLogTimer, &QTimer::timeout, this, [this] { FlushLog(); });
    connect(bbRefresh, &QPushButton::clicked, this, [this] { bbRefreshClick(); });
    // itemClicked comes from the mouse, not from a selection made in code. Code that selects a row
    // and wants the device opened has to call lbDevicesClick itself.
    connect(lbDevices, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* Item) { lbDevicesClick(lbDevices->row(Item)); });
    // Qt::UserRole of a node holds the object index that ShowFiles takes; the role after it holds
    // the path, which SaveTaskFile reads.
    connect(tvObjects, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem* Item) { ShowFiles(Item->data(0, Qt::UserRole).toInt()); });
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this,
        [this](int Column) { lvFilesColumnClick(Column); });
    connect(bbStart, &QPushButton::clicked, this, [this] { bbStartClick(); });
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbSaveAs, &QPushButton::clicked, this, [this] { bbSaveAsClick(); });
    connect(bbOpen, &QPushButton::clicked, this, [this] { bbOpenClick(); });
    connect(bbShortcut, &QPushButton::clicked, this, [this] { bbShortcutClick(); });
    connect(bbReset, &QPushButton::clicked, this, [this] { bbResetClick(); });
    connect(bbNoComp, &QPushButton::clicked, this, [this] { bbNoCompClick(); });
    connect(FilterBtn, &QPushButton::clicked, this, [this] { FilterBtnClick(); });
    connect(bbDestDir, &QPushButton::clicked, this, [this] { bbDestDirClick(); });
    connect(bbPhDir, &QPushButton::clicked, this, [this] { bbPhDirClick(); });
    connect(bbInfo, &QPushButton::clicked, this, [this] { bbInfoClick(); });
    connect(bbHelp, &QPushButton::clicked, this, [this] { bbHelpClick(); });
    connect(bbCopy, &QPushButton::clicked, this, [this] { bbCopyClick(); });
    connect(bbQuit, &QPushButton::clicked, this, [this] { close(); });
    // clicked is not sent for setChecked, so ShowCompression can uncheck cbZipComp without calling
    // this handler again. The signals for the time slot, the dates, the days and the destination
    // text do fire for changes made in code, and those handlers depend on FSettingControls.
    connect(cbComp, &QCheckBox::clicked, this, [this] { cbCompClick(); });
    connect(cbZipComp, &QCheckBox::clicked, this, [this] { cbCompClick(); });
    connect(cbTimeSlot, &QComboBox::currentIndexChanged, this,
        [this](int Index) { cbTimeSlotChange(Index); });
    connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, [this] { FromDateChange(); });
    connect(ToDate, &QDateTimeEdit::dateTimeChanged, this, [this] { ToDateChange(); });
    connect(rgOverwriteButtons, &QButtonGroup::idClicked, this, [this] { ConfigChange(); });
    connect(cbArchive, &QCheckBox::clicked, this, [this] { ConfigChange(); });
    connect(reDays, &QLineEdit::textChanged, this, [this] { ConfigChange(); });
    connect(edDestDir, &QComboBox::editTextChanged, this, [this] { ConfigChange(); });
    // The caret position for a placeholder: forgotten on entering, kept on leaving and after
    // every key.
    edDestDir->lineEdit()->installEventFilter(this);
    edDestDir->installEventFilter(this);
}

// Handles two unrelated things: Space in the folder tree, and the caret of the destination box for
// bbPhDirClick. Clicking the placeholder button takes the focus or the mouse out of the box first,
// so the position has to be noted before the click arrives.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == tvObjects && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            if (QTreeWidgetItem* item = tvObjects->currentItem())
                ShowFiles(item->data(0, Qt::UserRole).toInt());
            // Consumed even without a current item; otherwise the tree would go on to handle Space
            // itself and could change the selected folders, which are the ones backed up.
            return true;
        }
    }
    if (edDestDir && (Watched == edDestDir || Watched == edDestDir->lineEdit())) {
        switch (Event->type()) {
        case QEvent::FocusIn:
        case QEvent::Enter:
            // 0 means that no position is noted, so a caret at the very start of the text cannot
            // be told from none.
            DestCaret = 0;
            break;
        case QEvent::FocusOut:
        case QEvent::Leave:
            // Leaving with the mouse and losing the focus can follow each other; the first of them
            // to note a position wins, and a position noted after a key stays.
            if (DestCaret == 0)
                DestCaret = edDestDir->lineEdit()->cursorPosition();
            break;
        case QEvent::KeyRelease:
            DestCaret = edDestDir->lineEdit()->cursorPosition();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// Fills the window before it is first shown. The folders come first, since the task folder is
// derived from the user folder and the settings folder, then the name of the settings file, and
// only then its content. A settings file that cannot be read does not stop the start.
void TMainForm::FormCreate()
{
    InitProgramInfo(QStringLiteral("Gadgetsave"), QStringLiteral(" - Vers. 1.2"),
        QStringLiteral(SORVANE_COPYRIGHT), ProgVersDate, ProgVersName, 2);
    GetUserDataFolders(AppPath, UserPath);
    SvPath = FindMainProgram();
    // Set before the settings are read, because the handler below falls back on this period.
    TmPeriod = DefaultTimePeriod(QDate::currentDate());
    AktNoComp = DefaultNoCompTypes();
    if (!InitSettingsFolder(TSettingsRule::Portable))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
    TaskFolder = GadgetTaskFolder(UserPath, SettingsFolder);
    IniName = DefaultProgramIniFile();
    MigrateFromSettingsFolder(IniName);
    // Before anything can write over it.
    SettingsProblem = KeepDamagedSettings(IniName);

    TGadgetSettings settings;
    QStringList problems;
    edDestDir->SetMaxItems(15);
    // Reading can throw, and the window must come up all the same. When ReadGadgetSettings itself
    // throws, settings keeps its initial values, and the time slot is replaced by the default
    // period for today.
    try {
        const TMemIniFile ini(IniName);
        settings = ReadGadgetSettings(ini, QDate::currentDate(), &problems);
        // From this copy, not by file name: the box would then save itself again when it goes,
        // after FormClose has saved it with the rest.
        edDestDir->LoadFromIni(ini, DestinationSection);
    } catch (const std::exception&) {
        settings.Options.TimeSlot = TmPeriod;
    }
    for (const QString& problem : problems)
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(IniName), qUtf8Printable(problem));
    // The window is moved only when both coordinates are stored; with one missing, the window
    // system chooses the place.
    if (settings.Left && settings.Top)
        move(*settings.Left, *settings.Top);
    // A position saved on a larger screen or a monitor that is gone would leave part of the
    // window out of sight.
    if (QGuiApplication::screens().size() == 1)
        FitFormToWorkArea(this);
    // Comes after the history was loaded, so that a stored destination replaces whatever text
    // loading left in the box.
    OptionsToControls(settings.Options);
    SetFilterDialogIni(IniName, FilterSection);
    imgWarning->hide();
    SayDamagedSettings(SettingsProblem);
}

// FormShow belongs to the first showing only: running it again would reset EditStatus and start
// tmStart once more. The log is flushed at each showing, because ShowLogSoon starts no timer while
// the window is hidden.
void TMainForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    FlushLog();
}

// Shows the first destination of the history when the box is empty, then brings the panels and
// buttons into the state of a window without a task. The status is set last, so none of the
// changes above counts as an edit. One second later the timer calls tmStartTimer, which leaves the
// window time to be painted.
void TMainForm::FormShow()
{
    if (edDestDir->count() > 0 && edDestDir->currentText().isEmpty())
        edDestDir->setCurrentIndex(0);
    ShowTimeSlot();
    ShowFilterSummary();
    ShowCompression();
    bbSave->setEnabled(false);
    bbShortcut->setEnabled(false);
    EditStatus = esNew;
    tmStart->start();
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    if (FRunning) {
        // The run stops at its next file, or cancels the one it copies, and closes the window
        // when it has ended.
        FStop = true;
        FCloseAfterRun = true;
        Event->ignore();
        return;
    }
    // Cancel, or a save that failed, keeps the window open, and the settings are not written then.
    // FormClose runs only once closing is certain.
    if (!SaveQuery()) {
        Event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(Event);
}

// Stores the window's position, the options and the destination history. An error is shown in a
// box but does not stop the closing: closeEvent goes on either way.
void TMainForm::FormClose()
{
    ReadTimeSlot();
    // The current destination enters the history before the history is saved, so a folder typed by
    // hand is offered at the next start too.
    edDestDir->AddItem(edDestDir->currentText());
    TGadgetSettings settings;
    settings.Top = pos().y();
    settings.Left = pos().x();
    settings.Options = OptionsFromControls();
    try {
        // A refused value throws before anything is stored: the writer saves nothing then.
        const std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForWrite(IniName);
        ini->WriteProgramInfo(QStringLiteral("Program"), ProgramName);
        ini->WriteProgramInfo(
            QStringLiteral("Version"), ProgVersionText(4, QStringLiteral("0.0.0.0")));
        WriteGadgetSettings(*ini, settings);
        // The old section goes first: a history that has become shorter would otherwise leave its
        // former last entries behind.
        ini->EraseSection(DestinationSection);
        edDestDir->SaveToIni(*ini, DestinationSection, true);
        // Comes last, so an exception in any step above skips it.
        ini->UpdateFile();
    } catch (const EIniFileError& e) {
        ErrorDialog(e.Message());
    } catch (const std::exception& e) {
        ErrorDialog(QString::fromLocal8Bit(e.what()));
    }
}

void TMainForm::UpdateCaption(const QString& TaskShown)
{
    setWindowTitle(GadgetCaption(ProgramName, TaskShown));
}

// ---- Option panels ----

void TMainForm::SetChanged()
{
    if (FSettingControls)
        return;
    if (EditStatus != esNew) {
        EditStatus = esChanged;
        bbSave->setEnabled(true);
    }
}

void TMainForm::ConfigChange()
{
    SetChanged();
}

// Reads the time slot first, because TimeSlot is copied from TmPeriod and the pickers may hold
// newer values. Calling this therefore also updates TmPeriod.
TGadgetOptions TMainForm::OptionsFromControls()
{
    ReadTimeSlot();
    TGadgetOptions o;
    o.Destination = edDestDir->currentText();
    // checkedId is -1 when no button is checked; qMax turns that into 0, the first choice.
    o.Overwrite = qMax(0, rgOverwriteButtons->checkedId());
    o.ArchBit = cbArchive->isChecked();
    o.Compress = cbComp->isChecked();
    // Zip counts only together with compression, the same rule as in OptionsToControls, so a set
    // with zip alone cannot arise.
    o.CompressAsZip = cbComp->isChecked() && cbZipComp->isChecked();
    o.NoComp = AktNoComp;
    StoreFilterOptions(FFilter, o);
    o.TimeSlot = TmPeriod;
    return o;
}

// An empty destination leaves the text of the box alone, and an Overwrite value without a button
// leaves the current choice. The no-compression types, the filter and the period are replaced in
// any case.
void TMainForm::OptionsToControls(const TGadgetOptions& o)
{
    FSettingControls = true;
    if (!o.Destination.isEmpty())
        edDestDir->setEditText(o.Destination);
    if (QAbstractButton* button = rgOverwriteButtons->button(o.Overwrite))
        button->setChecked(true);
    cbArchive->setChecked(o.ArchBit);
    cbComp->setChecked(o.Compress);
    cbZipComp->setChecked(o.Compress && o.CompressAsZip);
    AktNoComp = o.NoComp;
    ApplyFilterOptions(FFilter, o);
    TmPeriod = o.TimeSlot;
    // Cleared before the Show methods, since the flag does not count nesting: ShowTimeSlot sets
    // and clears it itself, so code after that call would run without the protection anyway.
    FSettingControls = false;
    ShowTimeSlot();
    ShowFilterSummary();
    ShowCompression();
}

// Besides showing or hiding the details, this unchecks zip when compression is off, so checking
// compression again starts without zip.
void TMainForm::ShowCompression()
{
    const bool on = cbComp->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(NoCompList), static_cast<QWidget*>(bbNoComp),
             static_cast<QWidget*>(lbComp), static_cast<QWidget*>(cbZipComp)})
        w->setVisible(on);
    if (!on)
        cbZipComp->setChecked(false);
    NoCompList->setText(AktNoComp.join(QStringLiteral(", ")));
    NoCompList->setCursorPosition(0);
}

void TMainForm::cbCompClick()
{
    ShowCompression();
    SetChanged();
}

void TMainForm::bbNoCompClick()
{
    // The dialog works on a copy: AktNoComp is replaced only when the dialog is accepted, and then
    // by the normalized list.
    QStringList list = AktNoComp;
    QString text;
    if (SelectFromList(BottomLeftPoint(bbNoComp), Tr("File types not to compress"), Tr("Type"),
            QString(), TSelectOptions {soEdit, soDelAll}, 1, tcLower,
            JoinCommaText(DefaultNoCompTypes()), list, text)) {
        AktNoComp = NormalizedNoCompList(list);
        ShowCompression();
    }
    SetChanged();
}

void TMainForm::ShowFilterSummary()
{
    edFilterMask->setText(FilterSummary(FFilter));
    edFilterMask->setCursorPosition(0);
    lbRegular->setVisible(FFilter.Regular());
}

void TMainForm::FilterBtnClick()
{
    if (ExecuteFilterDialog(
            std::nullopt, Tr("Filter for filenames"), Tr("Backup files"), FFilter, true, true)) {
        ShowFilterSummary();
        SetChanged();
    }
}

// Copies TmPeriod into the controls. Any change to TmPeriod made in code must be followed by this
// call: ReadTimeSlot takes the values back from the controls and would overwrite the change with
// the old ones.
void TMainForm::ShowTimeSlot()
{
    FSettingControls = true;
    FromDate->setDateTime(QDateTime(TmPeriod.Dat1, TmPeriod.DayTime));
    ToDate->setDate(TmPeriod.Dat2);
    reDays->SetValue(TmPeriod.Days);
    // The row is held within the list: a Mode of -1 selects row 0, and one equal to TimeModeCount
    // selects the last row.
    cbTimeSlot->setCurrentIndex(qBound(0, TmPeriod.Mode, TimeModeCount - 1));
    FSettingControls = false;
    ArrangeTimeSlot();
}

// Hides the whole panel and then shows what the current mode needs. FromDate serves two purposes,
// a date or the time of day for tmTodayFrom, and FFromIsTime tells the other methods which one it
// shows. New formats and values make the pickers send change signals, hence the flag.
void TMainForm::ArrangeTimeSlot()
{
    for (QWidget* w : {static_cast<QWidget*>(FromDate), static_cast<QWidget*>(ToDate),
             static_cast<QWidget*>(lbFrom), static_cast<QWidget*>(lbTo),
             static_cast<QWidget*>(reDays), static_cast<QWidget*>(udDays),
             static_cast<QWidget*>(lbDays)})
        w->hide();
    FSettingControls = true;
    FromDate->setDisplayFormat(ShortDateFormat());
    ToDate->setDisplayFormat(ShortDateFormat());
    FFromIsTime = false;
    switch (TmPeriod.Mode) {
    case tmSince:
        FromDate->show();
        break;
    case tmBefore:
        ToDate->show();
        break;
    case tmPeriod:
        lbFrom->show();
        lbTo->show();
        FromDate->show();
        ToDate->show();
        break;
    case tmTodayFrom:
        FromDate->setDisplayFormat(QStringLiteral("HH:mm"));
        FFromIsTime = true;
        FromDate->show();
        break;
    case tmNotOlder:
    case tmOlder:
        reDays->show();
        udDays->show();
        lbDays->show();
        break;
    default:
        break;
    }
    // A format of the time alone held the picker to one day, and a new format keeps only
    // what it shows: the picker gets its whole range and both values back.
    FromDate->clearMinimumDateTime();
    FromDate->clearMaximumDateTime();
    FromDate->setDateTime(QDateTime(TmPeriod.Dat1, TmPeriod.DayTime));
    FSettingControls = false;
}

void TMainForm::ReadTimeSlot()
{
    // The from-picker shows the day time of "Today from" and the from-date otherwise; only
    // what it shows is its own, the other stays as it was.
    if (FFromIsTime) {
        const QTime t = FromDate->time();
        TmPeriod.DayTime = QTime(t.hour(), t.minute());
    } else {
        TmPeriod.Dat1 = FromDate->date();
    }
    TmPeriod.Dat2 = ToDate->date();
    // The range of 0 to 9999 set in BuildForm fits an int.
    TmPeriod.Days = int(reDays->Value());
}

void TMainForm::cbTimeSlotChange(int Index)
{
    if (FSettingControls || Index < 0)
        return;
    if (Index != TmPeriod.Mode) {
        // Must come before the mode changes, while FFromIsTime still describes what the picker
        // shows. Going from "today from" with 08:30 to tmSince, this stores 08:30 as DayTime and
        // leaves Dat1 alone; ArrangeTimeSlot then shows Dat1. Read afterwards, the time would be
        // lost.
        ReadTimeSlot();
        TmPeriod.Mode = Index;
        ArrangeTimeSlot();
    }
    SetChanged();
}

void TMainForm::FromDateChange()
{
    if (FSettingControls)
        return;
    if (FFromIsTime) {
        const QTime t = FromDate->time();
        // Hour and minute only, as the picker displays them: 08:30:45 becomes 08:30:00.
        TmPeriod.DayTime = QTime(t.hour(), t.minute());
        SetChanged();
    } else {
        CoupleDates(FromDateChanged);
    }
}

void TMainForm::ToDateChange()
{
    if (FSettingControls)
        return;
    CoupleDates(ToDateChanged);
}

// The rule gets copies of both dates and may move either. Both pickers take part even when the
// mode shows just one of them. The result stays in the pickers; ReadTimeSlot carries it into
// TmPeriod when the mode changes or the options are collected.
void TMainForm::CoupleDates(void (*Rule)(QDate& From, QDate& To))
{
    QDate from = FromDate->date();
    QDate to = ToDate->date();
    Rule(from, to);
    // The picker the rule moved must not apply the rule again.
    FSettingControls = true;
    if (from != FromDate->date())
        FromDate->setDate(from);
    if (to != ToDate->date())
        ToDate->setDate(to);
    FSettingControls = false;
    SetChanged();
}

void TMainForm::bbDestDirClick()
{
    // dir goes in as the folder to start from and comes back as the chosen one; it is used only
    // when the dialog returns true.
    QString dir = BrowserStartFolder(edDestDir->currentText());
    if (ShowShellDirDialog(Tr("Select destination directory"), false, false, UserPath, dir)) {
        edDestDir->AddItem(dir);
        edDestDir->setEditText(dir);
        SetChanged();
    }
}

// Inserts the chosen placeholder at the position eventFilter noted and puts the caret behind it,
// so that typing or a second placeholder continues there.
void TMainForm::bbPhDirClick()
{
    const QString placeholder = InsertPlaceholder(BottomLeftPoint(bbPhDir), ptPortable, QString());
    if (placeholder.isEmpty())
        return;
    const QString text = InsertAtCaret(edDestDir->currentText(), DestCaret, placeholder);
    // Must be worked out before setEditText, since it tests the old text. With a noted position of
    // 5 and a placeholder of 6 characters the caret goes to 11. With none noted, or one beyond the
    // end of the old text, it goes to the end of the new text.
    const int caret = DestCaret > 0 && DestCaret <= edDestDir->currentText().size()
        ? DestCaret + int(placeholder.size())
        : int(text.size());
    edDestDir->setEditText(text);
    DestCaret = 0;
    edDestDir->setFocus();
    edDestDir->lineEdit()->setCursorPosition(caret);
    SetChanged();
}

// Sets the overwrite rule, compression, filter and time slot to their defaults and deselects all
// folders; the destination and the list of types not to compress stay. setChecked does not send
// the clicked signals, so the change is marked explicitly at the end.
void TMainForm::bbResetClick()
{
    if (ConfirmYesNoDialogAt(
            BottomLeftPoint(bbReset), Tr("Reset to default configuration") + QLatin1Char('?'))
        != mrYes)
        return;
    rgOverwriteButtons->button(orWhenOlder)->setChecked(true);
    cbComp->setChecked(false);
    cbZipComp->setChecked(false);
    FFilter.SetMode(fmOff);
    const QDate today = QDate::currentDate();
    const TTimePeriod period = DefaultTimePeriod(today);
    // Assigned before ShowTimeSlot, which brings the pickers in line with the new period.
    TmPeriod = period;
    ShowFilterSummary();
    ShowTimeSlot();
    ShowCompression();
    tvObjects->clearSelection();
    SetChanged();
}

// ---- Services of the window ----

void TMainForm::bbHelpClick()
{
    ShowHelpTopic(QStringLiteral("sv-device.html"));
}

void TMainForm::bbInfoClick()
{
    InfoDialogAt(
        TopLeftPointOffset(bbInfo, QPoint(30, 0)), BuildAboutText(SvPath, ProgVersDate, 3));
}

// Copies the selected part of the log, or all of it when nothing is selected. Lines still waiting
// for the timer are flushed first, so the copy is complete.
void TMainForm::bbCopyClick()
{
    FlushLog();
    // selectedText separates lines with U+2029 instead of a line feed, which other programs would
    // not show as a new line.
    QTextCursor cursor = meProgress->textCursor();
    const QString text = cursor.hasSelection()
        ? cursor.selectedText().replace(QChar(0x2029), QLatin1Char('\n'))
        : meProgress->toPlainText();
    QApplication::clipboard()->setText(text);
    // Dropping the selection makes the next copy take the whole log again, unless a new part is
    // selected.
    cursor.clearSelection();
    meProgress->setTextCursor(cursor);
}

// One entry of FLog must be one line of the memo: FLogShown counts entries, and FlushLog replaces
// the memo's last line by the entry before that count. "A\nB" therefore becomes two entries. The
// indent is applied to the whole text before it is split.
void TMainForm::AddLog(int Indent, const QString& Text)
{
    // A text of several lines is several lines of the log, as the memo shows it.
    if (Text.contains(QLatin1Char('\n')))
        FLog.append(LogLine(Indent, Text).split(QLatin1Char('\n')));
    else
        FLog.append(LogLine(Indent, Text));
    ShowLogSoon();
}

void TMainForm::ReplaceLastLog(int Indent, const QString& Text)
{
    if (FLog.isEmpty()) {
        AddLog(Indent, Text);
        return;
    }
    FLog.last() = LogLine(Indent, Text);
    // Only a line already in the memo needs replacing there. With 5 lines logged and 5 shown, the
    // last is marked stale; with 5 logged and 3 shown, the next flush appends the new text anyway.
    if (FLogShown == FLog.size()) {
        FLastLogStale = true;
        ShowLogSoon();
    }
}

void TMainForm::ShowLogSoon()
{
    // A window nobody sees (an unattended run) fills its memo when it is shown.
    if (!FLogTimer->isActive() && isVisible())
        FLogTimer->start();
}

// List, count, stale mark and memo are reset together. A count left over from the old log would
// make FlushLog skip the first lines of the new one.
void TMainForm::ClearLog()
{
    FLogTimer->stop();
    FLog.clear();
    FLogShown = 0;
    FLastLogStale = false;
    meProgress->clear();
}

// Brings the memo level with FLog: first the replaced line, then the new ones. With 8 lines
// logged, 5 shown and the stale mark set, the memo's last line gets entry 4, entries 5 to 7 are
// appended, and FLogShown becomes 8.
void TMainForm::FlushLog()
{
    FLogTimer->stop();
    // Done before appending, while the memo's last block is still the entry FLogShown - 1.
    if (FLastLogStale && FLogShown > 0) {
        QTextCursor cursor(meProgress->document()->lastBlock());
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(FLog.at(FLogShown - 1));
    }
    FLastLogStale = false;
    if (FLogShown < FLog.size()) {
        // One edit for the batch: the memo lays out only what it paints.
        meProgress->appendPlainText(FLog.mid(FLogShown).join(QLatin1Char('\n')));
        FLogShown = FLog.size();
    }
}

// ---- Task files ----

bool TMainForm::SaveQuery()
{
    if (EditStatus != esChanged)
        return true;
    const TModalResult answer = ExecuteMsgDialog(TopLeftPoint(bbOpen),
        Tr("Save changed task to \"%1\"?").arg(TaskName), 0, mdtConfirmYesNo, mbYes, dmActiveForm);
    if (answer == mrYes) {
        if (TaskName.isEmpty()) {
            // bbSaveAsClick returns nothing, and its dialog can be cancelled; the status shows
            // whether the task was really stored.
            bbSaveAsClick();
            return EditStatus == esSaved;
        }
        return SaveTaskFile(TaskName);
    }
    if (answer == mrNo) {
        // Giving the changes up counts as saved, so the same changes are not asked about twice.
        EditStatus = esSaved;
        return true;
    }
    return false;
}

// Collects device, options and selected folders from the window and writes them. TaskName and
// EditStatus change only after the file was written, so a refused question or a failed write
// leaves the former task current and its changes marked.
bool TMainForm::SaveTaskFile(const QString& FileName)
{
    TGadgetTask task;
    // The device is stored by the caption of its box, so that caption has to be the bare device
    // name.
    task.DeviceName = gbDevice->title();
    task.Options = OptionsFromControls();
    const QList<QTreeWidgetItem*> selected = tvObjects->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        // A node without a path adds no folder. When only such nodes are selected, the list stays
        // empty and the question below appears.
        const QString path = item->data(0, Qt::UserRole + 1).toString();
        if (!path.isEmpty())
            task.Dirs.append(path);
    }
    // Such a task would back up nothing whenever it runs.
    if (task.Dirs.isEmpty()
        && !ConfirmDialogAt(TopLeftPoint(bbSave),
            Tr("No directory selected") + QStringLiteral(":\n")
                + Tr("the task will back up nothing. Save it anyway?"),
            mbNo))
        return false;
    try {
        WriteTaskFile(FileName, task, ProgramName, ProgVersionText(4, QStringLiteral("0.0.0.0")));
    } catch (const EIniFileError& e) {
        ErrorDialog(e.Message());
        return false;
    }
    TaskName = FileName;
    EditStatus = esSaved;
    bbSave->setEnabled(false);
    return true;
}

void TMainForm::bbSaveClick()
{
    if (TaskName.isEmpty())
        bbSaveAsClick();
    else
        SaveTaskFile(TaskName);
}

QString TMainForm::ChooseTaskFile(bool Save)
{
    // Made for the first task saved, so that the dialog opens there, and a task saved under
    // its bare name is the one "gadgetsave NAME" finds.
    if (Save)
        QDir().mkpath(TaskFolder);
    // The filter text is put together in Qt's form: the suffix replaces %1, the bar becomes " ("
    // and the closing bracket is added after it. Untranslated this gives "Backup tasks
    // (*.gvj);;all (*)". A translation must keep both the bar and %1.
    QFileDialog dialog(this,
        Save ? Tr("Save backup configuration for portable device")
             : Tr("Load backup configuration for portable device"),
        TaskFolder,
        Tr("Backup tasks|*.%1")
                .arg(QStringLiteral("gvj"))
                .replace(QLatin1Char('|'), QStringLiteral(" ("))
            + QStringLiteral(");;") + Tr("all") + QStringLiteral(" (*)"));
    dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!Save)
        dialog.setFileMode(QFileDialog::ExistingFile);
    // A name typed without an extension gets this one: "phone" becomes "phone.gvj".
    dialog.setDefaultSuffix(QStringLiteral("gvj"));
    if (!TaskName.isEmpty())
        dialog.selectFile(TaskName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TMainForm::bbSaveAsClick()
{
    const QString file = ChooseTaskFile(true);
    if (file.isEmpty())
        return;
    // Caption and shortcut button follow only a successful save. Until then both belong to the
    // former task.
    if (SaveTaskFile(file)) {
        UpdateCaption(QFileInfo(file).completeBaseName());
        bbShortcut->setEnabled(true);
    }
}

void TMainForm::bbOpenClick()
{
    // Asked before the file dialog: once another task is loaded, the unsaved options are gone from
    // the controls.
    if (!SaveQuery())
        return;
    const QString file = ChooseTaskFile(false);
    if (file.isEmpty())
        return;
    edLastDir->clear();
    // Lets the window repaint where the dialog was and show the emptied field before loading keeps
    // the event loop busy.
    QApplication::processEvents();
    if (LoadTaskFile(file))
        UpdateCaption(QFileInfo(file).completeBaseName());
}

// Puts a shortcut for the loaded task on the desktop; without a task file there is nothing it
// could start. The user confirms first, with another question when a shortcut of that name exists.
void TMainForm::bbShortcutClick()
{
    if (TaskName.isEmpty())
        return;
    const QString base = QFileInfo(TaskName).completeBaseName();
    const QString name = TaskShortcutName(TaskName);
    TDesktopShortcutHooks hooks;
    // Captures name and base by reference, so the hooks may be used only until this method
    // returns.
    hooks.Confirm = [&](const QString&, bool Exists) {
        const QString question = Exists ? Tr("Replace existing desktop shortcut \"%1\"?").arg(name)
                                        : Tr("Create desktop shortcut for \"%1\"?").arg(base);
        return ConfirmYesNoDialogAt(BottomLeftPoint(bbShortcut),
                   Tr("Backup files from a portable device") + QLatin1Char('\n') + question)
            == mrYes;
    };
    hooks.ShowError = [](const QString& Text) { ErrorDialog(Text); };
    // The quotes keep a path with blanks one argument: the task /tasks/my phone.gvj gives the
    // arguments "/tasks/my phone.gvj" -f.
    CreateDesktopShortcut(
        {name, ProgramFile, ShortcutIcon, 0, QLatin1Char('"') + TaskName + QStringLiteral("\" -f"),
            TaskFolder, Tr("Device backup: ") + base, false},
        hooks);
}
