#pragma once

#include "platform/MessageWindow.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPixmap>

// The owner-drawn push button of every page and dialog: three faces
// (normal, pressed, disabled) rendered once per size, text, font or icon
// change; a latched pressed look (highlight), auto-repeat while held and
// blinking.
//
// Messages it sends (to the nearest ancestor that is a message window, the
// "parent", unless noted):
//  - WM_COMMAND (MAKEWPARAM(id, BN_CLICKED), button handle) at the press of
//    a repeat button and at every repeat tick, to notifyWnd or the parent;
//  - WM_REPEAT_STOPPED (0, 0) when a running repeat ends;
//  - WM_BUTTON_CLICKED (id, button handle) at a release after a press while
//    no repeat runs;
//  - WM_COMMAND (id, button handle) to notifyWnd at every left release;
//  - WM_COMMAND (MAKEWPARAM(id, BN_CLICKED), button handle) for a click of a
//    button without repeat (a repeat button consumes its click).
// A touch button never takes the keyboard focus.
class CSmallButton : public QAbstractButton, public platform::MessageWindow
{
public:
    enum class Face { None, Normal, Pressed, Disabled };

    explicit CSmallButton(QWidget* parent = nullptr, int id = 0);
    ~CSmallButton() override;

    int GetDlgCtrlID() const { return m_id; }
    void SetDlgCtrlID(int id);

    // Renders the three faces for the current size, text, font and icon.
    void RebuildImages();
    // Icon drawn on the face, centred as width x height; a null icon clears it.
    void SetImage(const QIcon& icon, int width, int height);
    void SetHighlight(bool flag);
    // Sets the window text and renders the faces again.
    void SetWindowText(const QString& text);
    // Stops a running repeat, stores the interval and restarts the repeat
    // with it when one was running.
    void SetRepeatInterval(int ms);

    bool IsRepeating() const { return m_repeatTimer != 0; }
    // True from the first repeat tick of a held button until it ends: a
    // command handler tells a held button's repeats from its first press.
    bool IsRepeatTick() const { return m_repeatTimer != 0 && m_repeatTickSent; }
    int BlinkPhase() const { return m_blinkPhase; }
    bool HasImages() const { return !m_normal.isNull(); }

    // Owner settings (set directly, as the pages do).
    HWND notifyWnd = 0;
    bool highlight = false;
    float fontSize = 8.0f;          // points
    int fontStyle = 1;              // GDI+ style bits, 1 = bold
    QIcon image;
    int imageWidth = 0;
    int imageHeight = 0;
    int repeatInterval = 0;         // ms, 0 = no auto-repeat
    bool blink = false;
    int blinkInterval = 0;          // ms, blink half-period

    // Colours of the faces.
    static QColor FrameColor() { return QColor(0x37, 0x39, 0x5C); }
    static QColor RingColor() { return QColor(0xD2, 0xDD, 0xEB); }
    static QColor RingPressedColor() { return QColor(0x20, 0x23, 0x49); }
    static QColor TextColor() { return QColor(0x00, 0x00, 0x80); }
    static QColor TextPressedColor() { return QColor(0xFF, 0xFF, 0x00); }
    static QColor TextDisabledColor() { return QColor(0x80, 0x80, 0x80); }

protected:
    // Chooses the face for the current state and runs the repeat and blink
    // timers as the state demands (idempotent).
    Face DrawItem();

    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    enum class Style { Normal, Pressed, Disabled };
    static constexpr UINT_PTR RepeatTimerId = 1;
    static constexpr UINT_PTR BlinkTimerId = 2;

    void refresh();
    void drawContent(QPainter& p, Style style) const;
    HWND commandTarget() const;
    void stopRepeat();
    bool imagesStale() const;

    int m_id = 0;
    QPixmap m_normal, m_pressed, m_disabled;
    int m_width = 0, m_height = 0;
    // What the faces were rendered from.
    QString m_builtText;
    float m_builtFontSize = 0;
    int m_builtFontStyle = -1;
    qint64 m_builtIconKey = 0;
    int m_builtIconW = 0, m_builtIconH = 0;

    UINT_PTR m_repeatTimer = 0;
    UINT_PTR m_blinkTimer = 0;
    int m_blinkPhase = 0;
    bool m_pressSeen = false;
    bool m_repeatTickSent = false;
};
