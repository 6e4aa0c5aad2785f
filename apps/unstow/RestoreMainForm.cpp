/*
 * Runs the restore program's main window: it builds the controls, brings saved settings and
 * command line together, and restores files from a folder or an archive. Construction builds the
 * form and loads the settings; the first show event then fills the lists, which depend on both. A
 * click on Restore stays inside one call that picks a mode, passes files one by one to the shared
 * worker or archive reader, and ends in a common clean-up. FRunning marks that whole call, while
 * Restoring and RestPaused are the signals that stop or hold it. Since window events are handled
 * in between, other handlers test these flags before they touch shared state.
 */
#include "apps/unstow/DetailInfoDlg.h"
#include "apps/unstow/RestoreMain.h"
#include "apps/unstow/SourceTree.h"
#include "apps/unstow/TimeCompareDlg.h"
#include "common/AesLib.h"
#include "common/BuConsts.h"
#include "common/DamagedSettings.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/ListUtils.h"
#include "common/PathUtils.h"
#include "common/ProgramStart.h"
#include "common/SvUtils.h"
#include "common/WaitLoop.h"
#include "common/WinApiUtils.h"
#include "common/WinUtils.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/XlFileUtils.h"
#include "platform/AtomicFile.h"
#include "platform/BuildInfo.h"
#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

// 524,288 bytes, given to the archive reader both when a run restores picked files and when a
// single file is opened.
constexpr int DecryptBufSize = 0x80000;
// A source up to this size is read whole at once when it is opened: a single read, and the
// headers, the trailer and the data are then taken from memory.
constexpr qint64 SmallSourceSize = 0x20000;

// Brings a typed folder into one form for the history and the settings. "/home/a//" becomes
// "/home/a", while "/" and "///" both end as "/", because the last character is kept even when it
// is a slash. Blank input gives an empty string.
QString WithoutTrailingSlash(const QString& Path)
{
    QString p = Path.trimmed();
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

}  // namespace

// The order matters: FormCreate reads the parsed command line and sets controls that BuildForm
// must have created.
TMainForm::TMainForm(const QStringList& Args, QWidget* parent) : QMainWindow(parent)
{
    CommandLine = ParseUnstowCommandLine(Args);
    // Kept as a callable member, so what opens a document can be exchanged without touching
    // OpenExtracted. A false result is what makes OpenExtracted report a missing association.
    OpenDocument = [](const QString& Path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
    };
    BuildForm();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The worker and the archive reader go before the objects they use.
    FFiles.Cancel();
    RZip.reset();
    // The zip models show ZipTree and ZipRows, which go before the window's children do, and
    // the views still ask them for rows while the closing window hides them.
    delete ZipFileModel;
    ZipFileModel = nullptr;
    delete ZipTreeModel;
    ZipTreeModel = nullptr;
}

// ---- The form ----

void TMainForm::BuildForm()
{
    auto* central = new QWidget(this);
    auto* main = new QVBoxLayout(central);

    pcMain = new QStackedWidget(central);
    // Directory page.
    auto* dirPage = BuildDirPage(pcMain);
    // The order of these two calls fixes the page numbers: 0 is the directory page and 1 the zip
    // page. Tests of currentIndex() throughout the window rely on it, so a new page can only be
    // added behind them.
    pcMain->addWidget(dirPage);
    pcMain->addWidget(BuildZipPage(pcMain));
    main->addWidget(pcMain, 1);

    // Restore options.
    auto* options = new QGroupBox(central);
    auto* optLayout = new QVBoxLayout(options);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel(Tr("Restore to:"), options));
    cbTarget = new QComboBox(options);
    cbTarget->setEditable(true);
    cbTarget->setCompleter(nullptr);  // a typed target stands as typed
    FitPathCombo(cbTarget);
    btTarget = new QPushButton(QStringLiteral("..."), options);
    btTarget->setToolTip(Tr("Select where to restore files"));
    targetRow->addWidget(cbTarget);
    targetRow->addWidget(btTarget);
    optLayout->addLayout(targetRow);
    auto* overwriteRow = new QHBoxLayout;
    overwriteRow->addWidget(new QLabel(Tr("Overwrite existing files"), options));
    rbOverwriteAll = new QRadioButton(Tr("Always"), options);
    rbOverwriteNone = new QRadioButton(Tr("Never"), options);
    rbOverwriteOlder = new QRadioButton(Tr("Only older"), options);
    // ReadConfig and WriteConfig leave the overwrite choice out, so one made in an earlier session
    // is not carried over and the window is built with the choice that replaces nothing.
    rbOverwriteNone->setChecked(true);
    btnTimeSettings = new QPushButton(QStringLiteral("..."), options);
    btnTimeSettings->setToolTip(Tr("Time comparison"));
    overwriteRow->addWidget(rbOverwriteAll);
    overwriteRow->addWidget(rbOverwriteNone);
    overwriteRow->addWidget(rbOverwriteOlder);
    overwriteRow->addWidget(btnTimeSettings);
    overwriteRow->addStretch();
    optLayout->addLayout(overwriteRow);
    auto* checks = new QHBoxLayout;
    cbProtected = new QCheckBox(Tr("Overwrite write-protected files"), options);
    cbCreationTime = new QCheckBox(Tr("Restore creation time"), options);
    cbResArchive = new QCheckBox(Tr("Reset archive bit"), options);
    checks->addWidget(cbProtected);
    checks->addStretch();
    optLayout->addLayout(checks);
    auto* checks2 = new QHBoxLayout;
    checks2->addWidget(cbCreationTime);
    checks2->addWidget(cbResArchive);
    checks2->addStretch();
    optLayout->addLayout(checks2);
    main->addWidget(options);

    // Progress.
    laFile = new TElidedLabel(central);
    ProgressBar = new QProgressBar(central);
    // RestoreProgress works in whole percent, so this range has to stay 0 to 100.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    laCount = new QLabel(central);
    main->addWidget(laFile);
    main->addWidget(ProgressBar);
    main->addWidget(laCount);

    auto* buttons = new QHBoxLayout;
    btRestore = new QPushButton(Tr("Restore"), central);
    btPause = new QPushButton(Tr("Pause"), central);
    btLog = new QPushButton(Tr("Log"), central);
    btInfo = new QPushButton(Tr("Info"), central);
    bbHelp = new QPushButton(Tr("Help"), central);
    btQuit = new QPushButton(Tr("Quit"), central);
    btRestore->setDefault(true);
    for (QPushButton* b : {btRestore, btPause, btLog, btInfo, bbHelp})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btQuit);
    main->addLayout(buttons);
    setCentralWidget(central);

    // Tests and benches find the controls by these names.
    const std::pair<QObject*, const char*> Names[] {
        {pcMain, "pcMain"},
        {bbDirMode, "bbDirMode"},
        {bbZipMode, "bbZipMode"},
        {edFolder, "edFolder"},
        {fShellTreeView, "fShellTreeView"},
        {ShellTree, "ShellTree"},
        {paUnpack, "paUnpack"},
        {btAllFiles, "btAllFiles"},
        {btNoFiles, "btNoFiles"},
        {rbFiles, "rbFiles"},
        {rbDirs, "rbDirs"},
        {rbSched, "rbSched"},
        {lvShellFiles, "lvShellFiles"},
        {ShellFiles, "ShellFiles"},
        {cbTarget, "cbTarget"},
        {btTarget, "btTarget"},
        {rbOverwriteAll, "rbOverwriteAll"},
        {rbOverwriteNone, "rbOverwriteNone"},
        {rbOverwriteOlder, "rbOverwriteOlder"},
        {btnTimeSettings, "btnTimeSettings"},
        {cbProtected, "cbProtected"},
        {cbCreationTime, "cbCreationTime"},
        {cbResArchive, "cbResArchive"},
        {GzUnPackCB, "GzUnPackCB"},
        {ZipUnpackCB, "ZipUnpackCB"},
        {cbSubDirs, "cbSubDirs"},
        {cbEmptyDirs, "cbEmptyDirs"},
        {pcSource, "pcSource"},
        {tsFiles, "tsFiles"},
        {tsDir, "tsDir"},
        {tsSched, "tsSched"},
        {edDFileFilter, "edDFileFilter"},
        {bbDFilter, "bbDFilter"},
        {bbPreviewDir, "bbPreviewDir"},
        {gbBakFiles, "gbBakFiles"},
        {rbBakIgnore, "rbBakIgnore"},
        {rbBakExclude, "rbBakExclude"},
        {rbBakUse, "rbBakUse"},
        {edtBakSuffix, "edtBakSuffix"},
        {bbResetSuffix, "bbResetSuffix"},
        {dtpBakDate, "dtpBakDate"},
        {bbBakToday, "bbBakToday"},
        {edDirFilter, "edDirFilter"},
        {edDriveId, "edDriveId"},
        {dtpRest, "dtpRest"},
        {bbToday, "bbToday"},
        {edSFileFilter, "edSFileFilter"},
        {bbSFilter, "bbSFilter"},
        {bbPreviewSched, "bbPreviewSched"},
        {lbDRegular, "lbDRegular"},
        {lbSRegular, "lbSRegular"},
        {laUncompress, "laUncompress"},
        {laFile, "laFile"},
        {laCount, "laCount"},
        {ProgressBar, "ProgressBar"},
        {btRestore, "btRestore"},
        {btPause, "btPause"},
        {btOpen, "btOpen"},
        {btLog, "btLog"},
        {btOptions, "btOptions"},
        {btInfo, "btInfo"},
        {bbHelp, "bbHelp"},
        {btQuit, "btQuit"},
        {edZipArchive, "edZipArchive"},
        {bbArchive, "bbArchive"},
        {rbZipFile, "rbZipFile"},
        {rbZipDir, "rbZipDir"},
        {btReload, "btReload"},
        {btZipOpen, "btZipOpen"},
        {bbExpand, "bbExpand"},
        {bbCollaps, "bbCollaps"},
        {btSelAll, "btSelAll"},
        {btSelNone, "btSelNone"},
        {lbCount, "lbCount"},
        {VSplitter, "VSplitter"},
        {tvFiles, "tvFiles"},
        {lvFiles, "lvFiles"},
        {ZipTreeModel, "ZipTreeModel"},
        {ZipFileModel, "ZipFileModel"},
    };
    // The pointers are used without a test, so each control or model in the table must exist by
    // now. A new entry needs its object created further up or in one of the page builders.
    for (const auto& [Control, Name] : Names)
        Control->setObjectName(QLatin1String(Name));

    connect(btRestore, &QPushButton::clicked, this, [this] { btRestoreClick(); });
    connect(btPause, &QPushButton::clicked, this, [this] { btPauseClick(); });
    connect(btLog, &QPushButton::clicked, this, [this] { btLogClick(); });
    connect(btInfo, &QPushButton::clicked, this, [this] { btInfoClick(); });
    connect(bbHelp, &QPushButton::clicked, this, [this] { bbHelpClick(); });
    // Quit takes the same way as closing the window itself: closeEvent decides, and can hold the
    // close back while a scan or a run is going on.
    connect(btQuit, &QPushButton::clicked, this, [this] { close(); });
    connect(btnTimeSettings, &QPushButton::clicked, this, [this] { btnTimeSettingsClick(); });
    connect(bbDirMode, &QPushButton::clicked, this, [this] { SelectZipPage(false); });
    connect(bbZipMode, &QPushButton::clicked, this, [this] { SelectZipPage(true); });
    connect(btTarget, &QPushButton::clicked, this, [this] { btDestClick(); });
}

// The steps build on each other: the settings path needs the program information and the settings
// folder, ReadConfig needs the path, and the command line comes after ReadConfig so that its
// values replace the saved ones.
void TMainForm::FormCreate()
{
    // 1 and 2: sizes as designed, program information.
    InitProgramInfo(QStringLiteral("Unstow"), QStringLiteral(" - Vers. 5.10"),
        QStringLiteral(SORVANE_COPYRIGHT), ProgVersDate, ProgVersName, 3);
    // Needed before ReadConfig, which takes UserPath as the restore target when the settings
    // cannot be read.
    GetUserDataFolders(AppPath, UserPath);
    SvPath = FindMainProgram();
    // 4: the settings folder by the portable rule.
    if (!InitSettingsFolder(TSettingsRule::Portable))
        std::fprintf(stderr, "%s\n",
            qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                              "will not be saved.")));
    IniName = DefaultProgramIniFile();
    MigrateFromSettingsFolder(IniName);
    // Before anything can write over it.
    SettingsProblem = KeepDamagedSettings(IniName);
    // 5 and 6: settings and histories.
    ReadConfig();
    // 8: a private temporary folder per instance; a second instance or another user cannot
    // reach or redirect it.
    FTempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/unstow-XXXXXX"));
    // Without a valid folder SvTempDir gets no path here. The window still works for restoring;
    // only opening a single file is then ruled out, by the disabled button and by the test in
    // btOpenClick.
    if (FTempDir->isValid()) {
        QFile::setPermissions(
            FTempDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SvTempDir = FTempDir->path();
    }
    btOpen->setEnabled(!SvTempDir.isEmpty());
    // The log lies beside the settings file, so IniName must be final before this line.
    LogName = JoinPath(QFileInfo(IniName).absolutePath(), ProgramName + QStringLiteral(".log"));
    // 9: the command line.
    ApplyCommandLine();
    // 10 and 11.
    SetRestoring(false);
    btPause->setEnabled(false);
    UseDarkMode = CommandLine.Dark;
    StartMainForm(UseDarkMode);
    SetStaticTabStops(this, ScreenReaderActive);
    UpdateCaption();
    // The damage was found before ReadConfig, but is told only now, when the window has its style
    // and caption.
    SayDamagedSettings(SettingsProblem);
}

// Carries the settings file into the controls and fields; WriteConfig is its counterpart, and a
// new setting needs a line in both. Source and Target go into fields only, because the command
// line may still replace the source before FormShow puts them into their boxes.
void TMainForm::ReadConfig()
{
    // Read once for the settings and the three histories.
    const TMemIniFile ini(IniName);
    try {
        Config = ReadUnstowConfig(ini, UserPath, DayNumber(QDate::currentDate()));
    } catch (const std::exception&) {
        // Settings that cannot be read do not stop the start: defaults take their place, with the
        // user's folder as target.
        Config = TUnstowConfig();
        Config.Target = UserPath;
    }
    const TUnstowConfig& c = Config;
    // The test asks whether both values are stored, not whether they differ from zero, so a window
    // saved at 0, 0 returns there.
    if (c.Left && c.Top)
        move(*c.Left, *c.Top);
    // A size in pixels fits only the resolution it was saved at. Saved at 96 dots per inch and
    // started at 120, the stored width and height are passed over and the size comes from the free
    // area of the screen.
    const int dpi = screen() ? int(std::lround(screen()->logicalDotsPerInch())) : 96;
    if (c.Width && c.Height && c.PixelsPerInch == dpi)
        resize(*c.Width, *c.Height);
    else if (screen())
        resize(DefaultWindowSize(screen()->availableGeometry().size(), minimumSizeHint()));
    // A position saved on a monitor that is gone would leave the window out of sight.
    if (QGuiApplication::screens().size() == 1)
        FitFormToWorkArea(this);
    Source = c.Source;
    Target = c.Target;
    RMode = c.Mode;
    cbProtected->setChecked(c.ReadProtected);
    cbResArchive->setChecked(c.ArchiveBit);
    // One number holds three check boxes, a bit for each: unpacking gz, unpacking zip and
    // restoring the creation time. WriteConfig joins them again with the same constants.
    GzUnPackCB->setChecked(c.Unpack & UnpackGz);
    // Set only when the file really holds the value. ApplyCommandLine can so tell a choice the
    // user saved from a mere default, which the check box alone would not show.
    if (ini.ValueExists(QStringLiteral("Config"), QStringLiteral("Unpack")))
        FSavedGzUnpack = bool(c.Unpack & UnpackGz);
    ZipUnpackCB->setChecked(c.Unpack & UnpackZip);
    cbCreationTime->setChecked(c.Unpack & UnpackCreationTime);
    cbSubDirs->setChecked(c.SubDirs);
    cbEmptyDirs->setChecked(c.EmptyDirs);
    DeltaTime = c.Timespan;
    DstIgnore = c.IgnoreDst;
    edtBakSuffix->setText(c.BakSuffix);
    dtpBakDate->setDate(DateOfDayNumber(c.BakDate));
    dtpRest->setDate(DateOfDayNumber(c.RestoreDate));
    edDirFilter->setText(c.SubDirMask);
    edDriveId->setText(c.DriveID);
    SetBakMode(c.BakCopies);
    ApplyConfigFilter(FileFilter, c.FilterMode, c.Filter);
    (c.ZipDir ? rbZipDir : rbZipFile)->setChecked(true);
    LoadHistoryCombo(ini, QStringLiteral("Source"), edFolder);
    LoadHistoryCombo(ini, QStringLiteral("ZipArchives"), edZipArchive);
    LoadHistoryCombo(ini, QStringLiteral("Destination"), cbTarget);
    // Comes after the history is loaded: set earlier, the text could be replaced by an item while
    // the list fills.
    edZipArchive->setEditText(c.LastZipArchive);
}

// Puts the command line over the saved settings. What was not given leaves the saved value
// standing, so this must run after ReadConfig and before FormShow uses Source, RMode and FileList.
void TMainForm::ApplyCommandLine()
{
    const TUnstowCommandLine& cl = CommandLine;
    // Without arguments the restore mode of the last session stays.
    if (cl.HasArgs)
        RMode = cl.RMode;
    // WriteConfig does not store which page was shown, so there is no saved value to keep here.
    ZipMode = cl.ZipMode;
    if (!cl.ZipArchive.isEmpty()) {
        rbZipFile->setChecked(true);
        edZipArchive->setEditText(cl.ZipArchive);
    }
    if (!cl.Source.isEmpty())
        Source = cl.Source;
    // Only remembered for now: the names can be selected once FormShow has listed their folder.
    FileList = cl.FileList;
    // A first restore of a .gz file unpacks it; a choice the user saved stands.
    GzUnPackCB->setChecked(GzUnpackAtStart(FSavedGzUnpack, cl.FileList));
    // The notes are gathered first, so that several unknown options or ignored files lead to one
    // message box and not to one each. They do not stop the start.
    QStringList notes;
    for (const QString& option : cl.Unknown)
        notes.append(Tr("Unknown option: %1").arg(option));
    for (const QString& file : cl.Ignored)
        notes.append(Tr("Not in the folder of the first file, ignored: %1").arg(file));
    if (!notes.isEmpty())
        MessageService().ShowMessage(
            mtWarning, ProgramName, notes.join(QLatin1Char('\n')), TMsgDlgButtons {mbOK}, mbOK);
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // A window gets further show events, for example after being hidden. Running FormShow again
    // would reset the mode, the folder and the selection the user has made since.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

// Does the part of the start that needs a visible window. The folder has to be listed before the
// files of the command line can be looked up in it, and the page is chosen last.
void TMainForm::FormShow()
{
    SetFilterDialogIni(IniName, QStringLiteral("FileFilter"));
    ShowFilterSummary();
    // Target was read from the settings into the field only; this is where the box gets it.
    AddComboText(cbTarget, WithoutTrailingSlash(Target), Qt::CaseSensitive);
    SetShellDirIni(IniName, QStringLiteral("DirDialog"));
    if (!Source.isEmpty())
        edFolder->setEditText(Source);
    // A schedule is never restored from an archive: with a source inside one the mode of
    // schedules starts as "whole directory".
    QRadioButton* mode = RMode == 1 ? rbDirs : RMode == 0 ? rbFiles : rbSched;
    if (mode == rbSched && IsInZipPath(edFolder->currentText()))
        mode = rbDirs;
    mode->setChecked(true);
    ShowModeSheet();
    ShowFolder(edFolder->currentText());
    // The files named on the command line, the last one scrolled to.
    QModelIndex last;
    for (const QString& name : std::as_const(FileList)) {
        // A name the folder does not list gives a negative row and is passed over without a
        // message.
        const int row = ShellFiles->RowOf(name);
        if (row < 0)
            continue;
        // Select adds to what is already selected, so the rows of earlier names stay marked.
        lvShellFiles->selectionModel()->select(
            ShellFiles->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Keeps the lowest row in the list, whatever the order on the command line: with names in
        // rows 7 and 2, row 7 stays the one scrolled to.
        if (!last.isValid() || row > last.row())
            last = ShellFiles->index(row, 0);
    }
    if (last.isValid())
        lvShellFiles->scrollTo(last);
    SelectZipPage(ZipMode);
    UpdateCaption();
    raise();
    activateWindow();
}

// Closes at once only when nothing is going on. A scan is told to stop and the close is dropped; a
// run is told to stop and the close is made up for in EndRun.
void TMainForm::closeEvent(QCloseEvent* Event)
{
    if (FScanning) {
        // The scan ends first; the window stays.
        StatusWindow().Stopped = true;
        Event->ignore();
        return;
    }
    if (FRunning) {
        // The run unwinds first; the window closes when its end steps have run.
        FCloseAfterRun = true;
        // The same signals as the Stop button gives. Clearing Restoring also ends a pause, since
        // WaitWhilePaused stops waiting on it; without that a paused run would never reach EndRun.
        Restoring = false;
        FFiles.Cancel();
        if (RZip)
            RZip->Cancel();
        Event->ignore();
        return;
    }
    // Reached only with neither a scan nor a run active, so the settings are taken from controls
    // at rest and nothing still writes to the temporary folder.
    FormClose();
    QMainWindow::closeEvent(Event);
}

void TMainForm::FormClose()
{
    WriteConfig();
    // The per-instance folder goes whole, without following links.
    if (FTempDir) {
        // The path is copied and automatic removal switched off before the object goes, so that
        // DeleteDirectory alone removes the folder. A second call finds FTempDir empty and skips
        // this block.
        const QString path = FTempDir->path();
        FTempDir->setAutoRemove(false);
        FTempDir.reset();
        DeleteDirectory(path, true);
        // With an empty path btOpenClick returns at once and no longer extracts into a folder that
        // is gone.
        SvTempDir.clear();
    }
}

// Collects the controls and fields into Config and saves it with the histories. Config is changed
// in place, so a value without a line here keeps what ReadConfig put there.
void TMainForm::WriteConfig()
{
    TUnstowConfig& c = Config;
    // The position includes the window frame, as the one move() takes in ReadConfig does, so the
    // window does not creep by the frame's width from session to session.
    const QPoint p = pos();
    c.Left = p.x();
    c.Top = p.y();
    c.Width = width();
    c.Height = height();
    c.PixelsPerInch = screen() ? int(std::lround(screen()->logicalDotsPerInch())) : 96;
    // When neither the splitter nor the pages have a width yet, the split read at the start is
    // kept unchanged.
    if (FSplitApplied && VSplitter->width() > 0)
        c.Split = SplitText(lvFiles->width(), VSplitter->width());
    else if (pcMain->width() > 0)  // the zip page was not shown: the width it would have had
        c.Split = SplitText(SplitWidth(c.Split, pcMain->width()), pcMain->width());
    c.Source = edFolder->currentText();
    c.Target = WithoutTrailingSlash(cbTarget->currentText());
    // 0 stands for picked files, 1 for a whole directory and 2 for a schedule. FormShow translates
    // the number back with the same meaning.
    c.Mode = rbFiles->isChecked() ? 0 : rbDirs->isChecked() ? 1 : 2;
    c.ReadProtected = cbProtected->isChecked();
    c.ArchiveBit = cbResArchive->isChecked();
    c.Unpack = (GzUnPackCB->isChecked() ? UnpackGz : 0) | (ZipUnpackCB->isChecked() ? UnpackZip : 0)
        | (cbCreationTime->isChecked() ? UnpackCreationTime : 0);
    c.SubDirs = cbSubDirs->isChecked();
    c.EmptyDirs = cbEmptyDirs->isChecked();
    c.Timespan = DeltaTime;
    c.IgnoreDst = DstIgnore;
    c.BakCopies = BakMode;
    c.BakSuffix = edtBakSuffix->text();
    c.BakDate = DayNumber(dtpBakDate->date());
    c.RestoreDate = DayNumber(dtpRest->date());
    c.SubDirMask = edDirFilter->text();
    c.DriveID = edDriveId->text();
    StoreConfigFilter(FileFilter, c.FilterMode, c.Filter);
    c.ZipDir = rbZipDir->isChecked();
    c.LastZipArchive = edZipArchive->currentText();
    // A failed save is shown and then passed over: FormClose goes on with its clean-up and the
    // window still closes.
    try {
        // The settings and the histories in one write.
        std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForWrite(IniName);
        ini->WriteProgramInfo(QStringLiteral("Program"), ProgramName);
        ini->WriteProgramInfo(
            QStringLiteral("Version"), ProgVersionText(4, QStringLiteral("0.0.0.0")));
        WriteUnstowConfig(*ini, c);
        SaveHistoryCombo(*ini, QStringLiteral("Source"), edFolder, true);
        SaveHistoryCombo(*ini, QStringLiteral("ZipArchives"), edZipArchive, true);
        SaveHistoryCombo(*ini, QStringLiteral("Destination"), cbTarget, true);
        ini->UpdateFile();
    } catch (const EIniFileError& e) {
        ErrorDialog(e.Message());
    } catch (const std::exception& e) {
        ErrorDialog(QString::fromLocal8Bit(e.what()));
    }
}

void TMainForm::UpdateCaption()
{
    setWindowTitle(UnstowCaption(pcMain->currentIndex() != 0));
}

void TMainForm::SelectZipPage(bool Zip)
{
    // The page is fixed during a run, because ShowRunSummary reads it afterwards to tell which
    // mode has ended.
    if (FRunning)
        return;
    const bool wasZip = pcMain->currentIndex() == 1;
    pcMain->setCurrentIndex(Zip ? 1 : 0);
    UpdateCaption();
    // The shared controls below the pages follow the page ("Restore creation time" has no
    // meaning for zip entries).
    ApplyDirPageView();
    AdjustColumns();
    // Only a real change of page counts as entering: pressing the zip button while that page is
    // shown does not repeat the work. At the start the directory page is current, so opening
    // directly in zip mode counts too.
    if (Zip && !wasZip)
        ZipPageEntered();
}

void TMainForm::ShowFilterSummary()
{
    // Both filter fields show the one FileFilter, so they and their marks always have to be
    // updated together.
    const QString text = FilterSummaryText(FileFilter);
    edDFileFilter->setText(text);
    edSFileFilter->setText(text);
    lbDRegular->setVisible(FileFilter.Regular());
    lbSRegular->setVisible(FileFilter.Regular());
}

// Keys arrive here only when the control with the focus has not used them, so Ctrl+A in a text
// field can still mark its text. Keys without a meaning here go to the base class and return
// before the accept below.
void TMainForm::keyPressEvent(QKeyEvent* Event)
{
    const bool ctrl = Event->modifiers() & Qt::ControlModifier;
    if (Event->key() == Qt::Key_F1) {
        bbHelpClick();
    } else if (Event->key() == Qt::Key_F5) {
        // On the directory page the list is not read anew during a run or a scan; the key is then
        // accepted but has no effect.
        if (!FRunning && !FScanning && pcMain->currentIndex() == 0)
            ShowFolder(edFolder->currentText());
        else if (pcMain->currentIndex() != 0)
            btReloadClick();
    } else if (Event->key() == Qt::Key_F11) {
        HandleHintKey(Event);
    } else if (ctrl && Event->key() == Qt::Key_A) {
        if (pcMain->currentIndex() == 0)
            SelectAllFiles(true);
        else
            SelectAllZip(true);
    } else if (ctrl && Event->key() == Qt::Key_N) {
        if (pcMain->currentIndex() == 0)
            SelectAllFiles(false);
        else
            SelectAllZip(false);
    } else {
        QMainWindow::keyPressEvent(Event);
        return;
    }
    Event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* Event)
{
    QMainWindow::resizeEvent(Event);
    AdjustColumns();
}

// ---- Services of the window ----

void TMainForm::bbHelpClick()
{
    ShowHelpTopic(pcMain->currentIndex() != 0 ? QStringLiteral("sv-restore.html#zip")
                                              : QStringLiteral("sv-restore.html#svrest"));
}

void TMainForm::btInfoClick()
{
    InfoDialogAt(
        TopLeftPointOffset(btInfo, QPoint(30, 0)), BuildAboutText(SvPath, ProgVersDate, 3));
}

void TMainForm::btLogClick()
{
    // The log is written at the end of a run, so before the first one there may be no file yet.
    if (!QFileInfo::exists(LogName)) {
        ErrorDialogAt(TopLeftPoint(btLog), Tr("Log file not found: ") + LogName);
        return;
    }
    TLogView log;
    log.Title = windowTitle();
    log.File = LogName;
    log.SectionMark = QStringLiteral("Unstow");
    InitPrinterSettings(log.Printer);
    ShowLogViewer(log);
}

void TMainForm::btOptionsClick()
{
    const TModalResult answer = ConfirmYesNoDialogAt(BottomLeftPoint(btOptions),
        Tr("Associate this program with the gz, gze and enc file extensions\n"
           "to open packed and encrypted files created by Sorvane by double-click?"));
    // No is an answer to carry out as well and is passed on as false. Leaving the box in another
    // way changes nothing.
    if (answer != mrYes && answer != mrNo)
        return;
    const int error = SetFileAssociations(UserAssociationPaths(), ProgramFile, answer == mrYes);
    if (error != 0)
        ErrorDialog(FormatSystemError(error));
}

void TMainForm::btnTimeSettingsClick()
{
    TTimeCompareDialog dialog(this);
    // The dialog works on copies, so the members change only when it is confirmed. The next
    // overwrite check then uses the new values.
    int diff = DeltaTime;
    bool dst = DstIgnore;
    if (dialog.Execute(BottomLeftPoint(btnTimeSettings), diff, dst)) {
        DeltaTime = diff;
        DstIgnore = dst;
    }
}

void TMainForm::btFilterClick()
{
    // Keeps the filter the same for the whole of a run.
    if (FRunning)
        return;
    if (ExecuteFilterDialog(
            Tr("Filter for filenames"), Tr("Restore files"), FileFilter, true, true))
        ShowFilterSummary();
}

// ---- The rules on the window's controls ----

TOverwriteRule TMainForm::OverwriteRule() const
{
    // Built from the controls anew for each check instead of being held for a run. If neither
    // Always nor Only older is set, the result is Never.
    TOverwriteRule rule;
    rule.Mode = rbOverwriteAll->isChecked() ? omAlways
        : rbOverwriteOlder->isChecked()     ? omOnlyOlder
                                            : omNever;
    rule.DeltaTime = DeltaTime;
    rule.DstIgnore = DstIgnore;
    return rule;
}

// Returns 0 when the file may be written; another value is the outcome, which RestoreOneFile and
// ExtractZipEntry hand to their caller unchanged. SourceTime is in Unix seconds. Seen, when given,
// takes up what the check found at the target.
int TMainForm::CheckOverwrite(
    const QString& DestName, qint64 SourceTime, std::optional<platform::AtomicFile::Seen>* Seen)
{
    return OverwriteCheck(OverwriteRule(), cbProtected->isChecked(), DestName, SourceTime, Seen);
}

QString TMainForm::RestoredNameFor(const QString& Name) const
{
    return RestoredFileName(Name, GzUnPackCB->isChecked(), ZipUnpackCB->isChecked());
}

void TMainForm::ClearPassword()
{
    // Called at the end of a run and after a file was opened, so a password typed for one does not
    // carry over to the next.
    FFiles.ClearPassword();
}

// ---- The restore run ----

void TMainForm::SetRestoring(bool On)
{
    // A pause is dropped whether a run starts or ends, so a new run cannot begin on hold and the
    // button's text fits again.
    RestPaused = false;
    btPause->setText(Tr("Pause"));
    btPause->setToolTip(Tr("Pause"));
    btPause->setEnabled(On);
    // Differs from FRunning: this one says that work may go on and is cleared to ask for a stop,
    // while FRunning lasts until EndRun has cleaned up.
    Restoring = On;
    // Opening a file uses the same FFiles and RZip as a run, so the two must not overlap.
    btOpen->setEnabled(!On && !SvTempDir.isEmpty());
}

void TMainForm::ShowRestoreCount(int Count, int Total)
{
    laCount->setText(RestoreCountText(Count, Total));
}

void TMainForm::btRestoreClick()
{
    // The whole run takes place inside this method, so a click that finds FRunning set arrives
    // while the first call is still at work.
    if (FRunning) {
        // Stop only cancels: the run sees it at its next check, and its end steps run once,
        // when it has really ended.
        Restoring = false;
        FFiles.Cancel();
        if (RZip)
            RZip->Cancel();
        return;
    }
    if (IsWaiting() || FScanning)
        return;
    // Set before any dialog can appear. Handlers called from then on, such as those for changing
    // the page or opening a file, see that a run is on.
    FRunning = true;
    FNotRestored = FAsIs = 0;
    FFailureShown = false;
    // Asked once, so that the files of one run agree; PrepareFiles passes it on as long as
    // FRunning is set.
    FNewFileMode = platform::defaultFileMode();
    LogList.clear();
    LogList.append(TitleWithVersion(4));
    LogList.append(QStringLiteral("  ==> ") + Tr("Start: ")
        + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    btRestore->setText(Tr("Stop"));
    // Taken once for the run. What is typed into the box later does not redirect the files still
    // to come.
    Target = WithoutTrailingSlash(cbTarget->currentText());
    AddComboHistory(cbTarget, Target, Qt::CaseSensitive);
    if (pcMain->currentIndex() != 0) {
        UpdateComboHistory(edZipArchive, Qt::CaseSensitive);
        // Only the button of the other page is locked; EndRun frees both without having to know
        // which mode ran.
        bbDirMode->setEnabled(false);
        RestoreFromZip();
    } else {
        UpdateComboHistory(edFolder, Qt::CaseSensitive);
        bbZipMode->setEnabled(false);
        if (rbFiles->isChecked())
            RestoreSelectedFiles();
        else if (rbDirs->isChecked())
            RestoreFolder();
        else
            RestoreScheduled(false);
    }
    // Also reached when a mode gives up early, for instance because the target was not confirmed,
    // so the modes can simply return without undoing anything.
    EndRun();
}

void TMainForm::EndRun()
{
    // FRunning is still set here: should the log's error box appear, the Restore button behind it
    // cannot start a second run.
    WriteLog();
    btRestore->setText(Tr("Restore"));
    laFile->clear();
    ProgressBar->setValue(0);
    bbZipMode->setEnabled(true);
    bbDirMode->setEnabled(true);
    SetRestoring(false);
    ClearPassword();
    // Has to be cleared before the close() below. Otherwise closeEvent would take the window for
    // busy, ask for another close after the run and leave it open.
    FRunning = false;
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        close();
    }
}

void TMainForm::WriteLog()
{
    // A name whose bytes are no text is written as the lists show it, never as '?'.
    const QByteArray text =
        platform::shownName(LogList.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // Whole or not at all, but not synced: a log lost with the machine is written anew by the
    // next run, and the wait for the disk would hold every run's end.
    const int error = platform::writeLog(LogName, text, platform::LogWrite::Replace,
        platform::AtomicFile::Mode::KeepOrDefault, false);
    // A log that cannot be written is told, but does not change the result of the run.
    if (error != 0)
        ErrorDialog(Tr("Error writing to \"%1\"").arg(LogName) + QLatin1Char('\n')
            + FormatSystemError(error));
}

// Called between two files. It waits as long as the pause lasts and returns false when the run is
// to end. Stop works during a pause too, because clearing Restoring also ends the wait.
bool TMainForm::WaitWhilePaused()
{
    if (RestPaused)
        WaitUntil([this] { return !RestPaused || !Restoring; });
    return Restoring;
}

// Restores the names marked in the list, from a plain folder or from inside an archive. The
// selection is fixed first, then names that cannot work are sorted out, and the loop sends the
// rest to RestoreOneFile or ExtractZipEntry. The result of each decides which counter and which
// list it goes to, and ShowRunSummary reports from those.
void TMainForm::RestoreSelectedFiles()
{
    if (!ConfirmTarget(false))
        return;
    // The names picked are those of the folder the list shows, whatever was typed since.
    const QString folder = ShellFiles->Folder();
    QString archive = folder;
    QString inner;
    // Parts the shown folder into the archive file and the folder within it; for a plain directory
    // the copy in archive is not used. The test that follows is needed since the source may have
    // gone after it was listed.
    const bool inZip = SplitZipPathFirst(archive, inner);
    if (inZip ? !QFileInfo(archive).isFile() : !QFileInfo(folder).isDir()) {
        ErrorDialog(inZip ? Tr("File\n\"%1\"\nnot found!").arg(archive)
                          : Tr("Directory \"%1\" not found!").arg(folder));
        return;
    }
    SetRestoring(true);
    FFound = FRestored = FErrors = FKept = FNotRestored = FAsIs = 0;
    ErrorList.clear();
    // A copy of the selection: marking other rows while the run handles window events does not
    // change what is restored.
    QStringList selected = SelectedShellFiles();
    if (selected.isEmpty()) {
        ErrorDialog(Tr("No files selected!"));
        return;
    }
    const bool single = selected.size() < 2;
    // Maps an entry's full name to its index, so finding a file does not mean going through the
    // archive again for each name. Should a name occur twice, the later entry counts, as insert
    // replaces the value.
    QHash<QString, int> entries;
    if (inZip) {
        LogList.append(Tr("Restore files from zip archive") + QStringLiteral(": ") + archive);
        try {
            RZip = std::make_unique<TZipRead>(archive, QByteArray(), 0, DecryptBufSize);
            RZip->ReadDirectory(LiveWhileReading());
            for (int i = 0; i < RZip->Count(); ++i)
                if (const TPkHeader entry = RZip->Entry(i); !entry.IsDir)
                    entries.insert(entry.Name, i);
        } catch (const EZipError& e) {
            // A damaged archive ends the mode as a failed file would.
            RZip.reset();
            selected.clear();
            FileFailed(archive, 0, e.Text());
        }
    }
    // Files restored into another folder cannot change those still to come: they are read
    // ahead of their restore.
    // What the list shows and no file behind it can restore is said with its reason.
    QHash<QString, QString> refused;
    if (!inZip)
        for (const QString& name : selected)
            if (const TLinkProblem problem = LinkProblemOf(JoinPath(folder, name));
                problem != lpNone)
                refused.insert(name, LinkProblemText(problem));
    std::optional<TSourceReadAhead> ahead;
    if (!inZip && selected.size() > 1 && DistinctFolders(folder, Target)) {
        // Next() is not told a name and hands out sources in the order of this list, so it must
        // hold exactly the files the loop restores, in the same order. Of a, b and c with b
        // refused, the second call has to give c; that is why refused names are left out here and
        // skipped before RestoreOneFile below.
        QStringList paths;
        paths.reserve(selected.size());
        for (const QString& name : selected)
            if (!refused.contains(name))
                paths.append(JoinPath(folder, name));
        ahead.emplace(std::move(paths), SmallSourceSize);
    }
    // Two ways of ending early, kept apart only for the reason that is logged: cancelled comes
    // from a file's own result, stopped from Restoring being cleared. Neither leaves the loop,
    // because the remaining names still have to be listed.
    bool cancelled = false;
    bool stopped = false;
    for (const QString& name : selected) {
        // Inside an archive this is the entry's full name: folder "docs" and name "a.txt" give
        // "docs/a.txt". At the top level the name stands alone, since a leading slash would match
        // no entry.
        const QString path = inZip ? (inner.isEmpty() ? name : inner + QLatin1Char('/') + name)
                                   : JoinPath(folder, name);
        if (!cancelled && !stopped && !WaitWhilePaused())
            stopped = true;
        if (cancelled || stopped) {
            // Every file the run did not come to is named.
            ++FFound;
            FileNotRestored(path, cancelled ? DroppedReason() : StoppedReason());
            continue;
        }
        // Counted before the outcome is known. Together with the count above for names not
        // reached, FFound ends as the number of names picked.
        ++FFound;
        if (DisplayDue())
            laFile->setText(AbbreviatePath(platform::shownName(path), 80));
        LogList.append((inZip ? QStringLiteral("  ->  ") : QString()) + Tr("Restore: ")
            + platform::shownName(path) + Tr(" to ") + Target);
        if (const auto reason = refused.constFind(name); reason != refused.constEnd()) {
            FileNotRestored(path, *reason);
            continue;
        }
        QString dest;
        int result = 0;
        // Cleared for each file, since an archive entry does not set it and RestoreOneFile can
        // return before it does. Otherwise a name that was too long would be reported again for
        // the next file.
        FLastSource = TRestoreSource();
        if (!inZip) {
            result = RestoreOneFile(path, Target, false, dest, ahead ? &*ahead : nullptr);
        } else {
            const auto entry = entries.constFind(path);
            if (entry == entries.constEnd() || !RZip)
                result = cmNotFound;
            else if (!ZipEntryDestination(Target, path, dest))
                result = ZipEntryRefused;
            else
                result = ExtractZipEntry(*entry, path, false, dest);
        }
        if (result == RestoreCancelled) {
            // Cancel ends the run: this file and those still to come are left out.
            FileNotRestored(path, DroppedReason());
            cancelled = true;
            continue;
        }
        if (result == RestoreLeftAlone) {
            LogList.append(QStringLiteral("   => ") + Tr("An existing file was not overwritten"));
            ++FKept;
        } else if (result == RestoreSkipped) {
            FileNotRestored(path, SkippedReason());
        } else if (result == RestoreWriteProtected) {
            // Unlike a file kept by the overwrite rule, a write-protected target is reported as a
            // failure, with a text of its own and no error code.
            FileFailed(path, 0, WriteProtectedText());
        } else if (result > 0 && single) {
            // One file alone: its failure is shown at once, with its name, and counted.
            const QString text = LastFailureText(result);
            FileFailed(path, result, text);
            ErrorDialog(Tr("Error restoring file: ") + platform::shownName(path) + QLatin1Char('\n')
                + text);
            // Keeps ShowRunSummary from showing a second box for the same failure.
            FFailureShown = true;
        } else if (result > 0) {
            FileFailed(path, result);
        } else if (result == 0) {
            ++FRestored;
            // Counts gz files that were restored still packed because unpacking is switched off;
            // the summary mentions them.
            if (!inZip && !GzUnPackCB->isChecked() && IsGzName(name))
                ++FAsIs;
            // The file counts as restored all the same. The note gives the name it really got,
            // which nobody would otherwise look for.
            if (FLastSource.NameTooLong)
                ListRenamed(
                    LogList, ErrorList, path, QFileInfo(dest).fileName(), NameTooLongNote());
            if (DisplayDue())
                ShowRestoreCount(FRestored, 0);
        }
        if (!Restoring)
            stopped = true;
    }
    // Closes the archive before the summary box opens, so it is not held for as long as that box
    // waits for an answer.
    RZip.reset();
    ShowRunSummary();
}

void TMainForm::ShowRunSummary()
{
    // A run never changes the page: it tells which mode ends.
    const bool zip = pcMain->currentIndex() != 0;
    const QPoint at = BottomLeftPoint(zip ? static_cast<QWidget*>(lvFiles) : laUncompress);
    ShowRestoreCount(FRestored, 0);
    ProgressBar->setValue(ProgressBar->maximum());  // the run has ended, whatever came last
    // Errors take precedence over the usual counts. The variable zip means the page, not the
    // source: files picked out of an archive on the directory page are summed up as restored of
    // found.
    const QString count = FErrors > 0 ? ErrorSummaryText(FRestored, FErrors)
        : zip                         ? ZipCopiedText(FRestored)
                                      : RestoreCountText(FRestored, FFound);
    const QString text = WithLines(
        WithKeptText(count, FKept), {NotRestoredText(FNotRestored), CompressedAsIsText(FAsIs)});
    // Every file not restored is named: in the details whenever there is one to name.
    if (FFailureShown)
        ;  // the one file's own box told it
    else if (ErrorList.isEmpty())
        InfoDialogAt(at, text);
    else
        ShowDetailInfo(
            at, windowTitle(), text, ErrorList, FErrors > 0 || FNotRestored > 0 ? iiError : iiInfo);
    if (!zip) {
        if (FAsIs > 0)
            LogList.append(QStringLiteral("   => ") + CompressedAsIsText(FAsIs));
        LogList.append(RestoreSummaryLine(FRestored, FFound, FErrors, FNotRestored));
    }
    btPause->setEnabled(false);
}

// Without a run there is nothing to hold. The loop notices RestPaused only between two files, so
// the file in work is held through FFiles and, if one is active, the archive reader's thread.
void TMainForm::btPauseClick()
{
    if (!Restoring)
        return;
    RestPaused = !RestPaused;
    btPause->setText(RestPaused ? Tr("Continue") : Tr("Pause"));
    btPause->setToolTip(RestPaused ? Tr("Continue") : Tr("Pause"));
    FFiles.SetPaused(RestPaused);
    if (RZip && RZip->CurrentThread())
        RZip->CurrentThread()->SetPaused(RestPaused);
}

// One callback carries two things: a negative count announces the size, other counts are the
// amount done. After -2000 a call with 500 shows 25 percent. An announced size starts the bar at
// 0, and a size of zero never gets as far as the division.
void TMainForm::RestoreProgress(qint64 ACount)
{
    int value = 0;
    if (ACount < 0)
        FSize = -ACount;
    else if (FSize > 0)
        value = int(std::lround(double(ACount) / double(FSize) * 100.0));
    if (DisplayDue())
        ProgressBar->setValue(value);
}

bool TMainForm::DisplayDue()
{
    // A repaint of the window costs more than restoring a small file: the labels and the bar
    // show the run's state at most every few hundredths of a second.
    if (FDisplayed.isValid() && FDisplayed.elapsed() < TWorkerControl::DeliveryIntervalMs)
        return false;
    // A true answer starts the next interval, so asking is not free of effect: a second question
    // straight after the first gets false. The file name, the count and the bar share this one
    // timer, and values that must appear, as at the end of a run, are set without asking.
    FDisplayed.start();
    return true;
}

// Connects the worker with the window: password prompt, progress, pause and stop. The callbacks
// hold a pointer to this window, so they must not be used after it is gone.
TFileHooks TMainForm::FileHooks()
{
    TFileHooks hooks;
    hooks.AskPassword = [this](const QString& Prompt, QString& Password, bool Skip) {
        // Over this window, whichever window the desktop thinks is active.
        TPasswordDialog dialog(this);
        dialog.SetLimitBytes(true);
        int encMode = 0;
        return int(dialog.Execute(
            DefaultDialogPos, windowTitle(), Prompt, Skip, false, Password, encMode));
    };
    hooks.Progress = [this](qint64 Count) { RestoreProgress(Count); };
    hooks.Paused = [this] { return RestPaused; };
    // Both flags are needed because btOpenClick uses these hooks outside a run, when Restoring is
    // false. Without FRunning in the test, opening a file would count as stopped from the start.
    hooks.Stopped = [this] { return !Restoring && FRunning; };
    return hooks;
}

// Must come before each call that lets FFiles write, as it copies the current state of the check
// boxes.
void TMainForm::PrepareFiles()
{
    FFiles.CopyCreationTime = cbCreationTime->isChecked();
    FFiles.ResetArchiveBit = cbResArchive->isChecked();
    // FNewFileMode belongs to the run that read it, so a file opened outside a run is given no
    // mode.
    FFiles.NewFileMode = FRunning ? std::optional<quint32>(FNewFileMode) : std::nullopt;
}

// Opens the source, finds out what kind it is, applies the overwrite rule and lets the worker
// write. The result is 0, an error code or the outcome of the overwrite check. ADestName is left
// alone on the early returns, so callers may rely on it only after 0. With Ahead, the source comes
// from the next place in its list and ASourceName must name that same file.
int TMainForm::RestoreOneFile(const QString& ASourceName, const QString& ADestDir, bool NoCheck,
    QString& ADestName, TSourceReadAhead* Ahead)
{
    // Opened once: the kind detection reads the headers from it and the worker restores from
    // it; a small file is read whole at once.
    TOpenedSource opened;
    // Keeps the failure of an earlier file from being told as this one's.
    FFiles.LastFailure = {};
    const int e =
        Ahead ? Ahead->Next(opened) : OpenRestoreSource(ASourceName, SmallSourceSize, opened);
    if (e == ENOENT || e == ENOTDIR || e == EISDIR || e == EINVAL) {
        // Gone since the list was read, or no file at all: an error, never "kept".
        const CopyErrorCode code = e == ENOENT || e == ENOTDIR ? ceSourceNotFound : ceOpenFailed;
        // The action and its cause are joined into one code, while the system's error number is
        // kept beside it for the message.
        FFiles.LastFailure = {ceActCopy | code, e, {}, ASourceName};
        return FFiles.LastFailure.Code;
    }
    // A file that cannot be opened or read goes to the worker by name, which says why.
    if (e != 0 && platform::statFile(ASourceName, true, opened.Status) != 0) {
        FFiles.LastFailure = {ceActCopy | ceSourceNotFound, e, {}, ASourceName};
        return FFiles.LastFailure.Code;
    }
    const bool gz = GzUnPackCB->isChecked();
    const bool zip = ZipUnpackCB->isChecked();
    const TRestoreSource source = e == 0 ? DetectRestoreSource(*opened.Stream, ASourceName, gz, zip,
                                      &opened.GzHeader, &opened.GzBodyStart)
                                         : DetectRestoreSource(ASourceName, gz, zip);
    FLastSource = source;
    // The kind of source decides the name, which can differ from the source's own when it is
    // unpacked. The overwrite check has to look at this name.
    const QString dest = JoinPath(ADestDir, source.DestName);
    // Carries what the overwrite check saw at the target on to the worker. With NoCheck nothing
    // was looked at, and a null pointer is passed.
    std::optional<platform::AtomicFile::Seen> seen;
    if (!NoCheck)
        if (const int check = CheckOverwrite(dest, opened.Status.writeTime.tv_sec, &seen))
            return check;
    PrepareFiles();
    return FFiles.RestoreFileAs(ASourceName, source, opened.Status.size, dest, false, ADestName,
        FileHooks(), e == 0 ? &opened : nullptr, seen ? &*seen : nullptr);
}

// The archive counterpart of RestoreOneFile, with the same kind of results. RZip must have read
// its directory, as Index counts in it. The caller works out DestFileName; missing folders on the
// way to it are created here.
int TMainForm::ExtractZipEntry(
    int Index, const QString& EntryName, bool NoCheck, const QString& DestFileName, bool Skip)
{
    FFiles.LastFailure = {};
    if (!RZip)
        return ceActZip | ceSourceNotFound;
    const QString folder = QFileInfo(DestFileName).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return ceActZip | ceCreateFailed;
    const TPkHeader entry = RZip->Entry(Index);
    // The archive's DOS time is converted first, because CheckOverwrite compares in Unix seconds.
    if (!NoCheck)
        if (const int check = CheckOverwrite(DestFileName, DosTimeToUnixTime(entry.TimeStamp)))
            return check;
    PrepareFiles();
    return FFiles.ExtractZipEntry(*RZip, Index, EntryName, DestFileName, Skip, FileHooks());
}

// Opens the current row, not the selection, through a copy in the private folder, so the backup
// itself is not handed to another program. A path into an archive, a whole archive and a plain
// file take different ways to that copy and meet again at the result.
void TMainForm::btOpenClick()
{
    if (FRunning || IsWaiting() || SvTempDir.isEmpty())
        return;
    const QString current = ShellFiles->NameAt(lvShellFiles->currentIndex().row());
    if (current.isEmpty())
        return;
    // The file of the folder the list shows, whatever was typed since.
    const QString path = JoinPath(ShellFiles->Folder(), current);
    QString extracted;
    int result = 0;
    int entries = 0;
    QString archive = path;
    QString inner;
    if (SplitZipPathFirst(archive, inner)) {
        // A file of an archive's folder is extracted when the archive lists it, an archive
        // itself when it holds exactly one entry.
        result = inner.isEmpty() ? cmNotFound : RestoreLeftAlone;
        try {
            RZip = std::make_unique<TZipRead>(archive, QByteArray(), 0, DecryptBufSize);
            RZip->ReadDirectory(LiveWhileReading());
            int index = -1;
            if (inner.isEmpty()) {
                entries = RZip->Count();
                if (entries == 1)
                    index = 0;
            } else {
                for (int i = 0; i < RZip->Count() && index < 0; ++i) {
                    const TPkHeader entry = RZip->Entry(i);
                    // The full name including folders has to match, so a file of the same name in
                    // another folder of the archive is not taken.
                    if (!entry.IsDir && entry.Name == inner)
                        index = i;
                }
            }
            if (index >= 0) {
                const QString entryName = RZip->Filename(index);
                // An entry of a folder goes to the private folder by its file name alone.
                const QString stored = inner.isEmpty()
                    ? entryName
                    : entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1);
                // Still empty after the next call means that the entry's name gave no place in the
                // folder; that is reported as an error and nothing is written.
                QString name;
                ZipEntryDestination(SvTempDir, stored, name);
                if (name.isEmpty()) {
                    result = ceActZip | ceSourceNotFound;
                } else {
                    extracted = name;
                    // NoCheck is true: the private folder may hold a copy from an earlier click,
                    // which is replaced without asking.
                    result = ExtractZipEntry(index, entryName, true, name);
                }
            }
        } catch (const EZipError& e) {
            result = e.Failure.Code;
            // The failure travels in the exception and must be copied to where LastFailureText
            // finds it, since RZip is discarded right after.
            FFiles.LastFailure = e.Failure;
        } catch (const std::exception&) {
            result = ceActZip | ceOpenFailed;
        }
        RZip.reset();
    } else {
        // A listed name with no file behind it that can be opened says why.
        QString reason;
        if (const TLinkProblem problem = LinkProblemOf(path); problem != lpNone)
            reason = LinkProblemText(problem);
        if (!reason.isEmpty()) {
            ErrorDialog(
                Tr("Not restored: ") + platform::shownName(path) + QLatin1Char('\n') + reason);
            return;
        }
        result = RestoreOneFile(path, SvTempDir, true, extracted);
    }
    ClearPassword();
    // Tested before the general error branch, because holding no single entry to open is
    // information for the user and not a failure.
    if (result == cmNotFound) {
        InfoDialog(path + QStringLiteral(": ") + FileCountText(entries));
    } else if (result == 0) {
        OpenExtracted(extracted);
    } else if (result > 0) {
        ErrorDialog(Tr("Error restoring file: ") + platform::shownName(path) + QLatin1Char('\n')
            + LastFailureText(result));
    }
}

// Hands the extracted copy to the desktop. Its existence is checked first, so a missing file is
// not reported as a missing association.
void TMainForm::OpenExtracted(const QString& FileName)
{
    if (!QFileInfo::exists(FileName)) {
        ErrorDialog(Tr("File\n\"%1\"\nnot found!").arg(FileName));
        return;
    }
    // Nothing from an archive runs by a double-click: no execute bits.
    QFile::setPermissions(FileName,
        QFile::permissions(FileName)
            & ~(QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther));
    if (!OpenDocument(FileName))
        ErrorDialog(Tr("File name association not found or invalid!"));
}
