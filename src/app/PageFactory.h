#pragma once

#include "platform/WinTypes.h"

#include <functional>

class CChildDialog;
class CInstrumentSetup;
class QDialog;
class QString;
class QWidget;

namespace app {

// Where the main dialog and the menu pages get the pages and dialogs of the
// other subsystems. Each page kind has one entry here; a subsystem plugs
// its page in by changing that entry in DefaultPageFactory()
// (PageFactory.cpp). Until then a placeholder page stands in that says
// what will be there and offers the page's choices, so that every way
// through the navigation table can be taken.
//
// A page entry returns the page with its window created (a child of the
// main dialog, placed and shown), or null when it could not be made. Pages
// leave by sending WM_NAVIGATE (kind, choice) to g_windows.mainWnd; the main dialog
// destroys them.
//
// Tests replace entries through Pages() (ScopedPageFactory restores them).
struct PageFactory
{
    // Kind 5: CDLG_Connect, mode 1 connect for scanning, mode 2 for the
    // encoder settings.
    std::function<CChildDialog*(int mode)> connectPage;
    // CDLG_FileSelection: mode 0 online B-scan setup files (kind 7), mode 1
    // post-processing C-scan files (kind 10).
    std::function<CChildDialog*(int mode)> fileSelectionPage;
    // Kind 8: CDLG_BScanDelayKRT on a setup it takes over; openFile 1 when
    // the setup comes from an opened file, 0 back from the C-scan page.
    std::function<CChildDialog*(CInstrumentSetup* setup, BOOL openFile)> bscanPage;
    // Kind 9: CDLG_CScanDelayKRT on a setup it takes over.
    std::function<CChildDialog*(CInstrumentSetup* setup)> cscanPage;

    // The post-processing viewer of one stored scan (CPPThread with its
    // dialog), started from the post-processing file page: a UI context of
    // its own that shows the file at path and reports to host (see
    // CDLG_FileSelection::Services). Returns the context's id, 0 when it
    // could not be started.
    std::function<DWORD(HWND host, const QString& path)> ppViewer;

    // The setup a page of that kind hands to the next page (the file page:
    // the setup of the file it opened). The page keeps no claim on it and
    // does not delete it.
    std::function<CInstrumentSetup*(CChildDialog* page)> takeFileSetup;
    std::function<CInstrumentSetup*(CChildDialog* page)> takeBScanSetup;
    std::function<CInstrumentSetup*(CChildDialog* page)> takeCScanSetup;

    // Dialogs run from the main dialog and the menu pages; the caller runs
    // them with runModal and deletes them.
    // CDLG_EncSettings with its port flag and the setup it works on.
    std::function<QDialog*(QWidget* parent, BOOL portFlag, CInstrumentSetup* setup)> encSettingsDialog;
    // CDLG_EncIncrement.
    std::function<QDialog*(QWidget* parent)> encIncrementDialog;
    // CDLG_PrinterSel.
    std::function<QDialog*(QWidget* parent)> printerSelDialog;

    // Runs a dialog modally over the dimming window laid over owner and
    // returns the dialog's result (DoModalOverGray).
    std::function<int(QWidget* owner, QDialog* dialog)> runModal;
};

PageFactory DefaultPageFactory();

// The factory in use.
PageFactory& Pages();

// Replaces the factory for a scope (tests).
class ScopedPageFactory
{
public:
    explicit ScopedPageFactory(PageFactory factory);
    ~ScopedPageFactory();
    ScopedPageFactory(const ScopedPageFactory&) = delete;
    ScopedPageFactory& operator=(const ScopedPageFactory&) = delete;

private:
    PageFactory m_saved;
};

} // namespace app
