#pragma once

#include "platform/UiContext.h"

#include <QPointer>
#include <QString>

namespace app {

class PlaceholderDialog;

// Stands in for the post-processing viewer of a stored scan until that page
// exists: a UI context of its own that shows a touch dialog naming the
// file, reports to the host as the viewer will (WM_PP_OPEN_DONE with its id
// once the dialog shows, WM_PP_THREAD_DONE with its id once it has ended,
// closed by the operator or by WM_CLOSE_WORKER). It deletes itself when it
// ends.
class PlaceholderViewer : public platform::UiContext
{
public:
    // Starts the viewer (its dialog appears once the events are served);
    // returns its context id.
    static DWORD Start(HWND host, const QString& path);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void PostNcDestroy() override;

private:
    PlaceholderViewer(HWND host, QString path);
    ~PlaceholderViewer() override;
    void InitInstance();
    void OnDialogEnded();

    HWND m_host;
    QString m_path;
    // Owned; a child window of the main dialog, which may go first at the
    // program's end.
    QPointer<PlaceholderDialog> m_dialog;
};

} // namespace app
