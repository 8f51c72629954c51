#pragma once

#include "platform/MessageWindow.h"

#include <QDialog>

// The main dialog: the program's only top-level window while it runs, full
// screen and on top on an instrument, maximised on an office PC. It hosts
// one full-window page at a time; until the pages and their navigation
// exist it stays empty and ends when it is closed.
class CBrevantDlg : public QDialog, public platform::MessageWindow
{
public:
    explicit CBrevantDlg(QWidget* parent = nullptr);
    ~CBrevantDlg() override;

    // OnInitDialog(), then the modal loop; IDOK or IDCANCEL.
    int DoModal();
    virtual BOOL OnInitDialog();

    void accept() override { done(IDOK); }
    void reject() override { done(IDCANCEL); }

protected:
    void OnDestroy() override;
};
