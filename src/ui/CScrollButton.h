#pragma once

#include "platform/MessageWindow.h"

#include <QAbstractButton>
#include <QImage>

// The 15 x 15 arrow button that image views place beside their scroll
// areas. While held it sends its scroll message (WM_VSCROLL or WM_HSCROLL,
// wParam = line code, lParam 0) to its target: once at the press, then every
// 100 ms. It is created disabled; the owner enables it when scrolling that
// way is possible.
class CScrollButton : public QAbstractButton, public platform::MessageWindow
{
public:
    CScrollButton();
    ~CScrollButton() override;

    // Creates the button as a child of the target at (x, y), 15 x 15,
    // disabled, visible when `visible` is set. forward: down or right;
    // vertical: up/down arrows. Does nothing when already created.
    void Setup(QWidget* target, bool forward, int x, int y, bool visible, int id, bool vertical);

    bool IsCreated() const { return m_target != nullptr; }
    int GetDlgCtrlID() const { return m_id; }
    UINT ScrollMessage() const { return m_scrollMessage; }
    WPARAM LineCode() const { return m_lineCode; }
    bool IsRepeating() const { return m_repeatTimer != 0; }

    static constexpr int Size = 15;
    static constexpr UINT RepeatMs = 100;

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    static constexpr UINT_PTR RepeatTimerId = 1;
    void drawItem();
    void stopRepeat();

    QWidget* m_target = nullptr;
    HWND m_targetWnd = 0;
    int m_id = 0;
    UINT m_scrollMessage = 0;
    WPARAM m_lineCode = 0;
    QImage m_normal, m_pressed, m_disabled;
    UINT_PTR m_repeatTimer = 0;
};
