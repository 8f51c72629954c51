/*
 * Runs a touch file dialog: an embedded QFileDialog pane supplies folders, files and the name
 * field, and the panel around it adds an on-screen keyboard and controls for composing a name.
 * DoModal() fills the controls, runs the loop and leaves the chosen path in m_pathName. When
 * saving, the panel's handlers change m_model and writeName() copies its name to the field, whose
 * textChanged signal carries edits back to the model. OK goes through the pane's own check to
 * onPaneDone(), which accepts the path or keeps the dialog open. The on-screen and physical keys
 * share one state, the highlight of the key buttons.
 */
#include "ui/CFileDialogEx.h"
#include "ui/PageEnd.h"

#include "ui/CDLG_GrayDlg.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/SavePanelLayout.h"
#include "common/ShowMessage.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/RegistryStore.h"
#include "ui/CDLG_EncName.h"
#include "ui/CDLG_NumPad.h"
#include "ui/CSmallButton.h"
#include "ui/FileDialogHook.h"
#include "ui/KeyboardLayouts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace {

// Text numbers for LangText(); the open and save variants are chosen by m_openMode.
constexpr int TextSave = 4;
constexpr int TextOpen = 3;
constexpr int TextCancel = 6;
constexpr int TextFilesOfType = 128;   // an open dialog's filter label
constexpr int TextFileType = 129;      // a save dialog's
constexpr int TextFileName = 130;
constexpr int TextPrefixTitle = 976;
constexpr int TextPrefixGroup = 978;
constexpr int TextCustomPrefix = 979;
constexpr int TextEnterPrefix = 980;
constexpr int TextIndex = 981;
constexpr int TextOrientation = 982;
constexpr int TextReplaceFile = 9300;
constexpr int TextCannotReplace = 9301;

// The file pane fills the frame above the keyboard, left of the naming panel.
const QRect PaneRect(0, 0, 420, 270);

// The dialog constructed last, not owned; its destructor clears the pointer only if it still
// points to that dialog.
CFileDialogEx* g_openSaveDialog = nullptr;

// Icons 167 (keypad), 243 (index down) and 247 (index up).
QIcon keypadIcon()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::NoPen);
    p.setBrush(CSmallButton::TextColor());
    // Nine 4-pixel squares at offsets 2, 8 and 14, so the last ends at 18 and leaves the same
    // 2-pixel margin in the 20-pixel icon.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(2 + c * 6, 2 + r * 6, 4, 4);
    return QIcon(pm);
}

QIcon arrowIcon(bool up)
{
    QPixmap pm(32, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(CSmallButton::TextColor());
    QPainterPath path;
    if (up) {
        path.moveTo(16, 3);
        path.lineTo(30, 25);
        path.lineTo(2, 25);
    } else {
        path.moveTo(2, 3);
        path.lineTo(30, 3);
        path.lineTo(16, 25);
    }
    path.closeSubpath();
    p.drawPath(path);
    return QIcon(pm);
}

} // namespace

// The system's part of the dialog: folders, files, the name field and the
// type. Its own buttons end the run through the panel's OK and Cancel. A
// typed name is one name, quotes and all, as in every file dialog.
class CFileDialogEx::Pane : public TypedNameFileDialog
{
public:
    explicit Pane(CFileDialogEx* owner)
        : TypedNameFileDialog(owner)
        , m_owner(owner)
    {
        // Takes away the window type a QDialog starts with, so that the pane is laid out as a
        // child inside the panel.
        setWindowFlags(Qt::Widget);
        setOption(QFileDialog::DontConfirmOverwrite);  // the panel asks
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setSizeGripEnabled(false);
        // Found by the object name Qt gives the field in its own dialog, else the first line edit
        // is taken. It can stay null, which is why the users of m_nameEdit test it.
        m_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!m_edit)
            m_edit = findChild<QLineEdit*>();
    }

    // The file-name field.
    QLineEdit* NameEdit() const { return m_edit; }

    // The pane's own check of the typed name (a folder is entered, the
    // default extension added).
    void acceptName() { accept(); }

protected:
    // The base done() is not called, so the pane neither hides nor ends anything by itself; the
    // owner decides whether the run is over.
    void done(int result) override { m_owner->onPaneDone(result); }

private:
    CFileDialogEx* m_owner;
    QLineEdit* m_edit = nullptr;
};

CFileDialogEx::CFileDialogEx(BOOL openFileDialog, const QString& defaultExtension, const QString& proposedName,
                             DWORD flags, const QString& filter, QWidget* parent, DWORD size)
    : QDialog(parent)
    , m_model(defaultExtension, proposedName)
    , m_defaultExtension(defaultExtension)
    , m_filter(filter)
{
    m_openMode = openFileDialog != FALSE;
    (void)flags;
    (void)size;
    g_openSaveDialog = this;
    setAttribute(Qt::WA_StyledBackground, false);

    m_pane = new Pane(this);
    m_pane->setGeometry(PaneRect);
    FitFileDialogTexts(m_pane);
    m_pane->setAutoFillBackground(true);
    // The pane gets the application's colours explicitly; otherwise it would inherit the black
    // palette given to the dialog below.
    m_pane->setPalette(QApplication::palette());
    m_nameEdit = m_pane->NameEdit();
    connect(m_pane, &QFileDialog::directoryEntered, this, [this](const QString& folder) { onFolderChange(folder); });
    // textChanged fires for typed text and for setText() alike, so a name written by writeName()
    // also passes through SetName().
    if (m_nameEdit)
        connect(m_nameEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.SetName(text); });

    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setAutoFillBackground(true);

    // The controls must exist before the open-mode branch, which looks them up in m_buttons by id
    // and uses the pointers unchecked.
    createPanelControls();
    subclassKeys();
    if (m_openMode) {
        m_pane->setAcceptMode(QFileDialog::AcceptOpen);
        m_pane->setFileMode(QFileDialog::ExistingFile);
        // Names are chosen, not composed: the naming panel has nothing to do.
        for (int id : {IDC_WEST, IDC_EAST, IDC_CUSTOM_PREFIX, IDC_ENTER_PREFIX, IDC_MIN_INDEX_KEYPAD, IDC_INDEX_UP,
                       IDC_INDEX_DOWN})
            m_buttons.value(id)->hide();
        m_prefixField->hide();
        m_minCheck->hide();
        m_minField->hide();
        for (QWidget* w : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
            w->hide();
        // The search stops at direct children, so the labels inside the pane stay visible.
        for (QLabel* l : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (l != m_minField)
                l->hide();
        m_buttons.value(IDC_OK)->SetWindowText(LangText(TextOpen));
    }
}

CFileDialogEx::~CFileDialogEx()
{
    // After DoModal() this has already run; the flag keeps the settings from being saved and Shift
    // from being released twice.
    if (!m_destroyed)
        OnDestroy();
    if (g_openSaveDialog == this)
        g_openSaveDialog = nullptr;
}

void CFileDialogEx::SetStandardPrefix(const QString& prefix)
{
    m_model.SetStandardPrefix(prefix);
}

QFileDialog* CFileDialogEx::FilePane() const
{
    return m_pane;
}

QString CFileDialogEx::GetFileName() const
{
    return platform::Folders::fileNameOf(m_pathName);
}

// The Shift button's highlight is itself the latch: there is no separate flag, so whoever changes
// the highlight also changes the state that the captions and OnKey() go by.
bool CFileDialogEx::ShiftLatched() const
{
    CSmallButton* shift = Button(ui::VK_SHIFT);
    return shift && shift->highlight;
}

void CFileDialogEx::createPanelControls()
{
    // Each button made here is registered in m_buttons under its command id, the one way the other
    // methods reach it.
    auto button = [this](int id, const QString& text, QRect r, float fontSize) {
        auto* b = new CSmallButton(this, id);
        b->setGeometry(r);
        b->fontSize = fontSize;
        b->SetWindowText(text);
        m_buttons.insert(id, b);
        return b;
    };
    auto group = [this](const QString& title, QRect r) {
        auto* g = new QGroupBox(title, this);
        g->setGeometry(r);
        // The boxes are siblings of the controls they surround, not their parents, so they go to
        // the bottom of the stacking order to stay behind them.
        g->lower();
    };
    group(LangText(TextOrientation), QRect(425, 5, 180, 70));
    button(IDC_WEST, QStringLiteral("West"), QRect(440, 25, 70, 40), 12.0f);
    button(IDC_EAST, QStringLiteral("East"), QRect(520, 25, 70, 40), 12.0f);
    group(LangText(TextPrefixGroup), QRect(425, 80, 180, 155));
    button(IDC_CUSTOM_PREFIX, LangText(TextCustomPrefix), QRect(440, 100, 150, 40), 12.0f);
    button(IDC_ENTER_PREFIX, LangText(TextEnterPrefix), QRect(440, 150, 150, 40), 12.0f);
    m_prefixField = new QLineEdit(this);
    m_prefixField->setGeometry(440, 200, 150, 25);
    m_prefixField->setEnabled(false);
    m_prefixField->setReadOnly(true);
    m_minCheck = new QCheckBox(QStringLiteral("Min. index"), this);
    m_minCheck->setGeometry(425, 238, 90, 25);
    // A touch on the check box must not take the keyboard focus from the name field.
    m_minCheck->setFocusPolicy(Qt::NoFocus);
    connect(m_minCheck, &QCheckBox::clicked, this, [this] { OnMinIndexCheck(); });
    m_minField = new QLabel(this);
    m_minField->setGeometry(515, 238, 60, 25);
    m_minField->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_minField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CSmallButton* keypad = button(IDC_MIN_INDEX_KEYPAD, QString(), QRect(580, 238, 25, 25), 12.0f);
    keypad->SetImage(keypadIcon(), 20, 20);
    auto* label = new QLabel(LangText(TextIndex), this);
    label->setGeometry(289, 478, 115, 20);
    label->setAlignment(Qt::AlignCenter);
    button(IDC_OK, LangText(TextSave), QRect(9, 498, 150, 40), 24.0f);
    button(IDC_INDEX_UP, QString(), QRect(219, 498, 90, 40), 24.0f)->SetImage(arrowIcon(true), 32, 28);
    button(IDC_INDEX_DOWN, QString(), QRect(314, 498, 90, 40), 24.0f)->SetImage(arrowIcon(false), 32, 28);
    button(IDC_CANCEL, LangText(TextCancel), QRect(459, 498, 150, 40), 24.0f);

    OnCommand(IDC_WEST, [this](WORD) { ToggleWest(); });
    OnCommand(IDC_EAST, [this](WORD) { ToggleEast(); });
    OnCommand(IDC_CUSTOM_PREFIX, [this](WORD) { ToggleCustomPrefix(); });
    OnCommand(IDC_ENTER_PREFIX, [this](WORD) { EnterCustomPrefix(); });
    OnCommand(IDC_MIN_INDEX_KEYPAD, [this](WORD) { OnMinIndexEntry(); });
    OnCommand(IDC_INDEX_UP, [this](WORD) { StepIndex(true); });
    OnCommand(IDC_INDEX_DOWN, [this](WORD) { StepIndex(false); });
    OnCommand(IDC_OK, [this](WORD) { OnOK(); });
    OnCommand(IDC_CANCEL, [this](WORD) { OnCancel(); });
}

// Makes one button for each key id and one for the layout switch. Places and character captions
// come later, from layoutPanel() and updateKeyCaptions(); the word captions set here are final,
// because updateKeyCaptions() skips those four keys.
void CFileDialogEx::subclassKeys()
{
    for (UINT id : common::SavePanelKeyIds) {
        auto* key = new CSmallButton(this, int(id));
        key->fontSize = 18.0f;
        m_buttons.insert(int(id), key);
        OnCommand(id, [this, id](WORD) { OnKey(id); });
    }
    m_buttons.value(ui::VK_SHIFT)->SetWindowText(QStringLiteral("Shift"));
    m_buttons.value(ui::VK_SPACE)->SetWindowText(QStringLiteral("Space"));
    m_buttons.value(ui::VK_DELETE)->SetWindowText(QStringLiteral("Del"));
    m_buttons.value(ui::VK_BACK)->SetWindowText(QStringLiteral("BS"));
    for (UINT id : {ui::VK_SHIFT, ui::VK_SPACE, ui::VK_DELETE, ui::VK_BACK})
        m_buttons.value(int(id))->fontSize = 12.0f;
    auto* layoutKey = new CSmallButton(this, IDC_LAYOUT_KEY);
    layoutKey->fontSize = 18.0f;
    m_buttons.insert(IDC_LAYOUT_KEY, layoutKey);
    OnCommand(IDC_LAYOUT_KEY, [this](WORD) { OnNextLayout(); });
}

// The rectangles come in the order of SavePanelKeyIds with the layout key's after them, so the
// list must hold at least SavePanelKeyCount + 1 entries. A new key has to be added to the ids and
// the template in the same place.
void CFileDialogEx::layoutPanel()
{
    const QVector<QRect> rects = common::LayoutPanel(common::SavePanelTemplateRects());
    for (int i = 0; i < common::SavePanelKeyCount; ++i)
        m_buttons.value(int(common::SavePanelKeyIds[i]))->setGeometry(rects[i]);
    m_buttons.value(IDC_LAYOUT_KEY)->setGeometry(rects[common::SavePanelKeyCount]);
}

// Order matters: the settings are loaded before the controls are filled from the model, and the
// pane has its filter and folder before the first name is proposed. What is taken over for the run
// (keyboard hook flag, event filter, dimmed owner) is given back after exec() and before
// OnDestroy().
int CFileDialogEx::DoModal()
{
    // OnInitDialog: the window, the settings, the keys.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        setGeometry(s.left() + (s.width() - DialogWidth) / 2, s.top() + (s.height() - 582) / 2, DialogWidth,
                    DialogHeight);
    } else {
        resize(DialogWidth, DialogHeight);
    }
    setWindowTitle(m_ofn.lpstrTitle);
    m_model.LoadNameSettings(platform::RegistryStore::current());
    m_prefixField->setText(m_model.ShownPrefix());
    // setChecked() does not emit clicked(), so OnMinIndexCheck() does not run here; the field and
    // keypad are enabled by hand below.
    m_minCheck->setChecked(m_model.UseMinIndex());
    m_minField->setText(m_model.MinIndexText());
    layoutPanel();
    showLayoutLanguage();
    updateKeyCaptions();
    m_minField->setEnabled(m_model.UseMinIndex());
    m_buttons.value(IDC_MIN_INDEX_KEYPAD)->setEnabled(m_model.UseMinIndex());
    updateToggles();

    // Initialisation done: the pane's texts, filter and folder.
    m_pane->setLabelText(QFileDialog::Accept, LangText(m_openMode ? TextOpen : TextSave));
    m_pane->setLabelText(QFileDialog::FileName, LangText(TextFileName));
    m_pane->setLabelText(QFileDialog::FileType, LangText(m_openMode ? TextFilesOfType : TextFileType));
    const QStringList filters = ConvertFileFilter(m_filter);
    if (!filters.isEmpty())
        m_pane->setNameFilters(filters);
    NameFileTypes(m_pane);
    m_pane->setDefaultSuffix(m_defaultExtension);
    QString folder = platform::Folders::toLocal(m_ofn.lpstrInitialDir);
    // An empty, missing or non-folder start path falls back to the data folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = platform::Folders::dataFolder();
    m_pane->setDirectory(folder);
    m_pane->show();
    // Called directly so that the first proposal does not depend on the pane signalling its start
    // folder.
    onFolderChange(m_pane->directory().absolutePath());

    // The panel's keys reach it untranslated while it is open.
    m_savedKeyHookOff = g_keyHook.keyHookOff;
    g_keyHook.keyHookOff = 1;
    // Installed on the application, because key events go to whichever child has the focus, often
    // one inside the pane.
    qApp->installEventFilter(this);
    // OnOK() and finish() do nothing unless this is set, so it has to be on before exec() and off
    // once the loop has ended.
    m_running = true;
    // Like every modal dialog a page opens, over its dimmed owner.
    QPointer<CDLG_GrayDlg> gray = parentWidget() ? new CDLG_GrayDlg(parentWidget()) : nullptr;
    // A save is the operator's: a page that ends under it (a lost link)
    // lets it finish first.
    if (!m_openMode)
        ui::MarkOperatorSave(this);
    const int result = exec();
    // The QPointer turns null if the dimming window was destroyed during the loop, and deleting
    // null does nothing, so it is never freed twice.
    delete gray.data();
    m_running = false;
    qApp->removeEventFilter(this);
    g_keyHook.keyHookOff = m_savedKeyHookOff;
    OnDestroy();
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Runs its body once, from DoModal() or the destructor. The name settings are stored after Cancel
// as well as after Save, but not by an open dialog, which composes no names.
void CFileDialogEx::OnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (!m_openMode)
        m_model.SaveNameSettings(platform::RegistryStore::current());
    // A latched Shift never stays down after the dialog.
    ui::SendKeyInput(ui::VK_SHIFT, true);
    if (CSmallButton* shift = Button(ui::VK_SHIFT))
        shift->SetHighlight(false);
}

void CFileDialogEx::onFolderChange(const QString& folder)
{
    // An open dialog proposes no name, so entering a folder leaves the field alone.
    if (m_openMode)
        return;
    m_model.OnFolderChange(folder);
    writeName();
}

void CFileDialogEx::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The first look at the folder once the dialog is on the screen (not at
    // its first paint: its panes cover it all, and its own face need never
    // be painted).
    startFirstLook();
}

// A dialog can be shown more than once, but this look happens once. The zero timer delays it until
// the event loop runs again, after the show has been handled; with `this` as context it is dropped
// if the dialog is destroyed first.
void CFileDialogEx::startFirstLook()
{
    if (m_firstLookStarted)
        return;
    m_firstLookStarted = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_openMode) {
            m_model.OnFirstPaint();
            writeName();
        }
        m_firstPaintDone = true;
    });
}

// The one way from the model to the screen; handlers that change the model end here. The prefix
// and the toggles are read after setText(), because a changed text has by then gone through
// SetName().
void CFileDialogEx::writeName()
{
    if (!m_nameEdit)
        return;
    const QString name = m_model.Name();
    m_nameEdit->setText(name);
    // The prefix field shows the prefix of the name proposed, never one of
    // another kind of file.
    m_prefixField->setText(m_model.ShownPrefix());
    focusNameAtStart();
    updateToggles();
}

void CFileDialogEx::focusNameAtStart()
{
    if (!m_nameEdit)
        return;
    m_nameEdit->setFocus();
    // The caret goes before the proposed name, so typed characters are put in front of it; this
    // also drops any selection.
    m_nameEdit->setCursorPosition(0);
}

void CFileDialogEx::updateToggles()
{
    m_buttons.value(IDC_WEST)->SetHighlight(m_model.West());
    m_buttons.value(IDC_EAST)->SetHighlight(m_model.East());
    m_buttons.value(IDC_CUSTOM_PREFIX)->SetHighlight(m_model.CustomPrefixOn());
}

// The handler does not flip its own button: writeName() reads the toggles back from the model, so
// an effect on the other toggles shows too.
void CFileDialogEx::ToggleWest()
{
    m_model.ToggleWest();
    writeName();
}

void CFileDialogEx::ToggleEast()
{
    m_model.ToggleEast();
    writeName();
}

void CFileDialogEx::StepIndex(bool up)
{
    m_model.StepIndex(up);
    writeName();
}

void CFileDialogEx::ToggleCustomPrefix()
{
    m_model.ToggleCustomPrefix();
    writeName();
}

// The prefix is typed in a dialog of its own. The key target is cleared for that time and put back
// last. Cancel leaves the model's prefix alone, but the keys and the name are refreshed in both
// cases.
void CFileDialogEx::EnterCustomPrefix()
{
    const HWND savedTarget = g_windows.keyTargetWnd;
    g_windows.keyTargetWnd = 0;
    int result = IDCANCEL;
    QString text;
    {
        CDLG_EncName dlg(this);
        dlg.m_name = m_model.CustomPrefixText();
        dlg.m_title = LangText(TextPrefixTitle);
        result = dlg.DoModal();
        // Copied out because the entry dialog is destroyed at the end of this block, before the
        // panel is brought up to date.
        text = dlg.m_name;
    }
    if (result == IDOK) {
        m_model.EnterCustomPrefix(text);
    }
    // eventFilter() sees only this dialog's keys, so a key pressed here and released in the entry
    // dialog would stay lit, and OnKey() refuses a lit key. Clearing Shift also ends its latch,
    // hence the new captions.
    for (UINT id : common::SavePanelKeyIds)
        m_buttons.value(int(id))->SetHighlight(false);
    updateKeyCaptions();
    writeName();
    g_windows.keyTargetWnd = savedTarget;
}

void CFileDialogEx::OnMinIndexCheck()
{
    const bool on = m_minCheck->isChecked();
    m_minField->setEnabled(on);
    m_buttons.value(IDC_MIN_INDEX_KEYPAD)->setEnabled(on);
    m_model.SetUseMinIndex(on);
    writeName();
}

void CFileDialogEx::OnMinIndexEntry()
{
    // The keypad button is disabled while the minimum is off; this covers a command that arrives
    // all the same.
    if (!m_model.UseMinIndex())
        return;
    CDLG_NumPad pad(this);
    pad.value = m_model.MinIndex();
    pad.SetDecimals(0);
    pad.integerOnly = TRUE;
    if (pad.DoModal() != IDOK)
        return;
    m_model.SetMinIndex(pad.value);
    m_minField->setText(m_model.MinIndexText());
    writeName();
}

// Turns a touched key into key input for the name field, then tells the model what was typed.
// Shift works as a latch: one touch presses it, the next releases it.
void CFileDialogEx::OnKey(UINT vk)
{
    if (!m_nameEdit)
        return;
    m_nameEdit->setFocus();
    // The caret before the key acts. With a selection its end counts: "bc" selected in "abcd"
    // gives 3, wherever the caret stands.
    const int p = m_nameEdit->hasSelectedText() ? m_nameEdit->selectionEnd() : m_nameEdit->cursorPosition();
    if (vk == ui::VK_SHIFT) {
        const bool latched = ShiftLatched();
        // The second argument means key up: a latched Shift is released, an unlatched one pressed.
        ui::SendKeyInput(ui::VK_SHIFT, latched, m_nameEdit);
        // The hook sees the Shift go down or up and lights the key; the
        // captions follow at once.
        Button(ui::VK_SHIFT)->SetHighlight(!latched);
        updateKeyCaptions();
        return;
    }
    CSmallButton* key = Button(int(vk));
    if (!key || key->highlight)
        return;  // held down on the physical keyboard
    // Kept before the key is sent, because the model needs the old text and position to tell where
    // the key acted.
    const QString before = m_nameEdit->text();
    ui::SendKeyInput(vk, false, m_nameEdit);
    ui::SendKeyInput(vk, true, m_nameEdit);
    m_nameEdit->unsetCursor();
    m_model.OnKey(vk, before, p);
    updateToggles();
}

void CFileDialogEx::showLayoutLanguage()
{
    CSmallButton* layoutKey = m_buttons.value(IDC_LAYOUT_KEY);
    // With fewer than two layouts there is nothing to switch to, so the key is hidden.
    if (ui::KeyboardLayouts::InstalledCount() < 2) {
        layoutKey->setEnabled(false);
        layoutKey->hide();
        return;
    }
    layoutKey->SetWindowText(ui::KeyboardLayouts::CurrentIsoName());
    layoutKey->setEnabled(true);
    layoutKey->show();
}

void CFileDialogEx::OnNextLayout()
{
    // The layout changes first; the language name and the captions are both read from the current
    // one.
    ui::KeyboardLayouts::ActivateNext();
    showLayoutLanguage();
    updateKeyCaptions();
    focusNameAtStart();
}

void CFileDialogEx::updateKeyCaptions()
{
    const bool shift = ShiftLatched();
    for (UINT id : common::SavePanelKeyIds) {
        if (id == ui::VK_BACK || id == ui::VK_SHIFT || id == ui::VK_SPACE || id == ui::VK_DELETE)
            continue;
        const ui::KeyboardLayouts::Chars chars = ui::KeyboardLayouts::ToUnicode(id, shift);
        // A key without a character in this layout and Shift state keeps its earlier caption;
        // longer texts are cut to 5 characters.
        if (!chars.text.isEmpty())
            m_buttons.value(int(id))->SetWindowText(chars.text.left(5));
    }
}

// Mirrors the physical keyboard on the buttons; the typing itself is done by the normal event
// delivery. F12 stands for OK and acts on release, so holding it down triggers nothing.
void CFileDialogEx::OnPhysicalKey(UINT vk, bool keyUp)
{
    if (vk == VK_F12) {
        if (keyUp)
            OnOK();
        return;
    }
    CSmallButton* key = common::SavePanelKeyIndex(vk) >= 0 && vk != IDC_LAYOUT_KEY ? Button(int(vk)) : nullptr;
    // Nothing to do for a key that is not on the panel or already shows the wanted state.
    if (!key || key->highlight == !keyUp)
        return;
    key->SetHighlight(!keyUp);
    if (vk == ui::VK_SHIFT)
        updateKeyCaptions();
}

// Only watches: each event goes on to the base class. The pane is a child, so its widgets have
// this dialog as window(), while keys for a dialog opened on top fail that test.
bool CFileDialogEx::eventFilter(QObject* watched, QEvent* e)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && widget && widget->window() == this) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // A key event reaches the filter once per widget it passes; the
        // focused widget's delivery is the one that counts.
        if (watched == QApplication::focusWidget() || (!QApplication::focusWidget() && watched == this)
            || (QApplication::focusWidget() && QApplication::focusWidget()->window() != this && watched == this)) {
            // Repeats of a held key change no highlight, so only the first press and the release
            // count.
            if (!ke->isAutoRepeat()) {
                const UINT vk = ke->key() == Qt::Key_F12 ? VK_F12 : ui::VirtualKeyOfEvent(*ke);
                if (vk != 0)
                    OnPhysicalKey(vk, e->type() == QEvent::KeyRelease);
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

// The check is queued, not called: it can end the run or open a message box, and so starts only
// after the button's or key's handler has returned.
void CFileDialogEx::OnOK()
{
    if (!m_running)
        return;
    // The pane checks the typed name: a folder is entered, the default
    // extension added; a file name ends in onPaneDone().
    QMetaObject::invokeMethod(m_pane, [this] { m_pane->acceptName(); }, Qt::QueuedConnection);
}

// Takes the pane's verdict. Returning without finish() keeps the dialog open, because the pane has
// closed nothing; m_pathName is set just before an accepting finish(), so a refused name never
// reaches the caller.
void CFileDialogEx::onPaneDone(int result)
{
    if (result != QDialog::Accepted) {
        OnCancel();
        return;
    }
    const QString path = m_pane->ChosenPath();
    if (path.isEmpty())
        return;
    if (m_openMode) {
        // A name that is there and no folder is the operator's choice: one
        // that is no file (a pipe, a device) is told by the page that reads
        // it, as at every OPEN.
        const QFileInfo chosen(path);
        if (!chosen.exists() || chosen.isDir())
            return;   // the pane keeps the dialog open
        m_pathName = path;
        finish(QDialog::Accepted);
        return;
    }
    // A name that leads to a device, a pipe, a folder... is no file to
    // replace: refused with its reason before the question.
    if (const QString refusal = platform::SaveTargetRefusal(path); !refusal.isEmpty()) {
        const QString text = LangText(TextCannotReplace).arg(QFileInfo(path).fileName()) + u'\n' + refusal;
        ShowMessage(this, text, QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR | MB_TOPMOST);
        focusNameAtStart();
        return;   // the dialog stays with the name
    }
    // The question comes only for a name already there; any answer but Yes goes back to the name
    // field.
    if (QFileInfo::exists(path)) {
        const QString text = LangText(TextReplaceFile).arg(QFileInfo(path).fileName());
        if (ShowMessage(this, text, QStringLiteral("TARVEN Kelmora"), MB_YESNO | MB_ICONWARNING | MB_TOPMOST) != IDYES) {
            focusNameAtStart();
            return;  // the dialog stays with the name
        }
    }
    m_pathName = path;
    finish(QDialog::Accepted);
}

void CFileDialogEx::OnCancel()
{
    finish(QDialog::Rejected);
}

// QDialog's own Esc and close handling arrives here and ends like the Cancel button.
void CFileDialogEx::reject()
{
    finish(QDialog::Rejected);
}

// The single exit of the run: the value given to done() is what exec() returns in DoModal().
// Outside a run the call is ignored.
void CFileDialogEx::finish(int result)
{
    if (!m_running)
        return;
    QDialog::done(result);
}
