#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;

// The dimming window: a translucent black overlay (opacity 90 of 255) laid
// over the owner's whole window while a modal dialog runs on top of it.
class CDLG_GrayDlg : public QWidget
{
public:
    static constexpr int Opacity = 90;

    // Covers owner (the main dialog when null) until destroyed.
    explicit CDLG_GrayDlg(QWidget* owner);

    // Runs a dialog modally (a CDialogNC through its DoModal()) and returns
    // its result; -1 for none.
    static int RunModal(QDialog* dialog);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> m_owner;
};

// The parent of a dialog that runs over the dimmed owner: the owner, or the
// main dialog when null.
QWidget* DialogOwner(QWidget* owner);

// Runs the dialog modally over a dimming window that covers the owner (a
// page or dialog; the main dialog when null) and returns the dialog's own
// result (IDOK, IDCANCEL or whatever it ended with).
int DoModalOverGray(QWidget* owner, QDialog* dialog);
