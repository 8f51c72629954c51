/*
 * Shows the parameters of an instrument setup as titled tables in two columns, drawn once into a
 * bitmap and scrolled from there. Init takes the setup and resets the inputs, BuildSections turns
 * them into sections, and Layout draws the sections and sizes the widget, so they have to run in
 * that order. A changed value shows up only after BuildSections and Layout have run again.
 * Painting merely copies the part of the bitmap at m_scrollOffset, which the scroll bar and
 * WM_VSCROLL both change through OnVScroll.
 */
#include "ascan/CCTL_InstrumentViewer.h"

#include "common/Globals.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

const QColor Background(215, 233, 255);
const QColor Navy(0, 0, 128);
const QColor Yellow(255, 255, 0);
const QColor CellLight(240, 240, 240);
const QColor CellLighter(248, 248, 248);
const QColor ThinLine(15, 15, 15);

constexpr int LeftColumn = 7;
// A section is 290 pixels wide, so the left one ends before 297 and 5 pixels stay free between the
// columns.
constexpr int RightColumn = 302;
constexpr int FirstTop = 10;
constexpr int SectionGap = 5;
constexpr int TitleHeight = 16;
constexpr int MinRowHeight = 16;
// A cell's text box: its left edge in the section and its width, which is
// also the width its lines wrap at. The box keeps two pixels of its cell's
// face free on its right.
constexpr int LeftText = 3;
constexpr int RightText = 147;
constexpr int WrapWidth = 139;

QFont regularFont()
{
    return g_fonts.fontRegular ? *g_fonts.fontRegular : ui::UiFontPoints(8.0, ui::FontStyleRegular);
}

QFont boldFont()
{
    return g_fonts.fontBold ? *g_fonts.fontBold : ui::UiFontPoints(8.0, ui::FontStyleBold);
}

// Measures with the same width and word wrap that drawSection draws with; if the two differ, rows
// no longer fit their text. The height of 100000 only keeps the rectangle from limiting the
// result.
int wrappedHeight(const QFontMetrics& fm, const QString& text)
{
    if (text.isEmpty())
        return 0;
    return fm.boundingRect(QRect(0, 0, WrapWidth, 100000), Qt::TextWordWrap, text).height();
}

} // namespace

CCTL_InstrumentViewer::CCTL_InstrumentViewer(QWidget* parent, int id)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(ClassName));
    ui::SetDlgCtrlID(this, id);
    // Qt no longer clears the widget before painting, so paintEvent has to fill every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    OnMessage(WM_VSCROLL, [this](WPARAM w, LPARAM l) { return OnVScroll(w, l); });
}

CCTL_InstrumentViewer::~CCTL_InstrumentViewer()
{
    OnDestroy();
}

// Also called by the destructor, so it must stand being run twice. The setup is only let go, not
// deleted, as the viewer does not own it.
void CCTL_InstrumentViewer::OnDestroy()
{
    m_bitmap = QImage();
    m_sections.clear();
    m_origins.clear();
    m_setup = nullptr;
}

// Resets the public shot and stored scan values too, so a caller has to set them after Init and
// before BuildSections. The two angles are copied here, and a later change in the focal law is not
// seen until the next Init.
void CCTL_InstrumentViewer::Init(CInstrumentSetup* setup)
{
    m_setup = setup;
    m_sections.clear();
    m_origins.clear();
    m_contentHeight = 0;
    m_scrollOffset = 0;
    shotSelected = 0;
    storedScanCount = 0;
    storedScanText.clear();
    storedScanDistance = 0.0f;
    m_emitAngle = 0.0f;
    m_rcvAngle = 0.0f;
    if (const CParamCollection* law = setup ? setup->GetFocalLaw() : nullptr) {
        if (const CPulrecParam* p = law->FindParam(CFocalLawStraight::IdEmitIncidence))
            m_emitAngle = p->GetValue();
        if (const CPulrecParam* p = law->FindParam(CFocalLawStraight::IdRcvIncidence))
            m_rcvAngle = p->GetValue();
    }
}

void CCTL_InstrumentViewer::CreateMemDC()
{
    m_bitmap = QImage(BitmapSize, BitmapSize, QImage::Format_RGB32);
    m_bitmap.fill(Qt::white);
}

void CCTL_InstrumentViewer::BuildSections()
{
    m_sections.clear();
    if (!m_setup)
        return;
    ascan::ListingInputs in;
    in.shotSelected = shotSelected;
    in.storedScanCount = storedScanCount;
    in.storedScanText = storedScanText;
    in.storedScanDistance = storedScanDistance;
    in.emitAngle = m_emitAngle;
    in.rcvAngle = m_rcvAngle;
    m_sections = ascan::BuildListingSections(*m_setup, in);
}

// Lines run down the left column first and then down the right. Five lines in three rows pair up
// as 0 and 3, 1 and 4, and 2 with an empty right cell.
std::vector<CCTL_InstrumentViewer::Row> CCTL_InstrumentViewer::SectionRows(const ListingSection& section, int y)
{
    const QFontMetrics fm(regularFont());
    const int count = static_cast<int>(section.lines.size());
    const int rows = ascan::ListingRows(count);
    std::vector<Row> out;
    int top = y + TitleHeight;
    for (int i = 0; i < rows; ++i) {
        Row r;
        r.top = top;
        r.left = section.lines[i];
        if (i + rows < count)
            r.right = section.lines[i + rows];
        // The taller cell sets the height of the row, with 2 pixels to spare: texts 26 and 13
        // pixels high give 28, while two empty cells give the minimum of 16.
        r.height = std::max(MinRowHeight, std::max(wrappedHeight(fm, r.left), wrappedHeight(fm, r.right)) + 2);
        top += r.height;
        out.push_back(r);
    }
    return out;
}

// Draws one section with its top left corner at x, y and returns the first free row below it, from
// which Layout places the next pair.
int CCTL_InstrumentViewer::drawSection(QPainter& p, const ListingSection& section, int x, int y)
{
    // The bar is one pixel taller than TitleHeight. That last pixel row is the top of the first
    // table row, whose cells start one pixel lower, so it serves as the table's upper border.
    p.fillRect(x, y, 290, 17, Qt::black);
    p.setFont(boldFont());
    p.setPen(Yellow);
    p.drawText(QRect(QPoint(x + 5, y + 1), QPoint(x + 285 - 1, y + 17 - 1)), Qt::TextWordWrap, section.title);

    const std::vector<Row> rows = SectionRows(section, y);
    if (rows.empty())
        return y + TitleHeight;
    p.setFont(regularFont());
    const QPen thin(ThinLine, 1, Qt::SolidLine, Qt::FlatCap);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const int bottom = r.top + r.height;
        const bool even = i % 2 == 0;
        // The shades swap from row to row and between the columns, which gives a chequered
        // pattern. Across the section, 2 pixels of frame, 143 of cell, 1 of middle line, 142 of
        // cell and 2 of frame make up the 290.
        p.fillRect(x + 2, r.top + 1, 143, r.height - 1, even ? CellLight : CellLighter);
        p.fillRect(x + 146, r.top + 1, 142, r.height - 1, even ? CellLighter : CellLight);
        p.setPen(Navy);
        // Each text wraps within its box and may run into the room its cell
        // keeps beside the box (an antialiased last letter does), never
        // over the cell's lines.
        const auto cellText = [&](int left, int faceLeft, int faceWidth, const QString& text) {
            p.save();
            p.setClipRect(faceLeft, r.top + 1, faceWidth, r.height - 1);
            p.drawText(QRect(left, r.top + 1, WrapWidth, r.height - 2), Qt::TextWordWrap | Qt::TextDontClip, text);
            p.restore();
        };
        cellText(x + LeftText, x + 2, 143, r.left);
        cellText(x + RightText, x + 146, 142, r.right);
        // Frame: thick outer verticals, a thin middle line, thin lines between rows.
        p.fillRect(x, r.top, 2, r.height, Qt::black);
        p.fillRect(x + 288, r.top, 2, r.height, Qt::black);
        p.setPen(thin);
        p.drawLine(x + 145, r.top, x + 145, bottom - 1);
        // This line lies on the top pixel row of the next table row, whose cells start one pixel
        // lower and do not paint over it. The last row needs none because the thick bottom bar
        // follows.
        if (i + 1 < rows.size())
            p.drawLine(x + 2, bottom, x + 288, bottom);
    }
    const int end = rows.back().top + rows.back().height;
    p.fillRect(x, end, 290, 2, Qt::black);
    return end + 2;
}

void CCTL_InstrumentViewer::Layout()
{
    if (m_bitmap.isNull())
        CreateMemDC();
    m_origins.clear();
    {
        // The block ends the painter before the bitmap is used for painting the widget.
        QPainter p(&m_bitmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setBackgroundMode(Qt::TransparentMode);
        p.fillRect(m_bitmap.rect(), Background);
        int top = FirstTop;
        int leftBottom = top;
        int end = top;
        for (std::size_t i = 0; i < m_sections.size(); ++i) {
            // Even sections go left and odd ones right, and both of a pair share the same top. If
            // the left one ends at 110 and the right one at 150, the next pair starts at 155. A
            // last section without a partner sets the end by itself.
            if (i % 2 == 0) {
                leftBottom = drawSection(p, m_sections[i], LeftColumn, top);
                m_origins.emplace_back(LeftColumn, top);
                end = leftBottom + SectionGap;
            } else {
                const int rightBottom = drawSection(p, m_sections[i], RightColumn, top);
                m_origins.emplace_back(RightColumn, top);
                top = std::max(leftBottom, rightBottom) + SectionGap;
                end = top;
            }
        }
        m_contentHeight = end + SectionGap;
    }

    int w = ListingWidth;
    int h = m_contentHeight;
    if (m_contentHeight > MaxVisibleHeight) {
        h = MaxVisibleHeight;
        const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        w += barWidth;
        if (!m_scrollBar) {
            m_scrollBar = new QScrollBar(Qt::Vertical, this);
            ui::SetDlgCtrlID(m_scrollBar, IdScrollBar);
            connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
                // 0xFFFF marks an action that has no scroll code and is ignored.
                WORD code = 0xFFFF;
                switch (action) {
                case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
                case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
                case QAbstractSlider::SliderPageStepSub: code = ScrollPageUp; break;
                case QAbstractSlider::SliderPageStepAdd: code = ScrollPageDown; break;
                case QAbstractSlider::SliderMove: code = ScrollThumbTrack; break;
                default: break;
                }
                if (code == 0xFFFF)
                    return;
                // Qt has already moved the slider position when it emits this signal, but not yet
                // the value. The position has to be read before it is put back, as a thumb drag
                // passes it on as the new offset.
                const int pos = m_scrollBar->sliderPosition();
                // The slider's own move is ours to make.
                m_scrollBar->setSliderPosition(m_scrollOffset);
                OnVScroll(MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
            });
        }
        m_scrollBar->setGeometry(w - barWidth - 3, 0, barWidth, 512);
        m_scrollBar->setRange(0, m_contentHeight - MaxVisibleHeight);
        m_scrollBar->setPageStep(MaxVisibleHeight);
        m_scrollBar->setSingleStep(LineScroll);
        // Setting the value does not trigger an action, so OnVScroll is not called; m_scrollOffset
        // is set to the same 0 below.
        m_scrollBar->setValue(0);
        m_scrollBar->show();
    } else if (m_scrollBar) {
        delete m_scrollBar;
        // OnVScroll and setScrollOffset take a null pointer as the sign that there is nothing to
        // scroll.
        m_scrollBar = nullptr;
    }
    m_scrollOffset = 0;
    // OnVScroll takes its page step from the stored height and setScrollOffset its limit, so both
    // must match the geometry set here.
    m_clientWidth = w;
    m_clientHeight = h;
    setGeometry(5, 5, w, h);
    update();
}

LRESULT CCTL_InstrumentViewer::OnVScroll(WPARAM wParam, LPARAM)
{
    if (!m_scrollBar)
        return 0;
    const WORD code = LOWORD(wParam);
    int offset = m_scrollOffset;
    switch (code) {
    case SB_LINEUP: offset -= LineScroll; break;
    case SB_LINEDOWN: offset += LineScroll; break;
    // A page step moves by half the visible height, so half of the old view stays in sight.
    case ScrollPageUp: offset -= m_clientHeight / 2; break;
    case ScrollPageDown: offset += m_clientHeight / 2; break;
    case ScrollThumbTrack: offset = HIWORD(wParam); break;
    default: return 0;
    }
    setScrollOffset(offset);
    return 0;
}

void CCTL_InstrumentViewer::setScrollOffset(int offset)
{
    // With 900 pixels of content and 600 visible, offsets run from 0 to 300. The inner max keeps
    // the upper limit from falling below 0, which std::clamp does not allow.
    m_scrollOffset = std::clamp(offset, 0, std::max(0, m_contentHeight - m_clientHeight));
    if (m_scrollBar) {
        // The bar only follows the offset here, so its signals are held back while its value is
        // set.
        const QSignalBlocker block(m_scrollBar);
        m_scrollBar->setValue(m_scrollOffset);
    }
    update();
}

void CCTL_InstrumentViewer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // There is no bitmap before the first Layout or after OnDestroy, and the widget is then plain
    // black.
    if (m_bitmap.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // A listing taller than the bitmap is cut off: the rest is background.
    p.fillRect(rect(), Background);
    p.drawImage(QPoint(0, 0), m_bitmap, QRect(0, m_scrollOffset, width(), height()));
}
