#pragma once

#include "platform/MessageWindow.h"

#include <QWidget>

#include <array>

class CSmallButton;

// The on-screen keyboard: a child dialog of 52 touch keys labelled from the
// current keyboard layout. Each key's control id is the virtual-key code it
// types into targetWnd (a CVKBTarget whose keyboardWnd is this keyboard).
// Shift latches: the first touch sends Shift down, the next one Shift up;
// the target's key reports light the keys. The layout key, shown when more
// than one layout is installed, switches to the next layout.
class CVirtualKB : public QWidget, public platform::MessageWindow
{
public:
    static constexpr int IDD = 204;
    static constexpr int IDC_LAYOUT = 1051;
    static constexpr int KeyCount = 52;
    static constexpr UINT LayoutTimerMs = 50;

    // Builds the keys of template 204 (278 x 96 dialog units, bordered).
    explicit CVirtualKB(QWidget* parent = nullptr, int id = 0);
    ~CVirtualKB() override;

    // Initialises the keys and starts watching the layout, then shows the
    // keyboard.
    BOOL Create();
    BOOL OnInitDialog();

    HWND targetWnd = 0;

    // The virtual-key codes of the keys in array order.
    static const std::array<UINT, KeyCount>& KeyCodes();
    CSmallButton* Key(UINT vk) const;
    CSmallButton* LayoutKey() const { return m_layoutKey; }
    bool ShiftLatched() const;

    void ShowLayoutName();
    void RelabelKeys();

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void paintEvent(QPaintEvent* e) override;

private:
    static constexpr UINT_PTR LayoutTimerId = 1;

    void onKey(UINT vk);
    LRESULT onKeyState(WPARAM vk, LPARAM keyData);

    std::array<CSmallButton*, KeyCount> m_keys{};
    CSmallButton* m_layoutKey = nullptr;
    QString m_lastLayout;
    bool m_destroyed = false;
};
