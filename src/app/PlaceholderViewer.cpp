#include "app/PlaceholderViewer.h"

#include "app/PlaceholderPage.h"
#include "common/Globals.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "ui/DlgItem.h"
#include "ui/PageEnd.h"

#include <QCoreApplication>

namespace app {

PlaceholderViewer::PlaceholderViewer(HWND host, QString path)
    : platform::UiContext(QStringLiteral("post-processing"))
    , m_host(host)
    , m_path(std::move(path))
{
}

PlaceholderViewer::~PlaceholderViewer()
{
    if (m_dialog) {
        const HWND handle = m_dialog->GetSafeHwnd();
        m_dialog->DestroyWindow();
        ui::DeleteWhenFree(m_dialog, handle, 1);
    }
}

DWORD PlaceholderViewer::Start(HWND host, const QString& path)
{
    auto* viewer = new PlaceholderViewer(host, path);
    const HWND id = viewer->GetSafeHwnd();
    // Like a thread of its own, the viewer starts after its creator has
    // returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [id] {
            if (auto* v = dynamic_cast<PlaceholderViewer*>(platform::FromHandle(id)))
                v->InitInstance();
        },
        Qt::QueuedConnection);
    return viewer->GetContextId();
}

void PlaceholderViewer::InitInstance()
{
    platform::UiContext::Scope scope(*this);
    // A window of the main dialog's, so that it shows above it (on an
    // instrument the main dialog covers the screen and stays on top).
    m_dialog = new PlaceholderDialog(
        ui::WidgetFromHandle(g_windows.mainWnd), QStringLiteral("TARVEN Kelmora - ") + platform::Folders::fileNameOf(m_path),
        QStringLiteral("Post-processing: the stored scan %1 will be shown here with its C-scan, B-scan and "
                       "A-scan, for re-gating, measuring, defects and reports.")
            .arg(m_path));
    QObject::connect(m_dialog, &QDialog::finished, m_dialog, [this] { OnDialogEnded(); });
    m_dialog->Create();
    SetKeyTarget(m_dialog->GetSafeHwnd());
    platform::SendMessage(m_host, WM_PP_OPEN_DONE, GetContextId(), 0);
}

void PlaceholderViewer::OnDialogEnded()
{
    if (!platform::IsWindow(GetSafeHwnd()))
        return;
    // Posted: it arrives once the viewer is gone, also after a close
    // request (the host may wait for it).
    platform::PostMessage(m_host, WM_PP_THREAD_DONE, GetContextId(), 0);
    DestroyWindow();
}

LRESULT PlaceholderViewer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE_WORKER) {
        // As a page ends: what the dialog opened first, then the dialog.
        const HWND self = GetSafeHwnd();
        ui::EndOpenDialogs(m_dialog, nullptr, [self] {
            auto* viewer = dynamic_cast<PlaceholderViewer*>(platform::FromHandle(self));
            if (!viewer)
                return;
            if (viewer->m_dialog && viewer->m_dialog->isVisible()) {
                viewer->m_dialog->EndDialog(IDCANCEL);   // ends the context through OnDialogEnded
            } else {
                platform::PostMessage(viewer->m_host, WM_PP_THREAD_DONE, viewer->GetContextId(), 0);
                viewer->DestroyWindow();
            }
        });
        return 0;
    }
    return UiContext::WindowProc(message, wParam, lParam);
}

void PlaceholderViewer::PostNcDestroy()
{
    delete this;
}

} // namespace app
