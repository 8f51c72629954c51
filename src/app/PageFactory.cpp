/*
 * Creates pages and dialogs through a table of functions, so that callers need not know the
 * concrete classes. DefaultPageFactory fills the table, Pages() holds the one shared copy, and
 * ScopedPageFactory swaps entries and later restores the table it found. The take functions
 * recover a setup from a page by testing the page's actual type. Since the table is shared, a
 * replacement affects every later lookup, and overlapping scopes must end in reverse order.
 */
#include "app/PageFactory.h"

#include "app/CDLG_OfficeSettings.h"
#include "app/CDLG_PrinterSel.h"
#include "app/PlaceholderPage.h"
#include "bscanpage/CDLG_BScanDelayKRT.h"
#include "cscanpage/CDLG_CScanDelayKRT.h"
#include "filesel/CDLG_FileSelection.h"
#include "linkui/CDLG_Connect.h"
#include "linkui/CDLG_EncIncrement.h"
#include "linkui/CDLG_EncSettings.h"
#include "postproc/CPPThread.h"
#include "ui/CDLG_GrayDlg.h"

namespace app {

namespace {

CChildDialog* fileSelectionPage(int mode)
{
    CDLG_FileSelection::Services services;
    // Looked up when a file is opened, so that a replaced entry is used.
    services.openViewer = [](HWND host, const QString& path) -> DWORD {
        const PageFactory& pages = Pages();
        // An empty entry gives 0, the same answer as a viewer that could not be started.
        return pages.ppViewer ? pages.ppViewer(host, path) : 0;
    };
    services.officeSettings = [](CChildDialog* page) {
        // The dialog lives on the stack and is gone when the callback returns; its result is not
        // used.
        CDLG_OfficeSettings dialog(page);
        dialog.DoModal();
    };
    return new CDLG_FileSelection(mode, std::move(services));
}

CChildDialog* bscanPage(CInstrumentSetup* setup, BOOL openFile)
{
    return new CDLG_BScanDelayKRT(setup, openFile);
}

// Accepts the real page or a placeholder. Another page type or a null page gives null, because
// both casts then fail.
CInstrumentSetup* takeBScanSetup(CChildDialog* page)
{
    if (auto* bscan = dynamic_cast<CDLG_BScanDelayKRT*>(page))
        return bscan->TakeSetup();
    auto* placeholder = dynamic_cast<PlaceholderPage*>(page);
    return placeholder ? placeholder->TakeSetup() : nullptr;
}

CChildDialog* cscanPage(CInstrumentSetup* setup)
{
    // No page is made without a setup; null is the table's answer for a page that could not be
    // made.
    if (!setup)
        return nullptr;
    auto* page = new CDLG_CScanDelayKRT(setup);
    // Looked up when a scan is opened, so that a replaced entry is used.
    page->openViewer = [](HWND host, const QString& path) -> DWORD {
        const PageFactory& pages = Pages();
        return pages.ppViewer ? pages.ppViewer(host, path) : 0;
    };
    return page;
}

CInstrumentSetup* takeCScanSetup(CChildDialog* page)
{
    // The test is for CDLGT_CScan and not for the class cscanPage creates, so a page derived from
    // CDLGT_CScan can hand over its setup.
    if (auto* cscan = dynamic_cast<CDLGT_CScan*>(page))
        return cscan->TakeSetup();
    auto* placeholder = dynamic_cast<PlaceholderPage*>(page);
    return placeholder ? placeholder->TakeSetup() : nullptr;
}

CInstrumentSetup* takeFileSetup(CChildDialog* page)
{
    if (auto* files = dynamic_cast<CDLG_FileSelection*>(page))
        return files->TakePendingSetup();
    auto* placeholder = dynamic_cast<PlaceholderPage*>(page);
    return placeholder ? placeholder->TakeSetup() : nullptr;
}

} // namespace

PageFactory DefaultPageFactory()
{
    PageFactory f;
    f.connectPage = [](int mode) -> CChildDialog* { return new CDLG_Connect(static_cast<short>(mode)); };
    f.fileSelectionPage = fileSelectionPage;
    f.bscanPage = bscanPage;
    f.cscanPage = cscanPage;
    f.ppViewer = [](HWND host, const QString& path) { return CPPThread::Start(host, path); };
    f.takeFileSetup = takeFileSetup;
    f.takeBScanSetup = takeBScanSetup;
    f.takeCScanSetup = takeCScanSetup;
    f.encSettingsDialog = [](QWidget* parent, BOOL portFlag, CInstrumentSetup* setup) -> QDialog* {
        // The setup is assigned after construction, so the dialog's constructor runs without it.
        auto* dialog = new CDLG_EncSettings(portFlag != FALSE, parent);
        dialog->m_setup = setup;
        return dialog;
    };
    f.encIncrementDialog = [](QWidget* parent) -> QDialog* { return new CDLG_EncIncrement(parent); };
    f.printerSelDialog = [](QWidget* parent) -> QDialog* { return new CDLG_PrinterSel(parent); };
    f.runModal = [](QWidget* owner, QDialog* dialog) { return DoModalOverGray(owner, dialog); };
    return f;
}

PageFactory& Pages()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static PageFactory factory = DefaultPageFactory();
    return factory;
}

// m_saved copies the whole table before an entry changes. A factory with only runModal set
// replaces that one entry and leaves the others working.
ScopedPageFactory::ScopedPageFactory(PageFactory factory)
    : m_saved(Pages())
{
    // Entries left empty keep the ones in use.
    PageFactory& current = Pages();
    // Generic because the entries have different function types. A new entry in PageFactory needs
    // its own take() line below, or its replacement would be ignored.
    auto take = [](auto& entry, auto& replacement) {
        if (replacement)
            entry = std::move(replacement);
    };
    take(current.connectPage, factory.connectPage);
    take(current.fileSelectionPage, factory.fileSelectionPage);
    take(current.bscanPage, factory.bscanPage);
    take(current.cscanPage, factory.cscanPage);
    take(current.ppViewer, factory.ppViewer);
    take(current.takeFileSetup, factory.takeFileSetup);
    take(current.takeBScanSetup, factory.takeBScanSetup);
    take(current.takeCScanSetup, factory.takeCScanSetup);
    take(current.encSettingsDialog, factory.encSettingsDialog);
    take(current.encIncrementDialog, factory.encIncrementDialog);
    take(current.printerSelDialog, factory.printerSelDialog);
    take(current.runModal, factory.runModal);
}

ScopedPageFactory::~ScopedPageFactory()
{
    // Puts the whole table back, which also undoes changes made directly through Pages() during
    // the scope.
    Pages() = m_saved;
}

} // namespace app
