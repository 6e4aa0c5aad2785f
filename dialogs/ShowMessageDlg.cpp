/*
 * Shows message boxes in two steps: plain functions first decide icon, caption, buttons and
 * results as a TMsgBoxLayout, then TShowMsgDialog turns that layout into a modal window. The short
 * routines such as ErrorDialog and ConfirmDialog go through ExecuteMsgDialog, which opens a window
 * when the window service is the installed message service and otherwise hands the question to the
 * service in place. InstallMsgWindows makes that choice and has to run before windows can appear
 * through these routines. The F11 help at the end finds a hint for the focused control and shows
 * it in the same kind of box.
 */
#include "dialogs/ShowMessageDlg.h"

#include "common/ProgramStart.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

const QString Domain = QStringLiteral("dialogs");

constexpr int IconSize = 32;
constexpr int InfoTop = 12;
constexpr int IconLeft = 12;
constexpr int IconGap = 12;
constexpr int ButtonSpacing = 6;
// The buttons of a box share one width: that of the widest, but not less than this.
constexpr int MinButtonWidth = 88;

// How many milliseconds one unit of Delay lasts. It is shared by the whole program and also scales
// the time derived from the text length.
int TimeUnitMs = 1000;

// A box without an icon gets the same caption as an information box.
QString CaptionFor(TMsgIcon Icon)
{
    switch (Icon) {
    case TMsgIcon::Warning:
        return TrD(Domain, "Warning");
    case TMsgIcon::Error:
        return TrD(Domain, "Error");
    case TMsgIcon::Question:
        return TrD(Domain, "Confirm");
    case TMsgIcon::Information:
    case TMsgIcon::None:
        break;
    }
    return TrD(Domain, "Information");
}

// The struct is filled by position, with Default and Result before Kind, unlike the parameters
// here; a change to the member order must be followed in this one place.
TMsgButtonLayout Button(
    const QString& Caption, TMsgGlyph Glyph, TMsgDlgBtn Kind, bool Default, TModalResult Result)
{
    return {Caption, Glyph, Default, Result, Kind};
}

// The default is decided by mbYes even when Kind says otherwise: the confirm-error box passes mbOK
// as its kind and still has its default on this button when the caller asks for mbYes.
TMsgButtonLayout YesButton(
    TMsgDlgBtn DefaultButton, TModalResult Result = mrYes, TMsgDlgBtn Kind = mbYes)
{
    return Button(TrD(Domain, "&Yes"), TMsgGlyph::Yes, Kind, DefaultButton == mbYes, Result);
}

TMsgButtonLayout NoButton(TMsgDlgBtn DefaultButton)
{
    return Button(TrD(Domain, "&No"), TMsgGlyph::No, mbNo, DefaultButton == mbNo, mrNo);
}

// Never the default, so a caller who asks for mbCancel gets a box in which no button is marked;
// DefaultResult then falls back to the Escape result.
TMsgButtonLayout CancelButton()
{
    return Button(TrD(Domain, "Cancel"), TMsgGlyph::Cancel, mbCancel, false, mrCancel);
}

// Carries the kind and result of Cancel under another caption, so the button gives the same
// mrCancel as the timer. It is the default whatever the caller asks for.
TMsgButtonLayout CloseButton()
{
    return Button(TrD(Domain, "&Close"), TMsgGlyph::Close, mbCancel, true, mrCancel);
}

// The caption and glyph of a button the message service names.
TMsgButtonLayout ServiceButton(TMsgDlgBtn Kind, TMsgDlgBtn DefaultButton)
{
    QString caption;
    TMsgGlyph glyph = TMsgGlyph::None;
    switch (Kind) {
    case mbYes:
        caption = TrD(Domain, "&Yes");
        glyph = TMsgGlyph::Yes;
        break;
    case mbNo:
        caption = TrD(Domain, "&No");
        glyph = TMsgGlyph::No;
        break;
    case mbOK:
        caption = TrD(Domain, "OK");
        glyph = TMsgGlyph::Ok;
        break;
    case mbCancel:
        caption = TrD(Domain, "Cancel");
        glyph = TMsgGlyph::Cancel;
        break;
    case mbAbort:
        caption = TrD(Domain, "&Abort");
        break;
    case mbRetry:
        caption = TrD(Domain, "&Retry");
        glyph = TMsgGlyph::Retry;
        break;
    case mbIgnore:
        caption = TrD(Domain, "&Ignore");
        break;
    case mbAll:
        caption = TrD(Domain, "&All");
        break;
    case mbNoToAll:
        caption = TrD(Domain, "N&o to All");
        break;
    case mbYesToAll:
        caption = TrD(Domain, "Yes to &All");
        break;
    // Gets no caption; MsgBoxLayoutForButtons removes this kind before it asks for buttons.
    case mbHelp:
        break;
    case mbClose:
        caption = TrD(Domain, "&Close");
        glyph = TMsgGlyph::Close;
        break;
    }
    return Button(caption, glyph, Kind, Kind == DefaultButton, ModalResultOf(Kind));
}

// The inverse of ServiceTypeOf below; the two must change together, or a box would show another
// icon when it goes through a service.
TMsgIcon IconOf(TMsgDlgType DlgType)
{
    switch (DlgType) {
    case mtWarning:
        return TMsgIcon::Warning;
    case mtError:
        return TMsgIcon::Error;
    case mtInformation:
        return TMsgIcon::Information;
    case mtConfirmation:
        return TMsgIcon::Question;
    case mtCustom:
        break;
    }
    return TMsgIcon::None;
}

TMsgDlgType ServiceTypeOf(TMsgIcon Icon)
{
    switch (Icon) {
    case TMsgIcon::Warning:
        return mtWarning;
    case TMsgIcon::Error:
        return mtError;
    case TMsgIcon::Information:
        return mtInformation;
    case TMsgIcon::Question:
        return mtConfirmation;
    case TMsgIcon::None:
        break;
    }
    return mtCustom;
}

// Prepare hides the icon for TMsgIcon::None and does not ask for its picture, so the shared
// fallback is not seen there.
QStyle::StandardPixmap PixmapOf(TMsgIcon Icon)
{
    switch (Icon) {
    case TMsgIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgIcon::Error:
        return QStyle::SP_MessageBoxCritical;
    case TMsgIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case TMsgIcon::Information:
    case TMsgIcon::None:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// An empty result means that the button shows its caption alone.
std::optional<QStyle::StandardPixmap> PixmapOf(TMsgGlyph Glyph)
{
    switch (Glyph) {
    case TMsgGlyph::Close:
        return QStyle::SP_DialogCloseButton;
    case TMsgGlyph::Cancel:
        return QStyle::SP_DialogCancelButton;
    case TMsgGlyph::Yes:
        return QStyle::SP_DialogYesButton;
    case TMsgGlyph::No:
        return QStyle::SP_DialogNoButton;
    case TMsgGlyph::Retry:
        return QStyle::SP_BrowserReload;
    case TMsgGlyph::Ok:
        return QStyle::SP_DialogOkButton;
    case TMsgGlyph::None:
        break;
    }
    return std::nullopt;
}

// The style's glyph; a plain dark one (the close cross) is drawn light on a dark palette,
// where it would hardly show.
QIcon GlyphIcon(QStyle::StandardPixmap Glyph, const QWidget* Button)
{
    const QIcon icon = Button->style()->standardIcon(Glyph, nullptr, Button);
    const QPalette& palette = Button->palette();
    // Text lighter than its button marks a dark palette, so this needs no setting and follows the
    // palette of the button itself.
    const bool darkPalette = palette.color(QPalette::ButtonText).lightness()
        > palette.color(QPalette::Button).lightness();
    if (Glyph != QStyle::SP_DialogCloseButton || !darkPalette)
        return icon;
    QImage image = icon.pixmap(Button->style()->pixelMetric(QStyle::PM_ButtonIconSize)).toImage();
    // InvertRgb leaves the alpha channel alone: the black of a cross turns white while its
    // surroundings stay transparent.
    image.invertPixels(QImage::InvertRgb);
    return QIcon(QPixmap::fromImage(image));
}

// The window a box belongs to: the one the user works in, or for dmMainForm the program's
// main window.
QWidget* OwnerFor(TDefaultMonitor AMonitor)
{
    // Takes the first visible main window; when there is none, the search goes on as for the other
    // values.
    if (AMonitor == dmMainForm)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && qobject_cast<QMainWindow*>(top))
                return top;
    // An open modal window comes first, because it blocks the other windows and the new box has to
    // lie above it. Without an active window the result is null and the box has no owner.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

}  // namespace

// ---- Decisions ----

TModalResult TMsgBoxLayout::DefaultResult() const
{
    // The first button marked as default decides; when none is marked, the answer is the one
    // Escape would give.
    for (const TMsgButtonLayout& button : Buttons)
        if (button.Default)
            return button.Result;
    return EscapeResult();
}

// Turns a box type into its icon, buttons and caption without touching a window. DefaultButton
// matters only where one of the buttons compares itself with it; a value that fits none leaves the
// box without a default.
TMsgBoxLayout MsgBoxLayout(TMsgDialogType DlgType, TMsgDlgBtn DefaultButton, int Delay)
{
    TMsgBoxLayout layout;
    switch (DlgType) {
    case mdtInformation:
        layout.Icon = TMsgIcon::Information;
        layout.Buttons = {CloseButton()};
        break;
    case mdtWarning:
        layout.Icon = TMsgIcon::Warning;
        layout.Buttons = {CloseButton()};
        break;
    case mdtError:
        layout.Icon = TMsgIcon::Error;
        layout.Buttons = {CloseButton()};
        break;
    case mdtConfirm:
        layout.Icon = TMsgIcon::Question;
        layout.Buttons = {YesButton(DefaultButton), NoButton(DefaultButton)};
        break;
    case mdtConfirmCancel:
        layout.Icon = TMsgIcon::Question;
        layout.Buttons = {YesButton(DefaultButton), CancelButton()};
        break;
    case mdtConfirmError:
        layout.Icon = TMsgIcon::Error;
        // The button reads Yes but stands for mbOK and answers mrOk, so callers must compare with
        // mrOk here, not with mrYes.
        layout.Buttons = {YesButton(DefaultButton, mrOk, mbOK), CancelButton()};
        break;
    case mdtConfirmRetry:
        layout.Icon = TMsgIcon::Error;
        layout.Buttons = {Button(TrD(Domain, "&Retry"), TMsgGlyph::Retry, mbRetry,
                              DefaultButton == mbRetry, mrRetry),
            CancelButton()};
        break;
    case mdtConfirmYesNo:
        layout.Icon = TMsgIcon::Question;
        layout.Buttons = {YesButton(DefaultButton), NoButton(DefaultButton), CancelButton()};
        break;
    case mdtCustom:
        // No buttons at all: the box is left by a key, the close box or the timer.
        layout.Icon = TMsgIcon::None;
        break;
    }
    // A custom box has no button to close it, so its timer runs even with a Delay of 0;
    // AutoCloseMs then derives the time from the text. Other boxes stay open unless a Delay is
    // given.
    layout.RunTimer = DlgType == mdtCustom || Delay > 0;
    layout.Caption = CaptionFor(layout.Icon);
    return layout;
}

TMsgBoxLayout MsgBoxLayoutForButtons(
    TMsgDlgType DlgType, const QString& Caption, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton)
{
    TMsgBoxLayout layout;
    layout.Icon = IconOf(DlgType);
    layout.Caption = Caption.isEmpty() ? CaptionFor(layout.Icon) : Caption;
    // Buttons is a copy, so the caller's set is untouched. Leaving out help may empty it, which is
    // why the check for an empty set follows and supplies OK.
    Buttons.Exclude(mbHelp);
    if (Buttons.IsEmpty())
        Buttons.Include(mbOK);

    // The cancel button goes last, where Escape and the close box find it.
    std::optional<TMsgDlgBtn> cancel;
    // The order of the list is the order of preference: with Yes, No and Cancel the choice is
    // Cancel, with Yes and No it is No.
    for (TMsgDlgBtn candidate : {mbCancel, mbNo, mbClose, mbOK})
        if (!cancel && Buttons.Contains(candidate))
            cancel = candidate;
    // Walks the enumeration itself, so the buttons appear in its order; a kind placed outside
    // mbYes to mbClose would be left out.
    for (int i = mbYes; i <= mbClose; ++i) {
        const auto kind = static_cast<TMsgDlgBtn>(i);
        if (Buttons.Contains(kind))
            layout.Buttons.append(ServiceButton(kind, DefaultButton));
    }
    // None of the four is there, as with Abort, Retry and Ignore: the last button in the row takes
    // the part. The list cannot be empty, since an empty set was given OK.
    if (!cancel)
        cancel = layout.Buttons.last().Kind;
    for (qsizetype i = 0; i < layout.Buttons.size(); ++i)
        if (layout.Buttons.at(i).Kind == *cancel) {
            // Moves the button to the end and leaves the order of the others as it was.
            layout.Buttons.append(layout.Buttons.takeAt(i));
            break;
        }
    return layout;
}

// A positive Delay counts in units: 5 at 1000 ms gives 5000. Otherwise the text sets the time, 120
// ms a character plus 2 seconds: 50 characters give 8000 ms, or 80 ms with a unit of 10. The
// product is formed in 64 bits and capped, as QTimer takes an int.
int AutoCloseMs(int Delay, int TextLength, int UnitMs)
{
    const qint64 ms =
        Delay > 0 ? qint64(Delay) * UnitMs : (qint64(TextLength) * 120 + 2000) * UnitMs / 1000;
    return int(std::min<qint64>(ms, INT_MAX));
}

// Affects timeouts worked out afterwards, not a box that is already open. The lower limit of 1
// keeps a Delay from shrinking to nothing.
void SetMsgDialogTimeUnit(int Milliseconds)
{
    TimeUnitMs = std::max(Milliseconds, 1);
}

int MsgDialogTimeUnit()
{
    return TimeUnitMs;
}

// Pure arithmetic, so sizes can be worked out without a window. With InfoTop 12, InfoLeft 56, an
// icon 32 high, a text of 200 by 16 and buttons 88 wide, the text area is 200 by 44 and the client
// 280 wide. The height adds three margins and the button row.
TMsgBoxGeometry MsgBoxGeometry(const TMsgBoxMetrics& Metrics)
{
    const int h0 = Metrics.Custom ? 2 * Metrics.InfoTop : Metrics.InfoTop + Metrics.IconHeight;
    // The wider of text and button row decides, so a short text does not cut off the buttons.
    const int w = std::max(Metrics.Text.width(), Metrics.ButtonsWidth);
    const int h = std::max(h0, Metrics.Text.height());
    return {QSize(2 * Metrics.InfoTop + Metrics.InfoLeft + w,
                h + 3 * Metrics.Margin + Metrics.ButtonHeight),
        QSize(w, h)};
}

int MsgTextMaxWidth(int ScreenWidth, const TMsgBoxMetrics& Metrics)
{
    // What the window manager adds around the client, generously.
    constexpr int FrameAllowance = 24;
    // On a screen 1920 wide with an icon, where InfoLeft is 56, this gives 1920 - 24 - 56 - 24 =
    // 1816. The floor of 100 keeps the wrapping width positive on a very narrow screen.
    return std::max(ScreenWidth - 2 * Metrics.InfoTop - Metrics.InfoLeft - FrameAllowance, 100);
}

// ---- TShowMsgDialog ----

TShowMsgDialog::TShowMsgDialog(QWidget* Parent)
    : QDialog(Parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FIcon(new QLabel(this)), FInfo(new QLabel(this)), FTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ShowMsgDialog"));
    NameControls({{FIcon, "imgIcon"}, {FInfo, "stInfo"}, {FTimer, "tmClose"}});
    FInfo->setTextFormat(Qt::PlainText);  // messages hold file names, never markup
    FInfo->setFocusPolicy(Qt::StrongFocus);
    // Selectable for copying an error text; no keyboard caret in a message.
    FInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The text holds the focus when the box opens, so key presses arrive there and not at the
    // dialog; the filter passes them to HandleKey.
    FInfo->installEventFilter(this);
    FTimer->setSingleShot(true);
    // Running out of time answers mrCancel directly and not through reject(), whose result depends
    // on the layout.
    connect(FTimer, &QTimer::timeout, this, [this] { done(mrCancel); });
}

TModalResult TShowMsgDialog::Execute(const std::optional<QPoint>& APos, const QString& AHint,
    int Delay, TMsgDialogType DlgType, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    // An empty text opens no window and answers mrNone, which counts as no for the yes-or-no
    // routines.
    if (AHint.isEmpty())
        return mrNone;
    // The timeout is worked out for all types, but showEvent uses it only where the layout asks
    // for a timer.
    return ExecuteLayout(APos, AHint, MsgBoxLayout(DlgType, DefaultButton, Delay),
        AutoCloseMs(Delay, int(AHint.size()), MsgDialogTimeUnit()), AMonitor);
}

TModalResult TShowMsgDialog::ExecuteLayout(const std::optional<QPoint>& APos, const QString& AHint,
    const TMsgBoxLayout& Layout, int TimeoutMs, TDefaultMonitor AMonitor)
{
    if (AHint.isEmpty())
        return mrNone;
    Prepare(APos, AHint, Layout, TimeoutMs, AMonitor);
    // The owner may be destroyed while exec() runs its event loop and delete this dialog with it.
    // Members may be touched afterwards only if the pointer still holds; the result is a local and
    // survives.
    const QPointer<TShowMsgDialog> alive(this);
    const int result = exec();
    if (alive)
        FTimer->stop();
    return result;
}

// Fills the window from the layout and can be called again on the same dialog. The order matters:
// buttons first, as their size hints give the row's width, then the wrapped text, then the
// geometry from both, and the position last, because centring needs the final size.
void TShowMsgDialog::Prepare(const std::optional<QPoint>& APos, const QString& AHint,
    const TMsgBoxLayout& Layout, int TimeoutMs, TDefaultMonitor AMonitor)
{
    FLayout = Layout;
    // Buttons of an earlier call go first; otherwise they would stay in the window beside the new
    // ones.
    qDeleteAll(FButtons);
    FButtons.clear();

    setWindowTitle(Layout.Caption);
    const bool custom = Layout.Icon == TMsgIcon::None;
    FIcon->setVisible(!custom);
    if (!custom)
        FIcon->setPixmap(
            style()->standardIcon(PixmapOf(Layout.Icon), nullptr, this).pixmap(IconSize, IconSize));

    // Names count from the right, so the rightmost button is btClose whatever the number of
    // buttons. Four buttons are named btExtra3, btLeft, btCenter and btClose.
    static const char* const names[] = {"btClose", "btCenter", "btLeft"};
    int buttonWidth = MinButtonWidth;
    int buttonHeight = 0;
    for (qsizetype i = 0; i < Layout.Buttons.size(); ++i) {
        const TMsgButtonLayout& spec = Layout.Buttons.at(i);
        auto* button = new QPushButton(spec.Caption, this);
        const qsizetype fromRight = Layout.Buttons.size() - 1 - i;
        button->setObjectName(fromRight < 3 ? QString::fromLatin1(names[fromRight])
                                            : QStringLiteral("btExtra%1").arg(fromRight));
        if (const auto glyph = PixmapOf(spec.Glyph))
            button->setIcon(GlyphIcon(*glyph, button));
        // Only the layout decides the default; a focused button does not take it over.
        button->setAutoDefault(false);
        button->setDefault(spec.Default);
        // A button may take the focus by Tab or a click, and the keys must then still reach
        // HandleKey.
        button->installEventFilter(this);
        // Copied so that the lambda holds the value: spec refers into the caller's layout, which
        // the connection may outlast.
        const TModalResult result = spec.Result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        buttonWidth = std::max(buttonWidth, button->sizeHint().width());
        buttonHeight = std::max(buttonHeight, button->sizeHint().height());
        FButtons.append(button);
    }

    TMsgBoxMetrics metrics;
    const int count = int(FButtons.size());
    // Two buttons of 88 take 2 * 88 + 6 = 182. Without the test for none, a box without buttons
    // would get a width of -6.
    metrics.ButtonsWidth = count > 0 ? count * buttonWidth + (count - 1) * ButtonSpacing : 0;
    metrics.ButtonHeight = buttonHeight;
    metrics.InfoTop = InfoTop;
    // 56 with an icon (12 + 32 + 12), 12 without one.
    metrics.InfoLeft = custom ? IconLeft : IconLeft + IconSize + IconGap;
    metrics.IconHeight = custom ? 0 : IconSize;
    metrics.Custom = custom;
    // The owner's screen sets the wrapping width, as the box is expected to open there.
    const QScreen* screen =
        parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QString text = screen ? WrapTextLines(AHint, QFontMetrics(FInfo->font()),
                             MsgTextMaxWidth(screen->availableGeometry().width(), metrics))
                                : AHint;
    FInfo->setText(text);
    // Measured after wrapping and with the label's own font, so that the area fits what is shown.
    metrics.Text = TextExtentLines(text, FInfo->font());
    const TMsgBoxGeometry geometry = MsgBoxGeometry(metrics);

    FIcon->setGeometry(IconLeft, InfoTop, IconSize, IconSize);
    FInfo->setGeometry(QRect(QPoint(metrics.InfoLeft, InfoTop), geometry.Info));
    // A line beside the icon sits at its middle; more lines start at its top.
    FInfo->setAlignment(metrics.Text.height() < geometry.Info.height() && !custom
            ? Qt::AlignLeft | Qt::AlignVCenter
            : Qt::AlignLeft | Qt::AlignTop);
    // The row ends one margin from the right edge and is filled from left to right, so the last
    // button of the layout, the one for Escape, stands rightmost.
    int x = geometry.Client.width() - metrics.Margin - metrics.ButtonsWidth;
    const int y = geometry.Client.height() - metrics.Margin - buttonHeight;
    for (QPushButton* button : std::as_const(FButtons)) {
        button->setGeometry(x, y, buttonWidth, buttonHeight);
        x += buttonWidth + ButtonSpacing;
    }
    setFixedSize(geometry.Client);
    // The focus goes to the text and not to a button, so a space typed as the box appears does not
    // press one.
    FInfo->setFocus();

    FTimer->stop();
    // Only the interval is set here; showEvent starts the timer, so the time counts from when the
    // box appears.
    FTimer->setInterval(std::max(TimeoutMs, 0));

    // DefaultDialogPos stands for no position just as an empty optional does.
    const bool noPosition = !APos || *APos == DefaultDialogPos;
    if (noPosition && (AMonitor == dmDesktop || AMonitor == dmPrimary)) {
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            const QRect area = primary->availableGeometry();
            // Centres in the area left free by task bars: a box of 300 by 140 in 1920 by 1040 at
            // 0, 0 goes to 810, 450.
            move(
                area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    } else {
        PlaceForm(this, APos);
    }
}

void TShowMsgDialog::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (FLayout.RunTimer)
        FTimer->start();
}

// QDialog calls this for Escape and the close box; its own version would answer with the fixed
// Rejected instead of the result the layout provides.
void TShowMsgDialog::reject()
{
    done(FLayout.EscapeResult());
}

// Buttons, keys, the timer and reject() end here, so stopping the timer in this place keeps a late
// timeout from closing the box a second time.
void TShowMsgDialog::done(int Result)
{
    FTimer->stop();
    QDialog::done(Result);
}

// Returns true when the key was used up by closing the box. F11 closes even a question, with
// mrCancel, so the key that brought up a hint also takes it away.
bool TShowMsgDialog::HandleKey(QKeyEvent* Event)
{
    // A timed box that asks nothing closes on any key; a question is never answered by a
    // stray key press, only by its buttons, Escape or the timer.
    if ((FLayout.RunTimer && !FLayout.HasAnswerButtons()) || Event->key() == Qt::Key_F11) {
        done(mrCancel);
        return true;
    }
    return false;
}

bool TShowMsgDialog::eventFilter(QObject* Watched, QEvent* Event)
{
    // Sees the keys of the text and the buttons, where the filter is installed. The visibility
    // test drops out once the box has closed, and a key HandleKey declines goes on to the control.
    if (Event->type() == QEvent::KeyPress && isVisible())
        return HandleKey(static_cast<QKeyEvent*>(Event));
    return QDialog::eventFilter(Watched, Event);
}

// ---- The message service's window ----

TModalResult TMsgWindowService::ShowMessage(TMsgDlgType DlgType, const QString& Caption,
    const QString& Text, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton)
{
    // No position and a timeout of 0: MsgBoxLayoutForButtons does not ask for a timer, so the box
    // waits for an answer.
    return ShowBox(std::nullopt, Text,
        MsgBoxLayoutForButtons(DlgType, Caption, Buttons, DefaultButton), 0, dmActiveForm);
}

TModalResult TMsgWindowService::ShowBox(const std::optional<QPoint>& APos, const QString& Text,
    const TMsgBoxLayout& Layout, int TimeoutMs, TDefaultMonitor AMonitor)
{
    if (Text.isEmpty())
        return mrNone;
    // The owner may go while the box runs (its own timer, a quit): it then takes the box along.
    QPointer<TShowMsgDialog> dialog = new TShowMsgDialog(OwnerFor(AMonitor));
    const TModalResult result = dialog->ExecuteLayout(APos, Text, Layout, TimeoutMs, AMonitor);
    // If the owner already deleted the box, the pointer is null and the delete does nothing.
    delete dialog.data();
    return result;
}

// One instance for the whole program, created at first use. ExecuteMsgDialog recognises the window
// service by this address, so a second instance would not be taken for it.
TMsgWindowService& MsgWindowService()
{
    static TMsgWindowService service;
    return service;
}

bool InstallMsgWindows(bool Force)
{
    // Windows need a QApplication; a plain QCoreApplication fails the cast. In both refused cases
    // the service in place stays as it is, and the caller learns it from false.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || IsUnattendedRun(Force))
        return false;
    SetMessageService(&MsgWindowService());
    return true;
}

// ---- The routines ----

TModalResult ExecuteMsgDialog(const std::optional<QPoint>& APos, const QString& AText, int Delay,
    TMsgDialogType DlgType, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    if (AText.isEmpty())
        return mrNone;
    const TMsgBoxLayout layout = MsgBoxLayout(DlgType, DefaultButton, Delay);
    IMessageService& service = MessageService();
    // The window is opened directly, because ShowMessage has no parameters for a position, a delay
    // or a monitor.
    if (&service == &MsgWindowService())
        return MsgWindowService().ShowBox(APos, AText, layout,
            AutoCloseMs(Delay, int(AText.size()), MsgDialogTimeUnit()), AMonitor);

    // Nobody to ask: the service answers for the box, with the same buttons and results.
    TMsgDlgButtons buttons;
    // The service is given the button whose result equals the box's default: a confirm box asked
    // with mbNo yields mbNo. The starting value stays for a custom box, which has no buttons to
    // search.
    TMsgDlgBtn preferred = mbCancel;
    for (const TMsgButtonLayout& button : layout.Buttons) {
        buttons.Include(button.Kind);
        if (button.Result == layout.DefaultResult())
            preferred = button.Kind;
    }
    return service.ShowMessage(
        ServiceTypeOf(layout.Icon), layout.Caption, AText, buttons, preferred);
}

// mbYes makes Yes the default where the type has that button; types with only a Close button
// ignore it.
TModalResult MessageDialog(const QString& AText, TMsgDialogType DlgType)
{
    return ExecuteMsgDialog(std::nullopt, AText, 0, DlgType, mbYes, dmActiveForm);
}

// A Delay of 0 keeps the box open until it is answered; a positive one closes it after that many
// time units.
TModalResult ErrorDialog(const QString& AText, int Delay)
{
    return ExecuteMsgDialog(std::nullopt, AText, Delay, mdtError, mbYes, dmActiveForm);
}

TModalResult ErrorDialogAt(
    const std::optional<QPoint>& APos, const QString& AText, TDefaultMonitor AMonitor)
{
    return ExecuteMsgDialog(APos, AText, 0, mdtError, mbCancel, AMonitor);
}

TModalResult InfoDialog(const QString& AText, int Delay)
{
    return ExecuteMsgDialog(std::nullopt, AText, Delay, mdtInformation, mbYes, dmActiveForm);
}

TModalResult InfoDialogAt(
    const std::optional<QPoint>& APos, const QString& AText, TDefaultMonitor AMonitor)
{
    return ExecuteMsgDialog(APos, AText, 0, mdtInformation, mbCancel, AMonitor);
}

// True for mrYes alone: Escape, the close box and an empty text all count as no.
bool ConfirmDialog(const QString& AText)
{
    return ExecuteMsgDialog(std::nullopt, AText, 0, mdtConfirm, mbYes, dmActiveForm) == mrYes;
}

bool ConfirmDialogAt(const std::optional<QPoint>& APos, const QString& AText,
    TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    return ExecuteMsgDialog(APos, AText, 0, mdtConfirm, DefaultButton, AMonitor) == mrYes;
}

bool ConfirmRetryDialog(const QString& AText)
{
    // mbYes fits neither Retry nor Cancel, so neither becomes the default and Retry has to be
    // chosen on purpose.
    return ExecuteMsgDialog(std::nullopt, AText, 0, mdtConfirmRetry, mbYes, dmActiveForm)
        == mrRetry;
}

// Returns the full result, not a bool, because callers have to tell No from Cancel.
TModalResult ConfirmYesNoDialogAt(const std::optional<QPoint>& APos, const QString& AText,
    TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    return ExecuteMsgDialog(APos, AText, 0, mdtConfirmYesNo, DefaultButton, AMonitor);
}

// ---- F11 ----

QString ControlHint(const QWidget* Control)
{
    // Accepts null, as no control may have the focus. The sources are tried from the most specific
    // to the most general: placeholder, tool tip, label, group title.
    if (!Control)
        return {};
    // Read as a property, so it works for different input classes without naming them; a control
    // that lacks it gives an empty string.
    if (const QString placeholder = Control->property("placeholderText").toString();
        !placeholder.isEmpty())
        return placeholder;
    if (!Control->toolTip().isEmpty())
        return Control->toolTip();
    // A control without a hint of its own is named by its label or by the group that holds it.
    for (const QLabel* label : Control->window()->findChildren<QLabel*>())
        if (label->buddy() == Control && !label->text().isEmpty())
            return label->text();
    // Climbs from the inside out, so the nearest titled group wins. The walk ends at the control's
    // own window, so an owner window's groups are not considered.
    for (const QWidget* parent = Control->parentWidget(); parent; parent = parent->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(parent);
            group && !group->title().isEmpty())
            return group->title();
        if (parent->isWindow())
            break;
    }
    return {};
}

bool HandleHintKey(const QKeyEvent* Event)
{
    // Other keys return false and are left to the caller.
    if (!Event || Event->key() != Qt::Key_F11)
        return false;
    const QString hint = ControlHint(QApplication::focusWidget());
    // The custom type has no buttons: the hint goes away by itself after a time that depends on
    // its length, or at a key press.
    if (!hint.isEmpty())
        MessageDialog(hint, mdtCustom);
    // F11 counts as handled even when no hint was found, so it does not go on to another meaning.
    return true;
}
