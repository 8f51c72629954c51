#pragma once

#include "app/PageNavigation.h"
#include "link/InstrumentConnection.h"
#include "platform/MessageWindow.h"

#include <QDialog>
#include <QPointer>

class CChildDialog;
class CDLG_LargeMenu;

// The main dialog: the program's only top-level window while it runs,
// maximised on an office PC, full screen and on top on an instrument. It
// hosts one full-window page at a time and replaces it when the page sends
// WM_NAVIGATE (kind, choice): the sender is destroyed and the next page of
// the navigation table created (the pages of other subsystems come from
// app::Pages()). Choice 4 of the main menu ends it with IDOK; the window's
// close button does nothing.
//
// It also owns the link to the instrument: WM_CONNECT_INSTRUMENT and
// WM_DISCONNECT_INSTRUMENT go to its lnk::InstrumentConnection.
class CBrevantDlg : public QDialog, public platform::MessageWindow
{
public:
    static constexpr int IDD = 102;
    static constexpr UINT_PTR ResizeTimerId = 1;
    static constexpr UINT ResizeDoneDelayMs = 500;

    explicit CBrevantDlg(QWidget* parent = nullptr);
    ~CBrevantDlg() override;

    // OnInitDialog(), then the modal loop; IDOK once the program is ended.
    int DoModal();
    virtual BOOL OnInitDialog();

    // WM_NAVIGATE.
    LRESULT OnNavigate(int kind, int choice);
    // A size change of the window: the active page is laid out again at
    // once and told 500 ms after the last change (OnResizeDone).
    void OnSize();

    CChildDialog* ActivePage() const { return m_activePage; }
    CDLG_LargeMenu* MenuPage() const;
    CChildDialog* ConnectPage() const { return m_connectPage; }
    CChildDialog* FilePage() const { return m_filePage; }
    CChildDialog* BScanPage() const { return m_bscanPage; }
    CChildDialog* CScanPage() const { return m_cscanPage; }
    // The page shown without a link, holding what was recorded (else none).
    CChildDialog* KeptPage() const { return m_keptPage; }
    UINT_PTR ResizeTimer() const { return m_resizeTimer; }
    BOOL AllowMove() const { return m_allowMove; }
    lnk::InstrumentConnection& Link() { return m_link; }

    void accept() override { done(IDOK); }
    // Close is disabled: Esc and the window's close button do not end the
    // program (the main menu does).
    void reject() override {}

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    CChildDialog*& slot(app::PageSlot which);
    void destroyPage(CChildDialog*& page);
    void makeFonts();
    CDLG_LargeMenu* createMenu(int menuId);
    void activate(CChildDialog* page);
    void runEncoderFlow();
    void endEncoderFlow();
    // The link to the instrument was lost and torn down: the operator is
    // told, and the connect page follows, at once or, for a page that keeps
    // what the operator recorded, once that page is left.
    void OnLinkLost();
    void showConnectPageAfterLoss();
    void disconnectInstrument();
    void keepPlacement();

    BOOL m_inResize = 0;
    CChildDialog* m_menuPage = nullptr;   // always a CDLG_LargeMenu
    CChildDialog* m_activePage = nullptr;
    CChildDialog* m_connectPage = nullptr;
    CChildDialog* m_filePage = nullptr;
    CChildDialog* m_bscanPage = nullptr;
    CChildDialog* m_cscanPage = nullptr;
    CChildDialog* m_noPage = nullptr;
    BOOL m_allowMove = 1;
    UINT_PTR m_resizeTimer = 0;
    bool m_placementPending = false;
    bool m_inEncoderFlow = false;
    bool m_linkLost = false;
    // Depth of this dialog's own modal loop while it runs (else 0).
    int m_pageLoopLevel = 0;
    // The page kept after the link was lost (it holds a recorded scan).
    CChildDialog* m_keptPage = nullptr;
    lnk::InstrumentConnection m_link;
};
