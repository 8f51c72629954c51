#pragma once

#include "platform/TypeAheadFilter.h"
#include "platform/UiContext.h"

#include <QPointer>
#include <QString>

#include "postproc/CDLGT_CScanPP.h"
#include "scanfile/ScanFile.h"

// The post-processing "thread" of one stored scan opened on the file page:
// a UI context of its own (its session's context and key target) that
// makes the page for the file and runs it until it closes. It tells the
// file page (host) WM_PP_OPEN_DONE (its id) once the page has shown or the
// file could not be opened, and posts WM_PP_THREAD_DONE (its id) when the
// operator has closed the page, or, when WM_CLOSE_WORKER posted to its id
// ended it, once it has ended (after a save under way). When the operator
// keeps the page that WM_CLOSE_WORKER asked to end (No to its question), it
// posts WM_PP_QUIT_KEPT (its id) instead, and the request is over: the page
// runs on as before. Nothing here waits for the host: the context ends (and deletes itself) only after its
// messages are on their way, and the host knows it by its id alone.
class CPPThread : public platform::UiContext
{
public:
    // Starts the context for the file at path; returns its id. The page's
    // loads take their thread and memory from `resources` (a test holds
    // the load up with its own).
    static DWORD Start(HWND host, const QString& path, const cscan::ScanFileLoadResources& resources = {});

    // The page for the path: a KRT page for "lxy" and "sxy" (any letter
    // case), none for anything else.
    static CDLGT_CScanPP* CreatePPDialog(const QString& path, const cscan::ScanFileLoadResources& resources = {});

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CDLGT_CScanPP* Dialog() const { return m_dialog; }
    bool QuitRequested() const { return m_quit; }

protected:
    void PostNcDestroy() override;

private:
    CPPThread(HWND host, QString path, cscan::ScanFileLoadResources resources);
    ~CPPThread() override;
    void InitInstance();
    void OnQuit();
    void OnPageClosed();
    void OnQuitKept();
    void End();
    // The page is gone (or never came): the context ends.
    void Finish();

    HWND m_host;
    QString m_path;
    cscan::ScanFileLoadResources m_resources;
    QPointer<CDLGT_CScanPP> m_dialog;
    bool m_quit = false;
    bool m_ending = false;
    bool m_told = false;   // WM_PP_THREAD_DONE is on its way
    // Keys typed while the file is read are the page's, once it shows;
    // Esc meanwhile leaves the load (the page ends at once, the load is
    // left behind), and the keys typed go nowhere else when no page shows.
    platform::KeysWaitForWindow m_keysWait;
};
