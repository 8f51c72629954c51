/*
 * Edits language, unit, default printer and palette printing on one modal page with its own event
 * loop. DoModal() calls OnInitDialog(), which fills the controls and remembers the opening values,
 * then waits until EndDialog() leaves the loop. OnDone() compares the controls with those opening
 * values and stores language, unit and printer just where they differ. Closing the window another
 * way goes through closeEvent() and stores nothing.
 */
#include "app/CDLG_OfficeSettings.h"

#include "app/Printers.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "platform/RegKey.h"
#include "ui/SettingsDialogStyle.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchImages.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>

namespace {

const char16_t* const SettingsKey = u"Software\\TARVEN";

constexpr int TextCaption = 8;
constexpr int TextYes = 1;
constexpr int TextNo = 2;
constexpr int TextLanguage = 14;
constexpr int TextUnit = 15;
constexpr int TextPrinter = 12;
constexpr int TextPalette = 591;
constexpr int TextMetric = 120;
constexpr int TextImperial = 121;
constexpr int TextPrinterNotSet = 9103;
constexpr int TextDone = 470;

// (left, top)-(right, bottom) as the layout gives them.
QRect Box(int left, int top, int right, int bottom)
{
    // Right and bottom are exclusive here, whereas QRect's two-point constructor would include
    // them. Box(165, 5, 350, 30) is 185 wide and 25 high.
    return QRect(left, top, right - left, bottom - top);
}

QFont fontOr(const QFont* font, int style)
{
    return font ? *font : ui::UiFontPoints(8.0, style);
}

} // namespace

CDLG_OfficeSettings::CDLG_OfficeSettings(QWidget* owner)
    : CChildDialog(IDD, owner, TRUE)
    , m_owner(owner)
    , m_labels{new QLabel(this), new QLabel(this), new QLabel(this), new QLabel(this)}
    , m_languages(new QComboBox(this))
    , m_printers(new QComboBox(this))
    , m_metric(new QRadioButton(this))
    , m_imperial(new QRadioButton(this))
    , m_yes(new QRadioButton(this))
    , m_no(new QRadioButton(this))
    , m_done(new CSmallButton(this, IDC_DONE))
{
    // Owned by the window it opens over (the main dialog's when none is
    // named), so that a window manager keeps it above that window.
    QWidget* ownerWindow = owner ? owner->window() : ui::WidgetFromHandle(g_windows.mainWnd);
    // setParent() with window flags turns the child widget into a window of its own.
    // CustomizeWindowHint drops the default title bar buttons and leaves the title.
    setParent(ownerWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    resize(WindowSize);
    m_ownMinimum = 1;
    m_ownMinWidth = static_cast<short>(WindowSize.width());
    m_ownMinHeight = static_cast<short>(WindowSize.height());

    const int labelIds[4] = {IDC_LABEL_LANGUAGE, IDC_LABEL_UNIT, IDC_LABEL_PRINTER, IDC_LABEL_PALETTE};
    for (int i = 0; i < 4; ++i)
        ui::SetDlgCtrlID(m_labels[i], labelIds[i]);
    ui::SetDlgCtrlID(m_languages, IDC_LANGUAGES);
    ui::SetDlgCtrlID(m_printers, IDC_PRINTERS);
    ui::SetDlgCtrlID(m_metric, IDC_METRIC);
    ui::SetDlgCtrlID(m_imperial, IDC_IMPERIAL);
    ui::SetDlgCtrlID(m_yes, IDC_YES);
    ui::SetDlgCtrlID(m_no, IDC_NO);
    for (QRadioButton* radio : {m_metric, m_imperial, m_yes, m_no})
        app::MakeExplicitRadio(radio);
    // All four radios share one parent, which Qt's automatic exclusion would treat as a single
    // group. Each handler therefore switches its own pair, and sets the clicked button again in
    // case the click had cleared it.
    connect(m_metric, &QAbstractButton::clicked, this, [this] { m_metric->setChecked(true); m_imperial->setChecked(false); });
    connect(m_imperial, &QAbstractButton::clicked, this, [this] { m_imperial->setChecked(true); m_metric->setChecked(false); });
    connect(m_yes, &QAbstractButton::clicked, this, [this] { m_yes->setChecked(true); m_no->setChecked(false); });
    connect(m_no, &QAbstractButton::clicked, this, [this] { m_no->setChecked(true); m_yes->setChecked(false); });
    OnCommand(IDC_DONE, [this](WORD) { OnDone(); });
}

CDLG_OfficeSettings::~CDLG_OfficeSettings() = default;

QRadioButton* CDLG_OfficeSettings::Radio(int id) const
{
    switch (id) {
    case IDC_METRIC: return m_metric;
    case IDC_IMPERIAL: return m_imperial;
    case IDC_YES: return m_yes;
    case IDC_NO: return m_no;
    default: return nullptr;
    }
}

// Fills the page, dims the owner's window, then blocks in a local event loop. The dimming window
// is created before the page is shown and raised, so that the page ends up on top.
int CDLG_OfficeSettings::DoModal()
{
    if (!OnInitDialog())
        return -1;
    QWidget* owner = m_owner ? m_owner->window() : ui::WidgetFromHandle(g_windows.mainWnd);
    // The QPointer turns null if the dimming window is destroyed during the loop, which makes the
    // later delete harmless.
    QPointer<CDLG_GrayDlg> gray = owner ? new CDLG_GrayDlg(owner) : nullptr;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_loop = &loop;
    // Set before the loop, so that leaving it without EndDialog() counts as a cancel.
    m_result = IDCANCEL;
    // If the page was already hidden again while being shown, entering the loop would wait for an
    // exit that has passed.
    if (isVisible())
        loop.exec();
    // The loop lives on this stack frame, so EndDialog() must not find the pointer after it.
    m_loop = nullptr;
    delete gray.data();
    DestroyWindow();
    return m_result;
}

BOOL CDLG_OfficeSettings::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    // Centred on the owner's window, else on the screen.
    QRect around;
    if (QWidget* owner = m_owner ? m_owner->window() : ui::WidgetFromHandle(g_windows.mainWnd))
        around = owner->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        around = screen->geometry();
    // Twice the left edge plus the width, halved, gives the middle without QRect::right(), which
    // is one less than left + width. An owner at x 100 with width 800 has its middle at 500, so
    // the page starts at 500 - 190 = 310.
    const QPoint centre((around.left() + around.left() + around.width()) / 2,
                        (around.top() + around.top() + around.height()) / 2);
    setGeometry(centre.x() - WindowSize.width() / 2, centre.y() - WindowSize.height() / 2, WindowSize.width(),
                WindowSize.height());
    Layout();
    setWindowTitle(LangText(TextCaption));

    loadLanguages();
    loadUnit();
    loadPrinters();
    m_yes->setChecked(g_reports.printColorPalette != 0);
    m_no->setChecked(g_reports.printColorPalette == 0);
    return TRUE;
}

void CDLG_OfficeSettings::Layout()
{
    const QFont bold = fontOr(g_fonts.fontBold, ui::FontStyleBold);
    const QFont regular = fontOr(g_fonts.fontRegular, ui::FontStyleRegular);
    const QRect labelRects[4] = {Box(5, 5, 150, 25), Box(5, 40, 150, 60), Box(5, 100, 150, 120),
                                 Box(5, 135, 150, 155)};
    const int labelTexts[4] = {TextLanguage, TextUnit, TextPrinter, TextPalette};
    for (int i = 0; i < 4; ++i) {
        app::MakeNavyText(m_labels[i], bold);
        m_labels[i]->setGeometry(labelRects[i]);
        m_labels[i]->setText(LangText(labelTexts[i]));
    }
    m_languages->setFont(regular);
    m_languages->setGeometry(Box(165, 5, 350, 30));
    // The drop-down list is as high as the control; its list opens below.
    m_printers->setFont(regular);
    m_printers->setGeometry(Box(165, 100, 350, 125));
    const std::pair<QRadioButton*, std::pair<QRect, int>> radios[] = {
        {m_metric, {Box(165, 40, 300, 60), TextMetric}},
        {m_imperial, {Box(165, 65, 300, 85), TextImperial}},
        {m_yes, {Box(165, 135, 300, 155), TextYes}},
        {m_no, {Box(165, 160, 300, 180), TextNo}},
    };
    for (const auto& [radio, place] : radios) {
        app::MakeNavyText(radio, regular);
        radio->setGeometry(place.first);
        radio->setText(LangText(place.second));
    }
    m_done->setGeometry(Box(120, 200, 240, 240));
    m_done->SetImage(ui::TouchIcon(218), 14, 14);
    m_done->SetWindowText(LangText(TextDone));
}

void CDLG_OfficeSettings::loadLanguages()
{
    m_languages->clear();
    for (int i = 0; i < g_langDb.LanguageCount(); ++i) {
        const LanguageEntry* language = g_langDb.Language(i);
        // An entry without texts still gets an empty row, because the row number is used as the
        // language index when storing.
        m_languages->addItem(language && !language->texts.empty() ? language->texts[0] : QString());
    }
    int index = g_langDb.CurrentIndex();
    platform::RegKey key;
    DWORD stored = 0;
    // A language already chosen for the next start takes precedence over the current one, so
    // reopening the page shows the pending choice.
    if (key.open(SettingsKey) && key.queryDWord(u"HalvicNewLang", stored) == platform::RegStatus::Ok)
        index = static_cast<int>(stored);
    // A stored index beyond the list selects no row. OnDone() then leaves the language alone
    // unless the user picks one.
    if (index < 0 || index >= m_languages->count())
        index = -1;
    m_languages->setCurrentIndex(index);
    m_langIndex = m_languages->currentIndex();
}

void CDLG_OfficeSettings::loadUnit()
{
    platform::RegKey key;
    DWORD value = 0;
    int unit = 0;
    // The pending unit is looked up first, then the current one. Any nonzero pending value means
    // imperial, but \"MeasUnit\" must be exactly 1: a 7 there reads as metric.
    if (key.open(SettingsKey) && key.queryDWord(u"HalvicNewMU", value) == platform::RegStatus::Ok) {
        unit = value != 0 ? 1 : 0;
    } else if (key.isOpen() && key.queryDWord(u"MeasUnit", value) == platform::RegStatus::Ok) {
        unit = value == 1 ? 1 : 0;
    } else {
        // Reached when the key is missing or holds neither value; metric is then written as the
        // current unit, not as a pending one.
        key.close();
        platform::RegKey w;
        if (w.create(SettingsKey))
            w.setDWord(u"MeasUnit", 0);
    }
    m_unit = unit;
    m_metric->setChecked(unit == 0);
    m_imperial->setChecked(unit != 0);
}

void CDLG_OfficeSettings::loadPrinters()
{
    const app::PrinterServices& printers = app::Printers();
    const QStringList names = printers.localPrinters ? printers.localPrinters() : QStringList();
    m_printers->clear();
    m_printers->addItems(names);
    m_printers->setEnabled(true);
    // A single printer is shown but cannot be changed, so OnDone() finds the same row as at
    // opening and leaves the default printer alone.
    if (names.size() == 1) {
        m_printers->setCurrentIndex(0);
        m_printers->setEnabled(false);
    } else if (names.size() > 1) {
        const QString current = printers.defaultPrinter ? printers.defaultPrinter() : QString();
        // indexOf() gives -1 when the default printer is not among the local ones, which leaves
        // the list without a selection.
        m_printers->setCurrentIndex(names.indexOf(current));
        m_printers->setMaxVisibleItems(int(names.size()) + 2);
    }
    // Read back from the control, so it is -1 when nothing is selected; any row picked later then
    // counts as a change.
    m_printerAtOpening = m_printers->currentIndex();
}

void CDLG_OfficeSettings::OnDone()
{
    bool changed = false;
    const int language = m_languages->currentIndex();
    // No row chosen: nothing to store.
    if (language >= 0 && language != m_langIndex) {
        platform::RegKey key;
        if (key.create(SettingsKey))
            key.setDWord(u"HalvicNewLang", static_cast<DWORD>(language));
        changed = true;
    }
    const int unit = m_metric->isChecked() ? 0 : 1;
    if (unit != m_unit) {
        platform::RegKey key;
        if (key.create(SettingsKey))
            key.setDWord(u"HalvicNewMU", static_cast<DWORD>(unit));
        changed = true;
    }
    // The default printer belongs to every program of the user: it is
    // changed only when the operator chose another one.
    const int printer = m_printers->currentIndex();
    // The conditions run from left to right: the service is called just for a newly chosen row and
    // if it is set. A refusal is reported, and the page still goes on to close.
    if (printer >= 0 && printer != m_printerAtOpening && app::Printers().setDefaultPrinter
        && !app::Printers().setDefaultPrinter(m_printers->itemText(printer)))
        ShowMessage(this, LangText(TextPrinterNotSet), QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
    // Goes straight into the shared report settings; nothing is written to the registry for it
    // here.
    g_reports.printColorPalette = m_yes->isChecked() ? 1 : 0;
    if (changed)
        ShowMessage(this, g_langDb.GetLanguageDisplayName(language), QStringLiteral("TARVEN Kelmora"),
                    MB_ICONEXCLAMATION);
    EndDialog(IDOK);
}

// Outside DoModal() there is no loop, so this just records the result and hides the page.
void CDLG_OfficeSettings::EndDialog(int result)
{
    m_result = result;
    hide();
    if (m_loop)
        m_loop->exit(result);
}

void CDLG_OfficeSettings::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps Qt from closing the window itself; EndDialog() hides it and ends
    // the loop, and DoModal() does the rest.
    e->ignore();
    EndDialog(IDCANCEL);
}
