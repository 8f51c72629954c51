/*
 * Shows a straight probe as read-only values, a legend and a side view, and exports it to a file.
 * ShowProbe2D hands over the setup before the modal run, because OnInitDialog binds the parameter
 * controls to it and has DrawSchematic paint the view into an image that OnPaintClient just
 * copies. The drawing depends on its order: black outlines, then flood fills bounded by them, then
 * ticks and labels. The setup is borrowed; OnDestroy detaches the window from it and drops the
 * pointer, after which drawing and export find no probe.
 */
#include "probeview/CDLG_ProbeShow2D.h"

#include "bscan/ProbeSchematic.h"
#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/ProbeExport.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CFileDialogEx.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchImages.h"
#include "setup/PulrecOf.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace {

const QString Caption = QStringLiteral("TARVEN Kelmora");
constexpr int TextMetrePerSecond = 18;
constexpr int TextInchPerMs = 23;
constexpr int TextClose = 97;
constexpr int TextSaveTitle = 124;
constexpr int TextTitle = 225;
constexpr int TextExport = 237;
constexpr int TextProbeFiles = 241;
constexpr int TextSaveFailed = 950;

// Indexed by slot, like the list in slotParamIds and the two slot constants below. Moving an entry
// means moving it in all of them, or a text set by slot lands on the wrong control.
constexpr std::array<int, CDLG_ProbeShow2D::SlotCount> ControlIds = {
    1016, 1017, 1018, 1019, 1020, 1036, 1026, 1021, 1028, 1027, 1022, 1024};
constexpr int SlotDelayLineVel = 2;
constexpr int SlotNumOfElem = 6;

// Column 1 spans x 513 - 649 and column 2 x 650 - 785; rows of 40 pixels
// from y 10. Slots 0-5 fill column 1, slots 6-11 column 2.
QRect slotRect(int slot)
{
    const int column = slot / 6;
    const int row = slot % 6;
    const int left = column == 0 ? 513 : 650;
    const int right = column == 0 ? 649 : 785;
    // The right bound is exclusive while QRect takes inclusive corners, hence the -1. Slot 8 is
    // column 1, row 2: x 650 to 784, y 90 to 129.
    return QRect(QPoint(left, 10 + 40 * row), QPoint(right - 1, 10 + 40 * row + 39));
}

bool slotHidden(int slot)
{
    // These are the two bottom rows of both columns, whose entries in slotParamIds are -1.
    return slot == 4 || slot == 5 || slot == 10 || slot == 11;
}

std::vector<short> slotParamIds()
{
    return {CProbeStraight::IdProbeWidth, CProbeStraight::IdDelayLineHeight, CProbeStraight::IdDelayLineVel, -1, -1,
            -1, CProbeStraight::IdNumOfElem, CProbeStraight::IdProtectorDelay, CProbeStraight::IdProbeOffset,
            CProbeStraight::IdProbePitch, -1, -1};
}

QFont labelFont()
{
    // Works on a copy of the shared font, so the changes made here and by callers do not reach
    // other users of it.
    QFont font = g_fonts.fontBold ? *g_fonts.fontBold : QFont();
    if (!g_fonts.fontBold)
        font.setBold(true);
    // Whole pixels of the label colour, as on the instrument's screen.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace

// ---------------------------------------------------------------- filling

void FillBoundedArea(QImage& image, QPoint seed, QRgb fill, QRgb border)
{
    if (!image.rect().contains(seed))
        return;
    // Pixels are read and written below as 32-bit values, so other formats are converted first.
    // The caller's image then keeps the new format.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // Alpha is forced to opaque here and in each pixel read, so colours compare by red, green and
    // blue alone.
    const QRgb b = border | 0xff000000u;
    const QRgb f = fill | 0xff000000u;
    auto at = [&](int x, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; };
    auto open = [&](int x, int y) {
        const QRgb c = *at(x, y) | 0xff000000u;
        // Pixels that already have the fill colour count as closed. This ends the loop, since a
        // filled run is never opened again, but it also means that such pixels stop the fill just
        // as the border does.
        return c != b && c != f;
    };
    if (!open(seed.x(), seed.y()))
        return;
    std::vector<QPoint> stack{seed};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        const int y = p.y();
        // A run can be seeded more than once, from different neighbouring rows; by the time a
        // later seed is popped, the run may already be filled.
        if (!open(p.x(), y))
            continue;
        // The seed may lie anywhere in its run, so the run is widened both ways before it is
        // painted.
        int left = p.x();
        while (left > 0 && open(left - 1, y))
            --left;
        int right = p.x();
        while (right + 1 < image.width() && open(right + 1, y))
            ++right;
        for (int x = left; x <= right; ++x)
            *at(x, y) = f;
        // One seed for every open run of the rows above and below.
        for (int ny : {y - 1, y + 1}) {
            // Only the rows directly above and below are searched, and only between left and
            // right, so the fill does not slip through a diagonal gap in an outline.
            if (ny < 0 || ny >= image.height())
                continue;
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool o = open(x, ny);
                // If the filled run spans x 10 to 30 and the next row is open at 12 to 15 and 20
                // to 35, seeds go to 12 and 20. The part beyond 30 is picked up when that seed is
                // widened.
                if (o && !inRun)
                    stack.emplace_back(x, ny);
                inRun = o;
            }
        }
    }
}

// ---------------------------------------------------------------- legend

QImage ProbeLegendPicture()
{
    // The size equals the legend label's geometry set in OnInitDialog, 251 by 120 pixels, so the
    // picture is shown unscaled. Change both together.
    QImage img(251, 120, QImage::Format_RGB32);
    img.fill(QColor(228, 240, 255));
    QPainter p(&img);
    QFont font = labelFont();
    font.setPointSize(7);
    p.setFont(font);
    const QColor black(0, 0, 0);
    const QColor mark(192, 0, 0);
    // Delay line and probe body.
    p.fillRect(QRect(40, 50, 171, 40), QColor(222, 243, 253));
    p.setPen(black);
    // A one-pixel outline covers one pixel more than the rectangle's width, so the fill is given
    // 171 to reach x 210 and the outline 170 to end there.
    p.drawRect(QRect(40, 50, 170, 40));
    p.fillRect(QRect(60, 36, 131, 14), QColor(224, 224, 224));
    p.drawRect(QRect(60, 36, 130, 14));
    // Twelve element ticks from x 70 to 180. The pitch mark spans the two leftmost, 70 to 80, and
    // the offset mark runs from the last one, 180, to the body's right edge at 190.
    for (int x = 70; x <= 180; x += 10)
        p.drawLine(x, 50, x, 43);
    p.setPen(mark);
    // Width over the body.
    p.drawLine(60, 22, 190, 22);
    p.drawLine(60, 18, 60, 26);
    p.drawLine(190, 18, 190, 26);
    p.drawText(QRect(60, 6, 131, 14), Qt::AlignCenter, QStringLiteral("Width"));
    // Offset from the right end to element 1, and the pitch.
    p.drawLine(180, 30, 190, 30);
    p.drawText(QRect(192, 94, 58, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Offset"));
    p.drawLine(70, 30, 80, 30);
    p.drawText(QRect(2, 24, 66, 12), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Pitch"));
    // Delay-line height.
    p.drawLine(222, 50, 222, 90);
    p.drawLine(218, 50, 226, 50);
    p.drawLine(218, 90, 226, 90);
    p.drawText(QRect(150, 94, 100, 14), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Height"));
    p.setPen(black);
    p.drawText(QRect(174, 26, 12, 12), Qt::AlignCenter, QStringLiteral("1"));
    return img;
}

// ---------------------------------------------------------------- dialog

CDLG_ProbeShow2D::CDLG_ProbeShow2D(QWidget* parent)
    : CDialogNC(parent)
    , m_legend(new QLabel(Client()))
    , m_close(new CSmallButton(Client(), IdClose))
    , m_export(new CSmallButton(Client(), IdExport))
{
    for (int i = 0; i < SlotCount; ++i)
        m_params[std::size_t(i)] = new CParamControl(Client(), ControlIds[std::size_t(i)]);
    m_legend->setObjectName(QStringLiteral("legend%1").arg(IdLegend));
    OnCommand(IdClose, [this](WORD) { OnOK(); });
    OnCommand(IdExport, [this](WORD) { OnExport(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
}

CDLG_ProbeShow2D::~CDLG_ProbeShow2D()
{
    // Detaches the window here too, for a dialog that is deleted before OnDestroy has cleared
    // m_setup.
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(0);
}

CSmallButton* CDLG_ProbeShow2D::Button(int id) const
{
    return id == IdClose ? m_close : id == IdExport ? m_export : nullptr;
}

CProbeStraight* CDLG_ProbeShow2D::probe() const
{
    // Gives null without a setup, so callers need just one check; a probe that is not null also
    // proves that m_setup is set.
    return m_setup ? m_setup->GetProbe() : nullptr;
}

BOOL CDLG_ProbeShow2D::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnMainWindow(Width, Height, MoveAllowed);

    m_close->setGeometry(QRect(QPoint(5, 395), QPoint(74, 434)));
    m_close->SetWindowText(LangText(TextClose));
    m_close->SetImage(ui::TouchIcon(212), 14, 14);

    // The table gets its directory, size and page before the loop binds the controls to it, and
    // the page is selected once all slots are bound. Without a setup the controls are still laid
    // out but stay unbound.
    if (m_setup) {
        m_paramTable.SetDirectory(&m_setup->GetDirectory());
        m_paramTable.AllocControls(SlotCount);
        m_paramTable.SetPages(1, SlotCount, {slotParamIds()});
    }
    for (int i = 0; i < SlotCount; ++i) {
        CParamControl* c = m_params[std::size_t(i)];
        c->setGeometry(slotRect(i));
        c->CreateLayout(setup::LayoutDisplayOnly);
        if (m_setup)
            m_paramTable.BindControl(c, i);
        c->setVisible(!slotHidden(i));
    }
    if (m_setup)
        m_paramTable.SelectPage(0);
    // Paired with AttachWindow(0) in OnDestroy and the destructor, so the pulser-receiver does not
    // keep the handle of a closed window.
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(GetSafeHwnd());

    m_picture = QImage(PictureRect.size(), QImage::Format_RGB32);
    m_picture.fill(Qt::white);
    DrawSchematic();

    const CProbeStraight* p = probe();
    if (p) {
        // With either of these extender types the physical count is shown instead of the element
        // count. The text is set after SelectPage has filled the controls.
        const bool extender = p->GetExtenderType() == CBaseProbe::ExtenderVTH ||
                              p->GetExtenderType() == CBaseProbe::ExtenderVTL;
        const int count = extender ? p->GetPhysicalCount() : p->GetElementCount();
        m_params[SlotNumOfElem]->KeepText(QString::number(count));
    }

    QString title = LangText(TextTitle);
    if (p && !p->GetName().isEmpty())
        title += QStringLiteral(" : ") + p->GetName();
    SetWindowText(title);
    m_legend->setGeometry(QRect(QPoint(524, 260), QPoint(774, 379)));
    m_legend->setPixmap(QPixmap::fromImage(ProbeLegendPicture()));

    // Without a delay line its velocity has no meaning, so a plain 0 with the unit is shown in
    // place of the stored value.
    if (p && p->GetDelayLineHeight() == 0.0f) {
        const int unit = m_setup->IsInch() ? TextInchPerMs : TextMetrePerSecond;
        m_params[SlotDelayLineVel]->KeepText(QStringLiteral("0 ") + LangText(unit));
    }

    // Each opening starts in the data folder; ExportProbe then moves this member to the folder
    // last chosen.
    m_exportFolder = g_folders.dataFolder;
    const QRect client = Client()->rect();
    const int c = client.width() / 2;
    const int h = client.height();
    // Centred at the bottom of the client area, 70 by 40 pixels: with a client width of 800 it
    // covers x 365 to 434.
    m_export->setGeometry(QRect(QPoint(c - 35, h - 45), QPoint(c + 34, h - 6)));
    m_export->SetWindowText(LangText(TextExport));
    m_export->SetImage(ui::TouchIcon(335), 16, 16);
    return TRUE;
}

void CDLG_ProbeShow2D::DrawSchematic()
{
    if (m_picture.isNull()) {
        m_picture = QImage(PictureRect.size(), QImage::Format_RGB32);
    }
    m_picture.fill(Qt::white);
    const QColor black(0, 0, 0);
    {
        // Each painter lives in its own block because FillBoundedArea writes to the pixels
        // directly and may replace the image, so no painter may be active on it then. The frame
        // uses 506 and 238, the last column and row of the 507 by 239 picture.
        QPainter p(&m_picture);
        p.setPen(black);
        p.drawLine(0, 0, 506, 0);
        p.drawLine(506, 0, 506, 238);
        p.drawLine(506, 238, 0, 238);
        p.drawLine(0, 238, 0, 0);
    }
    // Without a probe the picture is left as the empty frame.
    CProbeStraight* pr = probe();
    if (!pr) {
        update();
        return;
    }
    // Has to come before GetElementX is read below, so that the ticks match the probe's current
    // values.
    pr->ComputeElementPositions();
    const float factor = m_setup->GetUnitFactor();
    ProbeSchematicInput in;
    in.width = pr->GetWidth() * factor;
    in.delayLineHeight = pr->GetDelayLineHeight() * factor;
    const int n = std::max(0, pr->GetElementCount());
    for (int i = 0; i < n; ++i)
        in.elementX.push_back(pr->GetElementX(i));
    in.extenderType = pr->GetExtenderType();
    in.physicalCount = pr->GetPhysicalCount();
    const ProbeSchematic s = BuildProbeSchematic(in);
    m_transformer = s.transformer;

    {
        QPainter p(&m_picture);
        p.setPen(black);
        // Both outlines repeat their first point to close. A gap would let the fill run out into
        // the background, and antialiasing would do the same harm by blending edge pixels away
        // from the exact border black.
        const QPoint body[] = {{s.bodyLeft, s.face}, {s.bodyLeft, s.bodyTop}, {s.bodyRight, s.bodyTop},
                               {s.bodyRight, s.face}, {s.bodyLeft, s.face}};
        p.drawPolyline(body, 5);
        const QPoint delay[] = {{s.delayLeft, s.face}, {s.delayRight, s.face}, {s.delayRight, s.delayBottom},
                                {s.delayLeft, s.delayBottom}, {s.delayLeft, s.face}};
        p.drawPolyline(delay, 5);
    }
    // Filled before the ticks and labels are drawn: black ticks would act as borders and split the
    // area, and red text inside it would be partly painted over.
    FillBoundedArea(m_picture, {s.bodySeedX, s.bodySeedY}, qRgb(224, 224, 224), qRgb(0, 0, 0));
    if (s.fillDelayLine)
        FillBoundedArea(m_picture, {s.delaySeedX, s.delaySeedY}, qRgb(222, 243, 253), qRgb(0, 0, 0));
    {
        QPainter p(&m_picture);
        p.setPen(black);
        for (int x : s.ticks)
            p.drawLine(x, s.face, x, s.tickTop);
        p.setFont(labelFont());
        p.setPen(QColor(192, 0, 0));
        const QFontMetrics fm(p.font());
        for (const ProbeSchematicLabel& l : s.labels) {
            const int w = fm.horizontalAdvance(l.text);
            // Centres the label on l.x with a spare pixel on each side: a text 10 wide at x 100
            // gets a box from 94 to 105.
            p.drawText(QRect(l.x - w / 2 - 1, s.labelTop, w + 2, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                       l.text);
        }
    }
    update();
}

void CDLG_ProbeShow2D::OnPaintClient(QPainter& painter)
{
    // OnDestroy empties the picture, so a late repaint draws nothing.
    if (!m_picture.isNull())
        painter.drawImage(PictureRect.topLeft(), m_picture);
}

void CDLG_ProbeShow2D::showEvent(QShowEvent* e)
{
    CDialogNC::showEvent(e);
    // The front-panel keys reach the dialog also where no window manager
    // gives it the focus (the touch menu that opened it has gone).
    activateWindow();
}

void CDLG_ProbeShow2D::OnDestroy()
{
    CDialogNC::OnDestroy();
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(0);
    // From here on probe() gives null, which turns a late export or redraw into a harmless call.
    m_setup = nullptr;
    m_picture = QImage();
}

void CDLG_ProbeShow2D::OnExport()
{
    if (const CProbeStraight* p = probe())
        ExportProbe(this, *p, m_exportFolder, QStringLiteral("DBS"), QStringLiteral("dbs"));
}

void ExportProbe(CDialogNC* owner, const CProbeStraight& probe, QString& folder, const QString& prefix,
                 const QString& extension)
{
    const QString filter = LangText(TextProbeFiles) + QStringLiteral(" (*.%1)|*.%1||").arg(extension);
    // Only the file name is proposed; the folder is given separately as the initial directory.
    const QString proposed = QFileInfo(MakeUniqueFileName(folder, prefix, extension, 1)).fileName();
    CFileDialogEx dlg(FALSE, extension, proposed, 0, filter, owner);
    dlg.GetOFN().lpstrInitialDir = folder;
    dlg.GetOFN().lpstrTitle = Caption + u' ' + LangText(TextSaveTitle);
    dlg.SetStandardPrefix(prefix);
    // The key hook is switched off for the owner and globally while the file dialog runs. Both
    // flags are cleared and the key target is set back before the result is checked, so a
    // cancelled dialog restores the keys as well.
    owner->m_keyHookOff = 1;
    g_keyHook.keyHookOff = 1;
    const int result = dlg.DoModal();
    owner->m_keyHookOff = 0;
    g_keyHook.keyHookOff = 0;
    // The keys come back to the probe dialog.
    g_windows.keyTargetWnd = owner->GetSafeHwnd();
    if (result != IDOK)
        return;
    const QString path = dlg.GetPathName();
    QString chosen = QFileInfo(path).absolutePath();
    // absolutePath has no trailing slash except for the root, so "/data/a.dbs" gives "/data/" and
    // "/a.dbs" stays "/" instead of becoming "//".
    if (!chosen.endsWith(u'/'))
        chosen += u'/';
    // Taken over before the write, so the next export starts in the chosen folder even if this one
    // fails.
    folder = chosen;

    // The probe file goes into the export through memory: only the chosen
    // file is written, and a failure keeps what was there before.
    QString error;
    if (!WriteProbeExport(path, probe, &error)) {
        QString text = LangText(TextSaveFailed);
        if (!error.isEmpty())
            text += QStringLiteral("\n") + error;
        ShowMessage(owner, text, Caption, MB_OK | MB_ICONERROR);
    }
}

LRESULT CDLG_ProbeShow2D::OnKeypadKey(WPARAM key, LPARAM)
{
    // Closing goes through OnOK for all three keys, as for the close button; unlisted keys are
    // ignored.
    switch (static_cast<int>(key)) {
    case 8:
    case KEYPAD_ESC:
    case KEYPAD_ENTER: OnOK(); break;
    case 12: OnExport(); break;
    default: break;
    }
    return 0;
}

void ShowProbe2D(QWidget* owner, CInstrumentSetup* setup)
{
    CDLG_ProbeShow2D dlg(DialogOwner(owner));
    // Must be set before the modal run, since OnInitDialog reads it. The setup has to outlive the
    // dialog, which keeps a bare pointer to it.
    dlg.m_setup = setup;
    DoModalOverGray(owner, &dlg);
}
