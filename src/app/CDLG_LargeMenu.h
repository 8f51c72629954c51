#pragma once

#include "ui/CChildDialog.h"

#include <QRect>
#include <QSize>

#include <array>

class CSmallButton;
class QDialog;
class QLabel;

// The menu pages: the main menu (menu 2) and the menus 3 to 6 below it. A
// column of large touch buttons in the middle of the screen; each button
// goes to another page (WM_NAVIGATE to the main dialog) or runs a settings
// dialog over the dimming window. F1 to F4 press the buttons, Esc is the
// way back.
class CDLG_LargeMenu : public CChildDialog
{
public:
    static constexpr int IDD = 196;
    static constexpr int IDC_FIRST_BUTTON = 1006;   // 1006..1011
    static constexpr int IDC_STATUS = 1367;
    static constexpr int MaxButtons = 6;

    // Where the buttons and the status line go for a number of buttons on a
    // screen of that size (page client coordinates).
    struct MenuLayout
    {
        int count = 0;
        int height = 0;
        int gap = 0;
        std::array<QRect, MaxButtons> buttons{};
        QRect status;
    };
    static MenuLayout ComputeLayout(int count, QSize screen);

    // Creates and shows the page's window (a child of the main dialog).
    CDLG_LargeMenu(QWidget* parent, int menuId);
    ~CDLG_LargeMenu() override;

    BOOL OnInitDialog() override;
    void Layout() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    void OnButton1();
    void OnButton2();
    void OnButton3();
    void OnButton4();
    void OnBack();

    int MenuId() const { return m_menuId; }
    short ButtonCount() const { return m_buttonCount; }
    CSmallButton* Button(int index) const { return m_buttons[std::size_t(index)]; }
    QLabel* StatusLine() const { return m_statusLine; }
    const QString& StatusText() const { return m_statusText; }

    // The kind this menu sends (1 for the main menu, then 2, 3, 4, 6).
    static int KindOf(int menuId);

private:
    void go(int choice, bool clearKeyTarget = true);
    void runDialog(QDialog* dialog);
    void runLanguageDialog();
    void runYesNoPalette();
    void setButtonTexts();

    std::array<CSmallButton*, MaxButtons> m_buttons{};
    QLabel* m_statusLine;
    int m_menuId;
    short m_buttonCount = 0;
    QString m_statusText;
    BOOL m_statusFlag = 0;
};
