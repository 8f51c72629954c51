/*
 * Shows a numeric keypad dialog that edits the number in value. Clicked keys go through onKey(),
 * which passes the text and the selection to m_logic and puts the result back, while digits from a
 * keyboard go straight into the edit; closing therefore reads the number from the edit's text.
 * Title, decimals, value and the window rectangle are to be set before OnInitDialog(), which uses
 * them. While open, the dialog takes over the global target for keypad keys and gives it back on
 * closing.
 */
#include "ui/CDLG_NumPad.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>

namespace {

// The value edit takes digits only from the keyboard (editing keys pass).
class DigitEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    // A typed point or minus is refused here; the dialog's own keys set the text directly and do
    // not pass this way. Backspace and the like carry no printable text and go on to QLineEdit.
    void keyPressEvent(QKeyEvent* e) override
    {
        const QString t = e->text();
        if (!t.isEmpty() && t.at(0).isPrint()) {
            for (QChar c : t)
                if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                    e->ignore();
                    return;
                }
        }
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

CDLG_NumPad::CDLG_NumPad(QWidget* parent)
    : CDialogNC(parent)
{
    QWidget* client = Client();
    m_edit = new DigitEdit(client);
    ui::SetDlgCtrlID(m_edit, IDC_VALUE);
    m_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto key = [&](int id) {
        auto* b = new CSmallButton(client, id);
        return b;
    };
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            key(KeyId(row, col));
    // The grid loop has already created the point key at row 3, column 2, so it is looked up
    // rather than made again.
    m_point = static_cast<CSmallButton*>(GetDlgItem(IDC_POINT));
    m_sign = key(IDC_SIGN);
    m_apply = key(IDC_APPLY);
    m_cancel = key(IDC_CANCEL);

    for (int d = 0; d <= 9; ++d) {
        // The digit ids form two runs and a single one: 2 gives IDC_KEY_1 + 1, 7 gives IDC_KEY_4 +
        // 3, and 0 has its own id.
        const int id = d == 0 ? IDC_KEY_0 : d <= 3 ? IDC_KEY_1 + d - 1 : IDC_KEY_4 + d - 4;
        OnCommand(UINT(id), [this, d](WORD code) {
            if (code == BN_CLICKED)
                onKey(ui::NumPadLogic::Key::Digit, d);
        });
    }
    OnCommand(IDC_CLEAR, [this](WORD code) { if (code == BN_CLICKED) onKey(ui::NumPadLogic::Key::Clear); });
    OnCommand(IDC_POINT, [this](WORD code) { if (code == BN_CLICKED) onKey(ui::NumPadLogic::Key::Point); });
    OnCommand(IDC_SIGN, [this](WORD code) { if (code == BN_CLICKED) onKey(ui::NumPadLogic::Key::Sign); });
    OnCommand(IDC_APPLY, [this](WORD code) { if (code == BN_CLICKED) OnOK(); });
    OnCommand(IDC_CANCEL, [this](WORD code) { if (code == BN_CLICKED) OnCancel(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM key, LPARAM) -> LRESULT {
        if (key == WPARAM(KEYPAD_ESC))
            OnCancel();
        else if (key == WPARAM(KEYPAD_ENTER) && m_apply->isEnabled())
            OnOK();
        return 0;
    });
}

CDLG_NumPad::~CDLG_NumPad()
{
    // Covers the case that OnDestroy() has not run; that method clears the flag, so the target is
    // put back only once.
    if (m_keyTargetSaved)
        g_windows.keyTargetWnd = m_savedKeyTarget;
}

int CDLG_NumPad::KeyId(int row, int column)
{
    static constexpr int Ids[4][3] = {
        {IDC_KEY_1, IDC_KEY_1 + 1, IDC_KEY_1 + 2},
        {IDC_KEY_4, IDC_KEY_4 + 1, IDC_KEY_4 + 2},
        {IDC_KEY_4 + 3, IDC_KEY_4 + 4, IDC_KEY_4 + 5},
        {IDC_CLEAR, IDC_KEY_0, IDC_POINT},
    };
    return Ids[row][column];
}

void CDLG_NumPad::SetTitle(const QString& title)
{
    m_title = title;
    SetWindowText(title);
}

void CDLG_NumPad::SetDecimals(int n)
{
    m_logic.SetDecimals(n);
}

CDLG_NumPad::Layout CDLG_NumPad::ComputeLayout(QSize client)
{
    const int w = client.width(), h = client.height();
    // The 20 is four gaps of 5; the 110 is 40 above the keys, five gaps of 5 and 45 for the bottom
    // row. A client of 320 by 310 gives keys of 100 by 40: columns at 5, 110 and 215, rows at 40,
    // 85, 130 and 175, the sign key at 220, and apply and cancel at 265.
    const int c = RoundHalfAway((w - 20) / 3.0);
    const int r = RoundHalfAway((h - 110) / 5.0);
    Layout l;
    l.edit = QRect(QPoint(5, 5), QPoint(w - 5, 35) - QPoint(1, 1));
    int y = 40;
    for (int row = 0; row < 4; ++row, y += r + 5)
        for (int col = 0; col < 3; ++col)
            l.keys[row * 3 + col] = QRect(5 + col * (c + 5), y, c, r);
    const int left = RoundHalfAway(w * 0.25), right = RoundHalfAway(w * 0.75);
    l.sign = QRect(left, y, right - left, r);
    l.apply = QRect(5, h - 45, 70, 40);
    l.cancel = QRect(w - 75, h - 45, 70, 40);
    return l;
}

void CDLG_NumPad::layoutControls(QSize client)
{
    const Layout l = ComputeLayout(client);
    m_edit->setGeometry(l.edit);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            GetDlgItem(KeyId(row, col))->setGeometry(l.keys[row * 3 + col]);
    m_sign->setGeometry(l.sign);
    m_apply->setGeometry(l.apply);
    m_cancel->setGeometry(l.cancel);
}

BOOL CDLG_NumPad::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    // The old target must be read before this dialog takes its place, or there would be nothing to
    // return to.
    m_savedKeyTarget = g_windows.keyTargetWnd;
    m_keyTargetSaved = true;
    g_windows.keyTargetWnd = GetSafeHwnd();

    auto* clear = static_cast<CSmallButton*>(GetDlgItem(IDC_CLEAR));
    clear->setText(QString());
    clear->SetImage(ui::TouchIcon(282), 30, 26);
    m_cancel->setText(LangText(6));
    m_cancel->SetImage(ui::TouchIcon(213), 13, 14);
    m_apply->setText(LangText(117));
    m_apply->SetImage(ui::TouchIcon(218), 13, 14);
    for (int d = 0; d <= 9; ++d) {
        const int id = d == 0 ? IDC_KEY_0 : d <= 3 ? IDC_KEY_1 + d - 1 : IDC_KEY_4 + d - 4;
        auto* b = static_cast<CSmallButton*>(GetDlgItem(id));
        b->setText(QStringLiteral(" %1 ").arg(d));
        b->fontSize = 15.0f;
        b->RebuildImages();
    }
    m_point->setText(QStringLiteral(" . "));
    m_point->fontSize = 18.0f;
    m_point->RebuildImages();
    m_sign->setText(QStringLiteral(" ( - ) "));
    m_sign->fontSize = 18.0f;
    m_sign->RebuildImages();
    SetWindowText(m_title);

    // Frame of the touch dialog around the client area.
    const int fw = width() - Client()->width();
    const int fh = height() - Client()->height();
    // A rectangle too small in either direction is dropped for the minimum client size plus frame,
    // centred on the parent, or about the window's present centre without one.
    if (windowRect.width() < MinClientWidth || windowRect.height() < MinClientHeight) {
        const int ww = MinClientWidth + fw, wh = MinClientHeight + fh;
        if (parentWidget()) {
            CenterOnParent(ww, wh, MoveAllowed);
        } else {
            const QPoint c = geometry().center();
            MoveWindow(c.x() - ww / 2, c.y() - (wh - 1) / 2, ww, wh);
        }
    } else {
        MoveWindow(windowRect.x(), windowRect.y(), windowRect.width(), windowRect.height());
    }
    // The client area follows the window only when the window is shown.
    layoutControls(QSize(width() - fw, height() - fh));

    if (integerOnly) {
        m_point->hide();
        m_sign->hide();
    }
    m_point->setEnabled(m_logic.Decimals() != 0);
    showValue();
    m_edit->setFocus();
    // With everything selected, the first digit typed replaces the old number.
    m_edit->selectAll();
    return TRUE;
}

void CDLG_NumPad::showValue()
{
    m_edit->setText(m_logic.Format(value));
}

void CDLG_NumPad::onKey(ui::NumPadLogic::Key key, int digit)
{
    ui::NumPadLogic::Edit edit;
    edit.text = m_edit->text().trimmed();
    if (m_edit->hasSelectedText()) {
        edit.start = m_edit->selectionStart();
        edit.end = m_edit->selectionEnd();
    } else {
        // Without a selection start equals end, which stands for a plain caret.
        edit.start = edit.end = m_edit->cursorPosition();
    }
    const ui::NumPadLogic::Result r = m_logic.Apply(edit, key, digit);
    value = r.value;
    // setText() moves the cursor to the end, so the caret is set afterwards, capped at the text's
    // length.
    m_edit->setText(r.text);
    m_edit->setCursorPosition(std::min(r.caret, int(r.text.size())));
}

void CDLG_NumPad::OnOK()
{
    value = ui::NumPadLogic::ReadValue(m_edit->text());
    EndDialog(IDOK);
}

void CDLG_NumPad::OnCancel()
{
    // value is overwritten on cancel too, so a caller that wants to keep its old number must go by
    // the dialog's result.
    value = ui::NumPadLogic::ReadValue(m_edit->text());
    EndDialog(IDCANCEL);
}

void CDLG_NumPad::OnDestroy()
{
    if (m_keyTargetSaved) {
        g_windows.keyTargetWnd = m_savedKeyTarget;
        m_keyTargetSaved = false;
    }
    CDialogNC::OnDestroy();
}
