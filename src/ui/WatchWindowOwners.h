#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace ui {

// A window on the screen that nothing owns: a top-level widget without a
// parent. Ending a page finds what the page opened through Qt's parent
// tree; a window outside it stays on the screen over the next page. A
// completer's popup list, which Qt always takes out of its parent, counts
// as its field's window's.
bool IsOwnerlessWindow(const QWidget* w);

// The visible windows without an owner other than `allowed` (the main
// dialog, or a test's page).
std::vector<QWidget*> OwnerlessWindows(const QWidget* allowed);

// "CDLG_3DView \"3D View\"": the window's class and title, for a warning.
QString DescribeWindow(const QWidget* w);

// A message box about to be shown while a modal dialog is open whose owner
// is not that dialog on top (nor a window over it): the dialog on top, else
// null. The box itself is not yet on the modal list while its show event
// runs.
QWidget* DialogOnTopNotOwning(const QWidget* box);

// While it lives, every window shown without an owner other than the main
// dialog writes one warning line (category kelmora.ui.windows, on by
// default) to the error output:
//   kelmora.ui.windows: a window without an owner: CDLG_3DView "3D View"
// and so does a message box shown with an owner under the modal dialog on
// top:
//   kelmora.ui.windows: a box not over the dialog on top: QMessageBox "TARVEN Kelmora"
//   over CBrevantDlg "..." under QFileDialog "Open"
class WatchWindowOwners : public QObject
{
public:
    explicit WatchWindowOwners(const QWidget* mainDialog);
    ~WatchWindowOwners() override;
    WatchWindowOwners(const WatchWindowOwners&) = delete;
    WatchWindowOwners& operator=(const WatchWindowOwners&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<const QWidget> m_main;
};

} // namespace ui
