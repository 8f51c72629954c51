/*
 * Runs the palette editor dialog on top of a model that holds a working copy of the palette. A
 * button, slider move or keypad key changes the model first; the number, slider, enabled states,
 * title and preview are then refreshed from what the model reports, so the controls hold no
 * palette values of their own. The preview is rendered into an image by DrawPreview, and painting
 * just copies that image. OnInitDialog has to start the model before anything is shown from it.
 * Opening a file is split in two: the bytes are read on another thread and come back to
 * showOpened. Apply and Cancel both end in finish, which closes the dialog once.
 */
#include "ui/CDLG_CustomColor.h"

#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/FileRefusal.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "palette/PaletteFileCodec.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "ui/FileDialogHook.h"
#include "ui/ParamControlSupport.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"
#include "setup/PulrecOf.h"
#include "ui/PanelDrawing.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSlider>

using namespace palette;

namespace {

// The area the preview covers in the client, 560 x 190 pixels from (5, 5), so down to y 194.
constexpr QRect PreviewRect(CDLG_CustomColor::PreviewOrigin, QSize(palette::preview::Width, palette::preview::Height));
constexpr int SliderId = IdSlider;

// Client rectangles: left, top, right, bottom as the layout gives them.
constexpr QRect R(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

struct ButtonPlace
{
    // Serves as the command id and as the key in m_buttons, and is also what the model is asked
    // about in updateEnables.
    int id;
    QRect rect;
    int icon;
    int iconW, iconH;
    int text;   // 0: none
};

// The constructor creates a button for each row and layoutControls places it. A new row also needs
// its own OnCommand handler in the constructor, and it repeats while held unless its id is added
// to the exceptions in layoutControls. R(10, 167, 30, 187) gives a button of 20 x 20 pixels that
// covers x 10 to 29.
const ButtonPlace Buttons[] = {
    {IdMaxUp, R(10, 167, 30, 187), 216, 10, 10, 0},
    {IdMaxDown, R(30, 167, 50, 187), 217, 10, 10, 0},
    {IdMinUp, R(515, 167, 535, 187), 216, 10, 10, 0},
    {IdMinDown, R(535, 167, 555, 187), 217, 10, 10, 0},
    {IdColorsDown, R(290, 200, 325, 235), 149, 22, 25, 0},
    {IdColorsUp, R(530, 200, 565, 235), 150, 22, 25, 0},
    {IdOriginDown, R(290, 236, 325, 271), 149, 22, 25, 0},
    {IdOriginUp, R(530, 236, 565, 271), 150, 22, 25, 0},
    {IdIntervalDown, R(290, 272, 325, 307), 149, 22, 25, 0},
    {IdIntervalUp, R(530, 272, 565, 307), 150, 22, 25, 0},
    {IdCancel, R(5, 330, 75, 370), 213, 14, 14, 6},
    {IdDefault, R(175, 330, 245, 370), 214, 15, 16, 235},
    {IdOpen, R(250, 330, 320, 370), 169, 16, 15, 3},
    {IdSave, R(325, 330, 395, 370), 170, 14, 15, 4},
    {IdApply, R(495, 330, 565, 370), 218, 13, 14, 117},
};

// Given to the stepping buttons as their repeat interval; the other buttons get 0.
constexpr int RepeatMs = 200;
// These numbers are language text ids for LangText, not positions or sizes.
constexpr int TextTitle = 369;
constexpr int TextNumColors = 397;
constexpr int TextOrigin = 371;
constexpr int TextInterval = 370;
constexpr int TextPaletteFiles = 831;
constexpr int TextColorTables = 965;
constexpr int TextDialogTitle = 124;
constexpr int TextDb = 21;
constexpr int TextInch = 22;
constexpr int TextMm = 17;
constexpr int TextRegistryFailed = 9521;

const QString ProgramName = QStringLiteral("TARVEN Kelmora");

// Icons 149 and 150 come from the parameter arrows, with true passed for 150, the one used by the
// Up buttons. Other ids are looked up among the touch images.
QIcon buttonIcon(int id)
{
    if (id == 149 || id == 150)
        return setup::ParamArrowIcon(id == 150);
    return ui::TouchIcon(id);
}

} // namespace

// The setup and its palette are dereferenced in the initialiser list, before the body runs, so
// neither may be null. The setup is used again in OnInitDialog and OnApply and therefore has to
// outlive the dialog.
CDLG_CustomColor::CDLG_CustomColor(CInstrumentSetup* setup, int dacSet, int kind, int showDistanceScale,
                                   float distanceStart, float distanceSpan, QWidget* parent)
    : CDialogNC(parent)
    , m_model(*setup->GetPalette(), dacSet, kind, setup->IsStoredScan())
    , m_editedSetup(setup)
{
    m_setup = setup;
    m_distance.show = showDistanceScale != 0;
    m_distance.start = distanceStart;
    m_distance.span = distanceSpan;
    m_distance.inches = setup->IsInch();

    for (const ButtonPlace& b : Buttons) {
        auto* button = new CSmallButton(Client(), b.id);
        m_buttons.insert(b.id, button);
    }
    m_slider = new QSlider(Qt::Horizontal, Client());
    m_slider->setProperty("dlgCtrlId", SliderId);
    m_number = new QLabel(Client());

    // The number of colours has a label and a slider to keep in step, so its buttons go through
    // numberChanged. Origin and interval are visible just in the preview and the enabled states,
    // which stepperChanged refreshes.
    OnCommand(IdColorsUp, [this](WORD) { m_model.ColorsStep(1); numberChanged(); });
    OnCommand(IdColorsDown, [this](WORD) { m_model.ColorsStep(-1); numberChanged(); });
    OnCommand(IdOriginUp, [this](WORD) { m_model.OriginStep(1); stepperChanged(); });
    OnCommand(IdOriginDown, [this](WORD) { m_model.OriginStep(-1); stepperChanged(); });
    OnCommand(IdIntervalUp, [this](WORD) { m_model.IntervalStep(1); stepperChanged(); });
    OnCommand(IdIntervalDown, [this](WORD) { m_model.IntervalStep(-1); stepperChanged(); });
    // The four limit buttons share one handler; the id is captured by value because the loop
    // variable is gone when the command arrives.
    for (int id : {IdMaxUp, IdMaxDown, IdMinUp, IdMinDown})
        OnCommand(static_cast<UINT>(id), [this, id](WORD) { limitStep(id); });
    OnCommand(IdOpen, [this](WORD) { OnOpen(); });
    OnCommand(IdSave, [this](WORD) { OnSave(); });
    OnCommand(IdDefault, [this](WORD) { OnDefault(); });
    OnCommand(IdApply, [this](WORD) { OnApply(); });
    OnCommand(IdCancel, [this](WORD) { OnCancel(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
    // Both close messages take the cancel path. One that arrives after the dialog has finished
    // does nothing, because OnCancel tests m_finished.
    OnMessage(WM_CLOSE_DEFERRED, [this](WPARAM, LPARAM) { OnCancel(); return LRESULT(0); });
    OnMessage(WM_CLOSE_WORKER, [this](WPARAM, LPARAM) { OnCancel(); return LRESULT(0); });
    QObject::connect(m_slider, &QSlider::actionTriggered, this, [this](int action) { onSliderAction(action); });
    // Releasing the handle is not a slider action in Qt, so the end of a drag is passed to the
    // model from this separate signal.
    QObject::connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_model.Slider(SliderCode::EndScroll, m_slider->sliderPosition());
        numberChanged();
    });
}

CDLG_CustomColor::~CDLG_CustomColor() = default;

void CDLG_CustomColor::PresetCustomTable(int inUse, int numColors, const std::array<COLORREF, 256>& colors)
{
    m_model.PresetCustomTable(inUse, numColors, colors);
}

BOOL CDLG_CustomColor::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(Width, Height, PositionLocked);
    platform::Folders::ensureFolder(platform::Folders::dataFolder());
    platform::Folders::ensureFolder(m_model.Folder());
    SetWindowText(LangText(TextTitle));
    // Comes before layoutControls and the refreshes below, which show the state of the started
    // model.
    m_model.Start();
    layoutControls();
    // A setup may have no pulrec. This class does not attach the caller's window again, so the
    // caller does that after the run.
    if (CPulrec* pulrec = PulrecOf(m_editedSetup))
        pulrec->AttachWindow(GetSafeHwnd());
    g_windows.keyTargetWnd = GetSafeHwnd();
    updateEnables();
    // The range must already be set by layoutControls: a QSlider starts with 0 to 99 and would cut
    // a value of 200 to 99. setValue does not emit actionTriggered, so the model is not called
    // back here.
    m_slider->setValue(m_model.ShownNumColors());
    m_number->setText(QString::asprintf("%d", m_model.ShownNumColors()));
    redraw();
    updateTitle();
    return TRUE;
}

// Creates new labels on each call, so it is meant to run once per dialog, from OnInitDialog.
void CDLG_CustomColor::layoutControls()
{
    for (const ButtonPlace& b : Buttons) {
        CSmallButton* button = m_buttons.value(b.id);
        button->setGeometry(b.rect);
        button->SetImage(buttonIcon(b.icon), b.iconW, b.iconH);
        if (b.text)
            button->SetWindowText(LangText(b.text));
        // The stepping buttons repeat while held down; the five that open, save, reset or close
        // act once per press.
        const bool repeats = b.id != IdCancel && b.id != IdDefault && b.id != IdOpen && b.id != IdSave
                          && b.id != IdApply;
        button->repeatInterval = repeats ? RepeatMs : 0;
        button->RebuildImages();
    }
    m_slider->setGeometry(R(5, 215, 290, 250));
    m_slider->setRange(2, 255);
    // This is the page Qt proposes; onSliderAction replaces the result with the number the model
    // settles on.
    m_slider->setPageStep(18);
    // Neither a click nor the Tab key gives the slider the keyboard focus.
    m_slider->setFocusPolicy(Qt::NoFocus);

    const QString pageStyle = QStringLiteral("background: transparent; color: #000080;");
    const QString yellowStyle = QStringLiteral("background: #000000; color: #FFFF00;");
    const QFont labelFont = ui::UiFontPoints(9.0, ui::FontStyleBold);
    auto label = [&](const QRect& r, const QString& text, const QString& style, const QFont& font) {
        auto* l = new QLabel(text, Client());
        l->setGeometry(r);
        l->setStyleSheet(style);
        l->setFont(font);
        l->setAlignment(Qt::AlignCenter);
        // Qt does not show a child by itself when it is added to a parent that is already visible.
        l->show();
        m_labels.append(l);
        return l;
    };
    label(R(14, 198, 24, 213), QStringLiteral("2"), pageStyle, labelFont);
    label(R(265, 198, 285, 213), QStringLiteral("255"), pageStyle, labelFont);
    label(R(325, 200, 530, 220), LangText(TextNumColors), yellowStyle, labelFont);
    label(R(325, 236, 530, 271), LangText(TextOrigin), yellowStyle, labelFont);
    label(R(325, 272, 530, 307), LangText(TextInterval), yellowStyle, labelFont);
    // Sits directly under its caption, which ends at y 220, so the two form one black field
    // between the arrow buttons.
    m_number->setGeometry(R(325, 220, 530, 235));
    m_number->setStyleSheet(yellowStyle);
    m_number->setFont(ui::UiFontPoints(11.0, ui::FontStyleBold));
    m_number->setAlignment(Qt::AlignCenter);
}

// The model decides what is available; this has to follow each change to it, or a button could
// stay usable when its step no longer applies.
void CDLG_CustomColor::updateEnables()
{
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setEnabled(m_model.IsEnabled(it.key()));
    m_slider->setEnabled(m_model.IsEnabled(IdSlider));
}

void CDLG_CustomColor::redraw()
{
    // The image is rendered before the update is requested, since OnPaintClient draws whatever
    // m_preview holds.
    m_preview = DrawPreview(m_model.Work(), m_model.PreviewTable(), m_distance);
    Client()->update(PreviewRect);
    // These four buttons lie inside the preview area, at y 167 to 186, so they are repainted along
    // with it.
    for (int id : {IdMaxUp, IdMaxDown, IdMinUp, IdMinDown})
        m_buttons.value(id)->update();
}

void CDLG_CustomColor::updateTitle()
{
    SetWindowText(m_model.TitleShowsFile() ? LangText(TextTitle) + QStringLiteral(" - ") + m_model.FileTitle()
                                           : LangText(TextTitle));
}

void CDLG_CustomColor::numberChanged()
{
    const int n = m_model.ShownNumColors();
    m_number->setText(QString::asprintf("%d", n));
    // With tracking on, which is Qt's default, setSliderPosition triggers a SliderMove action. A
    // step by button therefore comes back through onSliderAction as ThumbTrack with the same
    // number and reaches this method again; there the position already equals n and the chain
    // ends.
    if (m_slider->sliderPosition() != n)
        m_slider->setSliderPosition(n);
    updateEnables();
    redraw();
}

void CDLG_CustomColor::stepperChanged()
{
    updateEnables();
    redraw();
}

// Translates Qt's slider actions into the model's codes. Qt emits the signal when sliderPosition
// has moved but the value has not, so the position can still be corrected here. An action without
// a code is ignored.
void CDLG_CustomColor::onSliderAction(int action)
{
    SliderCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SliderCode::LineRight; break;
    case QAbstractSlider::SliderSingleStepSub: code = SliderCode::LineLeft; break;
    case QAbstractSlider::SliderPageStepAdd: code = SliderCode::PageRight; break;
    case QAbstractSlider::SliderPageStepSub: code = SliderCode::PageLeft; break;
    case QAbstractSlider::SliderToMinimum: code = SliderCode::LeftEnd; break;
    case QAbstractSlider::SliderToMaximum: code = SliderCode::RightEnd; break;
    case QAbstractSlider::SliderMove: code = SliderCode::ThumbTrack; break;
    default: return;
    }
    // The slider has moved by its own rule; the editor's rule (pages of 10)
    // decides where it ends.
    const int position = m_slider->sliderPosition();
    m_model.Slider(code, position);
    // A page to the right from 50 arrives as 68 because of the page step of 18; the model's own
    // number then overwrites it, and Qt takes its value from that. Qt suppresses a nested
    // SliderMove while an action is being handled, so this does not recurse.
    m_slider->setSliderPosition(m_model.ShownNumColors());
    numberChanged();
}

void CDLG_CustomColor::limitStep(int id)
{
    const CSmallButton* button = m_buttons.value(id);
    // Tells the model whether this is a repeat from a button held down or a separate press.
    m_model.LimitStep(id, button && button->IsRepeatTick());
    updateEnables();
    updateTitle();
    redraw();
}

// Refreshes the title as well, which numberChanged leaves alone, because the model decides anew
// whether a file name belongs in it.
void CDLG_CustomColor::OnDefault()
{
    m_model.Default();
    updateTitle();
    m_number->setText(QString::asprintf("%d", m_model.ShownNumColors()));
    m_slider->setSliderPosition(m_model.ShownNumColors());
    updateEnables();
    redraw();
}

QString CDLG_CustomColor::ChooseOpenFile()
{
    // The filter is in the MFC form: description and patterns in pairs separated by bars, with a
    // double bar at the end.
    const QString filter = LangText(TextPaletteFiles) + QStringLiteral(" (*.qclr;*.qcp)|*.qclr; *.qcp|")
                         + LangText(TextColorTables) + QStringLiteral(" (*.qctp)|*.qctp||");
    // The QPointer turns null if the dialog is destroyed while exec runs. The choice then counts
    // as cancelled, and deleting the null pointer does nothing.
    QPointer<TypedNameFileDialog> dialog = NewOpenFileDialog(
        this, ProgramName + QLatin1Char(' ') + LangText(TextDialogTitle), filter, QStringLiteral("qclr"),
        m_model.Folder());
    // The flags are set just for the time the file dialog runs and are cleared whether or not a
    // file was chosen.
    g_keyHook.hookPassThrough = 1;
    g_keyHook.keyHookOff = 1;
    m_keyHookOff = 1;
    const bool chosen = dialog->exec() == QDialog::Accepted && dialog;
    g_keyHook.hookPassThrough = 0;
    g_keyHook.keyHookOff = 0;
    m_keyHookOff = 0;
    const QString path = chosen ? dialog->ChosenPath() : QString();
    delete dialog;
    return path;
}

void CDLG_CustomColor::OnOpen()
{
    // One read at a time; a second request is dropped, not queued.
    if (m_read.Running())
        return;
    const QString path = ChooseOpenFile();
    // The file dialog runs its own event loop, in which a close message can finish the editor, so
    // m_finished is tested again before a read is started.
    if (path.isEmpty() || m_finished)
        return;
    // Read on a thread of its own, the editor greyed meanwhile; Esc leaves
    // the read and the editor is as it was.
    setEnabled(false);
    // The reading function carries copies of readFile and the path, so the thread does not reach
    // into the dialog. The second function receives the bytes, the third runs when the read is
    // left, and both enable the editor again.
    m_read.Start([read = readFile, path](const std::atomic<bool>& left) { return read(path, left); },
                 [this, path](const FileBytes& read) {
                     setEnabled(true);
                     showOpened(path, read);
                 },
                 [this] { setEnabled(true); }, window()->windowHandle());
}

void CDLG_CustomColor::showOpened(const QString& path, const FileBytes& read)
{
    const int result = m_model.OpenRead(path, read);
    // After a refusal the title, number and slider stay as they were; the enabled states and the
    // preview are refreshed either way.
    if (result == PaletteFileOk) {
        updateTitle();
        m_number->setText(QString::asprintf("%d", m_model.ShownNumColors()));
        m_slider->setSliderPosition(m_model.ShownNumColors());
    }
    updateEnables();
    redraw();
    // Comes last, so the editor already shows its final state if a message appears. The result is
    // passed on even when it is PaletteFileOk.
    TellFileRefusal(this, path, result);
}

QString CDLG_CustomColor::ChooseSaveFile(const QString& proposedName)
{
    // As in MFC's CFileDialog, FALSE asks for a save dialog. Unlike opening, saving offers the
    // qclr type alone.
    CFileDialogEx dialog(FALSE, QStringLiteral("qclr"), proposedName, 0,
                         LangText(TextPaletteFiles) + QStringLiteral(" (*.qclr)|*.qclr||"), this);
    dialog.GetOFN().lpstrInitialDir = m_model.Folder();
    dialog.GetOFN().lpstrTitle = ProgramName + QLatin1Char(' ') + LangText(TextDialogTitle);
    dialog.SetStandardPrefix(QStringLiteral("QCLR"));
    g_keyHook.keyHookOff = 1;
    m_keyHookOff = 1;
    const int result = dialog.DoModal();
    g_keyHook.keyHookOff = 0;
    m_keyHookOff = 0;
    return result == IDOK ? dialog.GetPathName() : QString();
}

// Writes the working copy as it stands, whether or not it has been applied, and leaves the editor
// open.
void CDLG_CustomColor::OnSave()
{
    if (!m_model.IsEnabled(IdSave))
        return;
    // The free name is searched for in the model's folder, but just the name without its folder is
    // proposed.
    const QString unique = FindFreeFileName(m_model.Folder(), u"CP", u"qclr", 1);
    const QString path = ChooseSaveFile(QFileInfo(unique).fileName());
    if (path.isEmpty())
        return;
    // The folder is remembered as soon as a path is chosen, before the write, so the next Open or
    // Save starts there even if this write fails.
    m_model.SetFolder(QFileInfo(path).absolutePath());
    QString error;
    if (!WriteQclrFile(path, m_model.Work(), m_model.Palette(), &error)) {
        // The writer keeps the file that was there; the operator must know
        // that this palette is not on disk.
        ShowMessage(this, LangText(TextSaveFailed).arg(QDir::toNativeSeparators(path), error), ProgramName,
                    MB_OK | MB_ICONERROR);
    }
}

void CDLG_CustomColor::OnApply()
{
    if (m_finished)
        return;
    // False means the palette could not be stored under the setup's main key. The operator gets a
    // warning, but the dialog still ends with IDOK and the caller takes over the choice.
    const bool stored = m_model.Apply(m_editedSetup->GetMainKey());
    if (!stored)
        ShowMessage(this, LangText(TextRegistryFailed), ProgramName, MB_OK | MB_ICONWARNING);
    finish(IDOK);
}

void CDLG_CustomColor::OnCancel()
{
    if (m_finished)
        return;
    m_model.Cancel();
    finish(IDCANCEL);
}

// The flag is set first, so an apply or cancel that arrives during the following calls returns at
// once. A read still running is left before the dialog ends, so its result is not awaited.
void CDLG_CustomColor::finish(int result)
{
    m_finished = true;
    m_read.Leave();
    EndDialog(result);
}

// A Qt child counts as disabled while its parent is, so keys 11, 12 and Esc do nothing here during
// a read. Key 8 and Enter test visibility alone; applying then leaves the read through finish. The
// return value is 0 for handled and unhandled keys alike.
LRESULT CDLG_CustomColor::OnKeypadKey(WPARAM key, LPARAM)
{
    auto enabled = [this](int id) { return m_buttons.value(id)->isEnabled(); };
    switch (key) {
    case 8:
    case KEYPAD_ENTER:
        if (m_buttons.value(IdApply)->isVisible())
            OnApply();
        break;
    case 11:
        if (enabled(IdOpen))
            OnOpen();
        break;
    case 12:
        if (enabled(IdSave))
            OnSave();
        break;
    case KEYPAD_ESC:
        if (enabled(IdCancel))
            OnCancel();
        break;
    default: break;
    }
    return 0;
}

void CDLG_CustomColor::OnPaintClient(QPainter& painter)
{
    painter.setPen(QColor(0, 255, 0));
    // The lines run in the one-pixel gaps around the three stepper rows: the first row covers y
    // 200 to 234 and the next starts at 236, which leaves 235 free.
    for (int y : {199, 235, 271, 307})
        painter.drawLine(290, y, 564, y);
    // The image is null before the first redraw and after OnDestroy.
    if (!m_preview.isNull())
        painter.drawImage(PreviewOrigin, m_preview);
}

void CDLG_CustomColor::OnDestroy()
{
    m_preview = QImage();
    CDialogNC::OnDestroy();
}

// Works from its arguments alone, so it can be called without a dialog. Coordinates are those of
// the image; on screen they are shifted by PreviewOrigin.
QImage CDLG_CustomColor::DrawPreview(const PaletteWorkingCopy& work, const std::array<COLORREF, 256>& table,
                                     const DistanceScale& distance)
{
    using namespace palette::preview;
    // The preview's own size: the dialog's Width and Height would be found
    // first here.
    QImage image(palette::preview::Width, palette::preview::Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);

    // The frame (20, 50) - (536, 140), 2 pixels wide, around the stripes.
    const QColor black(0, 0, 0);
    p.fillRect(QRect(20, 50, 516, 2), black);
    p.fillRect(QRect(20, 138, 516, 2), black);
    p.fillRect(QRect(20, 50, 2, 90), black);
    p.fillRect(QRect(534, 50, 2, 90), black);

    // All 256 table entries are drawn, whatever the number of colours. Stripes of 2 pixels take
    // 512 in total, which is the frame's 516 less its two sides of 2.
    for (int e = 0; e < 256; ++e) {
        const COLORREF c = table[size_t(e)];
        p.fillRect(QRect(StripeX(e), StripeTop, 2, StripeHeight), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
    }

    // Scale marks: 13 major, 12 middle, 24 small, below the bar and, with
    // the distance scale, above it.
    auto marks = [&](bool above) {
        p.setPen(black);
        auto tick = [&](int x, int length) {
            // Ticks touch the frame from outside: a length of 8 covers y 42 to 49 above it and y
            // 140 to 147 below it.
            if (above)
                p.drawLine(x, 50 - length, x, 49);
            else
                p.drawLine(x, 140, x, 140 + length - 1);
        };
        for (int k = 0; k <= 12; ++k)
            tick(MajorTickX(k), 8);
        for (int k = 0; k <= 11; ++k)
            tick(MiddleTickX(k), 6);
        for (int k = 0; k <= 23; ++k)
            tick(SmallTickX(k), 4);
    };
    marks(false);
    p.setFont(ui::UiFontPoints(8.0, ui::FontStyleRegular));
    p.setPen(QColor(0, 0, 255));
    for (int k = 0; k <= 12; ++k)
        ui::TextAt(p, LabelX(k), 146, AmplitudeLabel(work, k));
    if (distance.show) {
        marks(true);
        p.setFont(ui::UiFontPoints(8.0, ui::FontStyleRegular));
        // The pen has to be set again because marks leaves it black.
        p.setPen(QColor(0, 0, 255));
        for (int k = 0; k <= 12; ++k)
            ui::TextAt(p, LabelX(k), 30, DistanceLabel(distance.start, distance.span, k, distance.inches));
    }
    p.setFont(ui::UiFontPoints(12.0, ui::FontStyleBold));
    ui::TextAt(p, 257, 160, LangText(TextDb));
    if (distance.show)
        ui::TextAt(p, 257, 5, LangText(distance.inches ? TextInch : TextMm));
    // Drawn last so that the edge lies on top of everything else in the image.
    ui::DrawSunkenEdge(p, image.rect());
    return image;
}
