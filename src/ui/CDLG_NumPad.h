#pragma once

#include "ui/CDialogNC.h"
#include "ui/NumPadLogic.h"

#include <QRect>

class CSmallButton;
class QLineEdit;

// The modal number pad: large touch keys that edit one value shown with a
// fixed number of decimals. The caller sets `value`, the title and the
// decimals (and `integerOnly` to hide the point and sign keys), runs it
// modally and reads `value` when the result is IDOK.
class CDLG_NumPad : public CDialogNC
{
public:
    static constexpr int IDD = 281;
    static constexpr int IDC_VALUE = 1247;
    static constexpr int IDC_KEY_1 = 1248;      // 1248-1250: 1-3
    static constexpr int IDC_CLEAR = 1251;
    static constexpr int IDC_KEY_4 = 1252;      // 1252-1257: 4-9
    static constexpr int IDC_KEY_0 = 1258;
    static constexpr int IDC_POINT = 1259;
    static constexpr int IDC_APPLY = 1260;
    static constexpr int IDC_CANCEL = 1261;
    static constexpr int IDC_SIGN = 189;

    // Smallest client area.
    static constexpr int MinClientWidth = 155;
    static constexpr int MinClientHeight = 285;

    explicit CDLG_NumPad(QWidget* parent = nullptr);
    ~CDLG_NumPad() override;

    void SetTitle(const QString& title);
    // Digits after the point, clamped to 0..4.
    void SetDecimals(int n);
    int Decimals() const { return m_logic.Decimals(); }

    double value = 0.0;
    // Wanted window rectangle (screen); used when at least as large as the
    // smallest pad.
    QRect windowRect;
    BOOL integerOnly = FALSE;

    BOOL OnInitDialog() override;
    // APPLY and CANCEL: both take the value from the edit.
    void OnOK() override;
    void OnCancel() override;

    // Control rectangles for a client area (integer pixels, right and
    // bottom exclusive).
    struct Layout
    {
        QRect edit;
        QRect keys[12];    // "1" "2" "3" / "4" "5" "6" / "7" "8" "9" / clear "0" point
        QRect sign;
        QRect apply;
        QRect cancel;
    };
    static Layout ComputeLayout(QSize client);

    // The id of the key in row r, column c of the 4 x 3 block.
    static int KeyId(int row, int column);

    QLineEdit* ValueEdit() const { return m_edit; }

protected:
    void OnDestroy() override;

private:
    void onKey(ui::NumPadLogic::Key key, int digit = 0);
    void showValue();
    void layoutControls(QSize client);

    ui::NumPadLogic m_logic;
    QString m_title;
    HWND m_savedKeyTarget = 0;
    bool m_keyTargetSaved = false;
    QLineEdit* m_edit = nullptr;
    CSmallButton* m_apply = nullptr;
    CSmallButton* m_cancel = nullptr;
    CSmallButton* m_point = nullptr;
    CSmallButton* m_sign = nullptr;
};
