#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

// Holds a standard open or save dialog at its size while it is open: it can
// be moved but not resized. There is one instance for the program; it lets
// go of the dialog when the dialog is destroyed.
class CGlueWnd : public QObject
{
public:
    static CGlueWnd& Instance();

    // Takes the dialog (letting go of any earlier one); its size is fixed
    // from the moment it is shown, or at once when it is visible already.
    void Attach(QWidget* dialog);
    // Gives the dialog its sizing back.
    void Detach();
    QWidget* Attached() const { return m_dialog; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CGlueWnd() = default;
    void fixSize();

    QPointer<QWidget> m_dialog;
    QSize m_minimum;
    QSize m_maximum;
    bool m_fixed = false;
};
