/*
 * Prompts for a name with an edit field and an on-screen keyboard. The caller sets m_name, and
 * m_title or m_list, before the modal run; OnInitDialog links the keyboard with the field and
 * derives the window size from the keyboard. OnSave checks the text and is the one place that
 * changes m_name, ending with IDOK. The other ways out end with IDCANCEL and leave m_name as it
 * was.
 */
#include "ui/CDLG_EncName.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/CVKBTarget.h"
#include "ui/CVirtualKB.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QListWidget>
#include <QPainter>
#include <QScreen>

namespace {

constexpr int Margin = 8;
constexpr int EditHeight = 28;
constexpr int ButtonWidth = 100;
constexpr int ButtonHeight = 34;

constexpr int TextSave = 4;
constexpr int TextEncoderName = 145;
constexpr int TextDefaultReserved = 146;
constexpr int TextNameInUse = 147;

} // namespace

// The child controls exist from here on, but m_name, m_title and m_list are first read in
// OnInitDialog, so they can be set after construction.
CDLG_EncName::CDLG_EncName(QWidget* parent)
    : CDialogNC(parent)
    , m_edit(new CVKBTarget(Client(), IDC_EDIT))
    , m_keyboard(new CVirtualKB(Client()))
    , m_save(new CSmallButton(Client(), IDC_SAVE))
    , m_cancel(new CSmallButton(Client(), IDCANCEL))
{
    m_cancel->setText(QStringLiteral("CANCEL"));
    OnCommand(IDC_SAVE, [this](WORD) { OnSave(); });
    OnCommand(IDCANCEL, [this](WORD) { OnCancel(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_EncName::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    const QFont font = ui::UiFontPoints(11.0, ui::FontStyleBold);

    m_edit->setMaxLength(MaxLength);
    m_edit->setFont(font);
    m_edit->setText(m_name);
    m_edit->setFrame(false);

    // The keyboard's own initialisation clears its target: the target is
    // set once the keyboard exists.
    m_keyboard->Create();
    m_keyboard->targetWnd = m_edit->GetSafeHwnd();
    m_edit->keyboardWnd = m_keyboard->GetSafeHwnd();
    const QSize kb = m_keyboard->size();

    // The keyboard sets the width. If it is 400 wide, the client is 416 and the field is 398 from
    // x 9; its frame, drawn in OnPaintClient, then covers x 8 to 407, in line with the keyboard.
    const int width = kb.width() + 2 * Margin;
    m_edit->setGeometry(Margin + 1, Margin + 1, width - 2 * Margin - 2, EditHeight - 2);
    m_keyboard->move(Margin, Margin + EditHeight + Margin);
    const int buttonsTop = Margin + EditHeight + Margin + kb.height() + Margin;
    m_save->setGeometry(width / 2 - ButtonWidth - Margin, buttonsTop, ButtonWidth, ButtonHeight);
    m_cancel->setGeometry(width / 2 + Margin, buttonsTop, ButtonWidth, ButtonHeight);
    const int height = buttonsTop + ButtonHeight + Margin;

    m_save->fontSize = 12.0f;
    m_save->SetWindowText(LangText(TextSave));
    m_cancel->fontSize = 12.0f;
    m_cancel->RebuildImages();

    // With a list the title is fixed and m_title is not used.
    SetWindowText(m_list ? LangText(TextEncoderName) : m_title);
    // Centred on the screen.
    resize(width + 2 * FrameWidth, height + CaptionHeight + FrameWidth);
    if (QScreen* screen = this->screen()) {
        const QRect s = screen->availableGeometry();
        move(s.center() - QPoint(this->width() / 2, this->height() / 2));
    }
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_edit->setFocus();
    return TRUE;
}

// Surrounding spaces are removed before any check. Empty text is ignored and the dialog stays
// open.
void CDLG_EncName::OnSave()
{
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty())
        return;
    // An unchanged name counts as a cancel, also when just the case differs, as with "Probe" and
    // "probe". This comes before the list check because the current name may itself be in the list
    // and would be refused as in use.
    if (text.compare(m_name, Qt::CaseInsensitive) == 0) {
        EndDialog(IDCANCEL);
        return;
    }
    // Without a list no name is reserved or taken, so any other text is accepted.
    if (m_list) {
        int refusal = 0;
        if (text.compare(u"Default", Qt::CaseInsensitive) == 0) {
            refusal = TextDefaultReserved;
        } else {
            for (int i = 0; i < m_list->count(); ++i) {
                if (m_list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
                    refusal = TextNameInUse;
                    break;
                }
            }
        }
        if (refusal) {
            ShowMessage(this, LangText(refusal), QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONEXCLAMATION);
            m_edit->setFocus();
            return;
        }
    }
    m_name = text;
    EndDialog(IDOK);
}

void CDLG_EncName::OnCancel()
{
    EndDialog(IDCANCEL);
}

// Key 12 and Enter go through the same checks as the Save button; other keys except Esc are
// ignored.
LRESULT CDLG_EncName::OnPanelKey(WPARAM key, LPARAM)
{
    if (key == 12 || key == KEYPAD_ENTER)
        OnSave();
    else if (key == KEYPAD_ESC)
        EndDialog(IDCANCEL);
    return 0;
}

void CDLG_EncName::OnPaintClient(QPainter& painter)
{
    painter.setPen(ui::NavyColor());
    // drawRect with a one-pixel pen paints one pixel beyond the rectangle's width and height, so
    // extending just the left and top puts the line around all four sides of the field.
    const QRect r = m_edit->geometry().adjusted(-1, -1, 0, 0);
    painter.drawRect(r);
}
