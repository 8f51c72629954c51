/*
 * Locks one dialog at the size it has when shown, by setting both its size limits to that size.
 * Attach() saves the old limits and installs an event filter; the Show event, or a dialog that is
 * already visible, leads to fixSize(). Detach() undoes it.
 */
#include "ui/CGlueWnd.h"

#include <QDialog>
#include <QEvent>
#include <QWidget>

CGlueWnd& CGlueWnd::Instance()
{
    static CGlueWnd* glue = new CGlueWnd;
    return *glue;
}

void CGlueWnd::Attach(QWidget* dialog)
{
    Detach();
    if (!dialog)
        return;
    m_dialog = dialog;
    m_minimum = dialog->minimumSize();
    m_maximum = dialog->maximumSize();
    dialog->installEventFilter(this);
    connect(dialog, &QObject::destroyed, this, [this] {
        m_dialog = nullptr;
        m_fixed = false;
    });
    if (dialog->isVisible())
        fixSize();
}

void CGlueWnd::Detach()
{
    if (!m_dialog)
        return;
    m_dialog->removeEventFilter(this);
    disconnect(m_dialog, nullptr, this, nullptr);
    // Put the saved limits back only if fixSize() has replaced them.
    if (m_fixed) {
        m_dialog->setMinimumSize(m_minimum);
        m_dialog->setMaximumSize(m_maximum);
    }
    m_dialog = nullptr;
    m_fixed = false;
}

void CGlueWnd::fixSize()
{
    if (!m_dialog)
        return;
    if (auto* d = qobject_cast<QDialog*>(m_dialog.data()))
        d->setSizeGripEnabled(false);
    m_dialog->setFixedSize(m_dialog->size());
    m_fixed = true;
}

bool CGlueWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dialog && event->type() == QEvent::Show && !m_fixed)
        fixSize();
    return QObject::eventFilter(watched, event);
}
