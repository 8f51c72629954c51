/*
 * Builds a touch keyboard from a table of key positions and turns each touch into key input for
 * the widget behind targetWnd. A touch goes through its OnCommand handler to onKey, which sends
 * the input but doesn't light the key; that happens in onKeyState, when WM_VKB_KEY_STATE comes
 * back. The highlight of the Shift key doubles as the latch state, which both onKey and
 * RelabelKeys read. A timer started in OnInitDialog polls the layout name and relabels the keys
 * when it changes.
 */
#include "ui/CVirtualKB.h"

#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/KeyboardLayouts.h"
#include "ui/TouchStyle.h"

#include <QPainter>

namespace {

// Position of a key in template 204 (dialog units) and its template label.
struct KeyPlace
{
    UINT vk;
    int x, y, w;
    const char* label;
};

constexpr int KeyHeight = 15;
constexpr int KeyWidth = 17;

// x of key i of a row: keys are about 18.6 dialog units apart.
constexpr int rowX(int start, int i) { return start + (i * 186 + 5) / 10; }

std::vector<KeyPlace> templatePlaces()
{
    std::vector<KeyPlace> places;
    // Places one row from left to right; rowX rounds each offset from the row's start, so rounding
    // errors don't add up. From x = 3, key 1 lands at 3 + 191 / 10 = 22 and key 2 at 3 + 377 / 10
    // = 40.
    auto row = [&](int startX, int y, std::initializer_list<std::pair<UINT, const char*>> keys) {
        int i = 0;
        for (auto [vk, label] : keys)
            places.push_back({vk, rowX(startX, i++), y, KeyWidth, label});
    };
    row(3, 5, {{192, "`"}, {49, "1"}, {50, "2"}, {51, "3"}, {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"}, {56, "8"},
               {57, "9"}, {48, "0"}, {189, "-"}, {187, "="}, {220, "\\"}});
    row(31, 22, {{81, "Q"}, {87, "W"}, {69, "E"}, {82, "R"}, {84, "T"}, {89, "Y"}, {85, "U"}, {73, "I"}, {79, "O"},
                 {80, "P"}, {219, "["}, {221, "]"}});
    row(36, 39, {{65, "A"}, {83, "S"}, {68, "D"}, {70, "F"}, {71, "G"}, {72, "H"}, {74, "J"}, {75, "K"}, {76, "L"},
                 {186, ";"}, {222, "'"}});
    places.push_back({ui::VK_SHIFT, 3, 57, 39, "Shift"});
    row(43, 57, {{90, "Z"}, {88, "X"}, {67, "C"}, {86, "V"}, {66, "B"}, {78, "N"}, {77, "M"}, {188, ","}, {190, "."},
                 {191, "/"}});
    places.push_back({ui::VK_RETURN, 236, 57, 35, "Enter"});
    places.push_back({ui::VK_SPACE, 73, 74, 115, "Space"});
    places.push_back({ui::VK_DELETE, 204, 74, 21, "Del"});
    places.push_back({ui::VK_BACK, 241, 74, 21, "BS"});
    return places;
}

// The frame of the bordered child dialog.
constexpr int Border = 1;

} // namespace

// m_keys runs parallel to this list, so an index found here is valid there. Return has to stay
// last, because RelabelKeys leaves out the final entry.
const std::array<UINT, CVirtualKB::KeyCount>& CVirtualKB::KeyCodes()
{
    static const std::array<UINT, KeyCount> codes = {
        192, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 189, 187, 220,
        81, 87, 69, 82, 84, 89, 85, 73, 79, 80, 219, 221,
        65, 90, 83, 68, 70, 71, 72, 74, 75, 76, 186, 222,
        88, 67, 86, 66, 77, 78, 188, 190, 191,
        ui::VK_SPACE, ui::VK_BACK, ui::VK_DELETE, ui::VK_SHIFT, ui::VK_RETURN,
    };
    return codes;
}

CVirtualKB::CVirtualKB(QWidget* parent, int id)
    : QWidget(parent)
{
    ui::SetDlgCtrlID(this, id);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::PageColor());
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);

    const QRect client = ui::MapDialogRect(QRect(0, 0, 278, 96));
    resize(client.width() + 2 * Border, client.height() + 2 * Border);

    const std::vector<KeyPlace> places = templatePlaces();
    const auto& codes = KeyCodes();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        auto* key = new CSmallButton(this, int(codes[i]));
        // The position table is ordered by row and the code list is not, so they are joined by key
        // code. A code without a position would leave its key with no geometry or label.
        for (const KeyPlace& p : places)
            if (p.vk == codes[i]) {
                key->setGeometry(ui::MapDialogRect(QRect(p.x, p.y, p.w, KeyHeight)).translated(Border, Border));
                key->setText(QString::fromUtf8(p.label));
            }
        m_keys[i] = key;
        OnCommand(codes[i], [this, vk = codes[i]](WORD code) {
            if (code == BN_CLICKED)
                onKey(vk);
        });
    }
    // Hidden but still in m_keys, so Key() finds it and key reports for Return are handled like
    // the others.
    Key(ui::VK_RETURN)->hide();
    m_layoutKey = new CSmallButton(this, IDC_LAYOUT);
    m_layoutKey->setGeometry(ui::MapDialogRect(QRect(3, 74, 57, KeyHeight)).translated(Border, Border));
    OnCommand(IDC_LAYOUT, [](WORD code) {
        if (code == BN_CLICKED)
            ui::KeyboardLayouts::ActivateNext();
    });
    OnMessage(WM_VKB_KEY_STATE, [this](WPARAM vk, LPARAM data) { return onKeyState(vk, data); });
}

CVirtualKB::~CVirtualKB()
{
    // The m_destroyed flag makes this harmless if OnDestroy has already run.
    OnDestroy();
}

BOOL CVirtualKB::Create()
{
    if (!OnInitDialog())
        return FALSE;
    show();
    return TRUE;
}

BOOL CVirtualKB::OnInitDialog()
{
    // A target set before Create() is lost here, so it must be assigned afterwards.
    targetWnd = 0;
    m_lastLayout.clear();
    for (CSmallButton* key : m_keys)
        key->fontSize = 9.0f;
    m_layoutKey->fontSize = 9.0f;
    const bool several = ui::KeyboardLayouts::InstalledCount() > 1;
    m_layoutKey->setVisible(several);
    m_layoutKey->setEnabled(several);
    ShowLayoutName();
    RelabelKeys();
    platform::SetTimer(GetSafeHwnd(), LayoutTimerId, LayoutTimerMs);
    return TRUE;
}

void CVirtualKB::OnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    platform::KillTimer(GetSafeHwnd(), LayoutTimerId);
    // A latched Shift never outlives the keyboard.
    ui::SendKeyInput(ui::VK_SHIFT, true, ui::WidgetFromHandle(targetWnd));
}

CSmallButton* CVirtualKB::Key(UINT vk) const
{
    const auto& codes = KeyCodes();
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == vk)
            return m_keys[i];
    return nullptr;
}

// Relies on VK_SHIFT being in KeyCodes(), as the result of Key() is used unchecked.
bool CVirtualKB::ShiftLatched() const
{
    return Key(ui::VK_SHIFT)->highlight;
}

void CVirtualKB::ShowLayoutName()
{
    m_layoutKey->setText(ui::KeyboardLayouts::CurrentIsoName());
}

void CVirtualKB::RelabelKeys()
{
    const bool shift = ShiftLatched();
    const auto& codes = KeyCodes();
    for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
        const UINT vk = codes[i];
        if (vk == ui::VK_SHIFT || vk == ui::VK_SPACE || vk == ui::VK_DELETE || vk == ui::VK_BACK)
            continue;
        const ui::KeyboardLayouts::Chars chars = ui::KeyboardLayouts::ToUnicode(vk, shift);
        // A key that yields no text under this layout and Shift state keeps the label it had.
        if (!chars.text.isEmpty())
            m_keys[i]->setText(chars.text);
    }
}

void CVirtualKB::OnTimer(UINT_PTR id)
{
    if (id != LayoutTimerId)
        return;
    const QString current = ui::KeyboardLayouts::CurrentIsoName();
    if (current != m_lastLayout) {
        m_lastLayout = current;
        ShowLayoutName();
        RelabelKeys();
    }
}

void CVirtualKB::onKey(UINT vk)
{
    QWidget* target = ui::WidgetFromHandle(targetWnd);
    if (!target)
        return;
    target->setFocus();
    CSmallButton* key = Key(vk);
    if (vk == ui::VK_SHIFT) {
        // The second argument means release: an unlit Shift sends a press, a lit one a release.
        ui::SendKeyInput(ui::VK_SHIFT, key->highlight, target);
        return;
    }
    // Its hardware key is held.
    if (key && key->highlight)
        return;
    ui::SendKeyInput(vk, false, target);
    ui::SendKeyInput(vk, true, target);
}

LRESULT CVirtualKB::onKeyState(WPARAM vk, LPARAM keyData)
{
    CSmallButton* key = Key(UINT(vk));
    if (!key)
        return 0;
    // Bit 31 marks a release: data 0x00000001 gives 0, a press, and 0xC0000001 gives 1. The cast
    // to DWORD keeps the shift unsigned.
    const bool pressed = ((DWORD(keyData) >> 31) & 1u) == 0;
    if (vk == ui::VK_SHIFT) {
        // A repeated report of the same Shift state would otherwise relabel the whole keyboard for
        // nothing.
        if (key->highlight == pressed)
            return 0;
        key->SetHighlight(pressed);
        key->update();
        RelabelKeys();
        return 0;
    }
    key->SetHighlight(pressed);
    key->update();
    return 0;
}

void CVirtualKB::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    QPainter p(this);
    p.setPen(Qt::black);
    // A one-pixel outline is drawn a pixel beyond the rectangle's width and height, so it is
    // shrunk to stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
