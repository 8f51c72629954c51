#pragma once

#include "ui/CDialogNC.h"

class CSmallButton;
class CVirtualKB;
class CVKBTarget;
class QListWidget;

// Asks for a name with the on-screen keyboard. With a list of names in use
// it names an encoder (refusing "Default" and names already in the list,
// case ignored); without one it is a general text prompt with its own title.
class CDLG_EncName : public CDialogNC
{
public:
    static constexpr int IDD = 203;
    static constexpr int IDC_EDIT = 1075;
    static constexpr int IDC_SAVE = 1023;
    static constexpr int MaxLength = 100;

    explicit CDLG_EncName(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnSave();
    void OnCancel() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    // Set by the caller; after OK it holds the accepted text.
    QString m_name;
    QString m_title = QStringLiteral("Enter New Text");
    // The names in use (not owned), or none.
    QListWidget* m_list = nullptr;

    CVKBTarget* Edit() const { return m_edit; }
    CVirtualKB* Keyboard() const { return m_keyboard; }
    CSmallButton* SaveButton() const { return m_save; }

protected:
    void OnPaintClient(QPainter& painter) override;

private:
    CVKBTarget* m_edit;
    CVirtualKB* m_keyboard;
    CSmallButton* m_save;
    CSmallButton* m_cancel;
};
