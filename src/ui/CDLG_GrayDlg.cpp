#include "ui/CDLG_GrayDlg.h"

#include "common/Globals.h"
#include "ui/CDialogNC.h"
#include "ui/DlgItem.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>

CDLG_GrayDlg::CDLG_GrayDlg(QWidget* owner)
    : QWidget(owner)
    , m_owner(owner)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (owner) {
        setGeometry(owner->rect());
        owner->installEventFilter(this);
        raise();
        show();
    }
}

int CDLG_GrayDlg::RunModal(QDialog* dialog)
{
    if (!dialog)
        return -1;
    if (auto* nc = dynamic_cast<CDialogNC*>(dialog))
        return nc->DoModal();
    return dialog->exec();
}

void CDLG_GrayDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, Opacity));
}

bool CDLG_GrayDlg::eventFilter(QObject* watched, QEvent* e)
{
    // Keep covering the owner when it changes size, and stay on top of the
    // owner's other children.
    if (watched == m_owner) {
        if (e->type() == QEvent::Resize)
            setGeometry(m_owner->rect());
        else if (e->type() == QEvent::ChildAdded)
            raise();
    }
    return QWidget::eventFilter(watched, e);
}

QWidget* DialogOwner(QWidget* owner)
{
    return owner ? owner : ui::WidgetFromHandle(g_windows.mainWnd);
}

int DoModalOverGray(QWidget* owner, QDialog* dialog)
{
    owner = DialogOwner(owner);
    // The owner may go while the dialog runs, and the dimming window with it.
    QPointer<CDLG_GrayDlg> gray = owner ? new CDLG_GrayDlg(owner) : nullptr;
    const int result = CDLG_GrayDlg::RunModal(dialog);
    delete gray.data();
    return result;
}
