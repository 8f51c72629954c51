/*
 * Shows a scanned map as a top view and a side view with defect boxes over them, and lets the user
 * scroll, pick a defect or drag out a new one. Drawing runs in layers: Refresh builds the frame,
 * ruler and map images in m_composite, DrawOverlay copies that to m_screen and adds the boxes, and
 * paintEvent copies m_screen to the widget. The geometry in m_g is shared by drawing, scrolling
 * and mouse handling. SetDefects fills it and triggers the first layout, so it comes before
 * anything useful can be shown. The report pictures borrow the same drawing methods by changing
 * m_g for a while and putting it back.
 */
#include "views/CCTL_DefectsView.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CScrollButton.h"
#include "ui/TouchStyle.h"
#include "views/ViewDrawing.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The rectangle a view's picture is drawn into, `width` pixels wide. The
// map turns about its view's left + right edges (x -> left + right - x, as
// its frames, labels, ruler and pointer do), so mirrored, image column c of
// the view lies at right - c: one pixel further right than a mirror within
// the view's own pixels, its first column over the view's right border.
QRect PictureRect(const defects::MapEdges& v, int width, bool flipped)
{
    return QRect(v.left + (flipped ? 1 : 0), v.top, width, v.Height());
}

constexpr int TextMillimetres = 17;
constexpr int TextInches = 22;
constexpr int TextTopTitle = 261;
constexpr int TextSideTitle = 259;
constexpr int EdgeZone = 20;
constexpr int RightMargin = 21;   // client width - view right, as the views are laid out
const QColor PageColour{215, 233, 255};
const QColor FrameBlue{0, 0, 255};

void drawLine(QPainter& p, const defects::MapLine& l)
{
    views::GdiLine(p, l.x1, l.y1, l.x2, l.y2);
}

// dst = a copy of src, in dst's own pixels when they fit: a map redrawn on
// every scroll step does not allocate (and fault in) a new buffer each time.
void copyInto(QImage& dst, const QImage& src)
{
    // The raw copy below takes all bytes in one go, so the line length must match as well as size
    // and format. The deep copy gives dst pixels of its own, which the next call can then
    // overwrite in place.
    if (dst.size() != src.size() || dst.format() != src.format() || dst.bytesPerLine() != src.bytesPerLine()) {
        dst = src.copy();
        return;
    }
    std::memcpy(dst.bits(), src.constBits(), std::size_t(src.sizeInBytes()));
}

} // namespace

CCTL_DefectsView::CCTL_DefectsView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking on, moves arrive while no button is held. Manual entry needs them: OnTimer
    // scrolls by m_cursor even before the first corner is pressed.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // 4660/4661 back, 4662/4663 forward (line codes 0 and 1); 4664 up, 4665 down.
    const int right = std::min(imageWidth + 12, 562);
    // Starting places only; Layout moves all six buttons to the edges of the views once there are
    // images.
    const QPoint places[6] = {{11, 3}, {11, 351}, {right - 14, 3}, {right - 14, 351}, {right + 1, 18},
                              {right + 1, 158}};
    for (int i = 0; i < 6; ++i) {
        auto* b = new CScrollButton();
        const bool vertical = i >= 4;
        const bool forward = vertical ? i == 5 : i >= 2;
        b->Setup(this, forward, places[i].x(), places[i].y(), true, FirstButtonId + i, vertical);
        m_buttons[static_cast<std::size_t>(i)] = b;
    }
    OnMessage(WM_HSCROLL, [this](WPARAM w, LPARAM) { return OnHScroll(w); });
    OnMessage(WM_VSCROLL, [this](WPARAM w, LPARAM) { return OnVScroll(w); });
}

CCTL_DefectsView::~CCTL_DefectsView()
{
    ReleasePointer();
}

void CCTL_DefectsView::OnDestroy()
{
    // Ending the entry stops its timer and gives the mouse back. With the images null afterwards,
    // a late Refresh or DrawOverlay returns before it draws to the screen buffers.
    EndEntry();
    m_screen = m_composite = m_background = QImage();
    m_topSquares.clear();
    m_sideSquares.clear();
    m_preview = nullptr;
}

CScrollButton* CCTL_DefectsView::Button(int id) const
{
    const int i = id - FirstButtonId;
    return i >= 0 && i < 6 ? m_buttons[static_cast<std::size_t>(i)] : nullptr;
}

QColor CCTL_DefectsView::PenColour(int index, const QColor& fallback)
{
    switch (index) {
    case 1: return QColor(0, 0, 0);
    case 2: return QColor(0, 255, 0);
    case 3: return QColor(0, 215, 255);
    case 4: return QColor(255, 0, 255);
    case 5: return QColor(255, 255, 255);
    default: return fallback;   // no colour chosen: the pen keeps its default
    }
}

// ---------------------------------------------------------------- the list

void CCTL_DefectsView::SetDefects(DefectRecord* head, int count)
{
    // The volume, setup, images and image width are read during this call, so they have to be in
    // place before it. Without a volume the geometry keeps the sizes it had.
    m_tickStep = defects::TickStep(volume ? volume->stepX : 0.0f, setup && setup->IsInch());
    UpdateDefects(head, count);
    if (volume) {
        m_g.rows = volume->rows;
        m_g.columns = volume->columns;
        m_g.depthCells = volume->depthCells;
        m_g.stepX = volume->stepX;
        m_g.stepY = volume->stepY;
        m_g.stepDepth = volume->stepDepth;
        m_g.extentX = volume->extentX;
        m_g.extentY = volume->extentY;
        m_g.extentDepth = volume->extentDepth;
        m_g.originDepth = volume->originDepth;
    }
    m_g.inch = setup && setup->IsInch();
    m_g.flipped = flipped != 0;
    m_g.SetImages(images ? imageWidth : 0, images ? images->height : 0, images ? images->stripHeight : 0);
    m_g.scrollX = std::min(m_g.scrollX, m_g.MaxScrollX());
    m_g.scrollY = 0;
    UpdateButtons();
    Refresh(0);
    // Open where the C-scan view stands.
    SetScrollX(volume ? defects::ScrollFromViewStart(volume->viewStartX, volume->extentX, imageWidth) : 0);
    // MaxScrollY can be negative, as OnVScroll also allows for. The position then starts at that
    // negative value instead of 0, and the image drawing in Refresh raises it to 0 for itself.
    m_g.scrollY = std::min(0, m_g.MaxScrollY());
    UpdateButtons();
    // Until this first call resizeEvent only makes buffers, because the geometry has no map sizes
    // to lay out yet. Layout ends with a Refresh of its own when there are images, so the other
    // branch has to ask for one.
    if (!m_laidOut) {
        m_laidOut = true;
        Layout();
    } else {
        Refresh(0);
    }
}

void CCTL_DefectsView::UpdateDefects(DefectRecord* head, int count)
{
    // The list is borrowed, not copied: the records must stay alive while they are shown, and this
    // method has to be called again when the list changes. It does not redraw; that is left to the
    // caller.
    m_head = head;
    // The squares are indexed by number - 1: one per record actually in the list.
    int n = 0;
    // Stops at the shorter of the two: a count of 5 with 3 records gives 3, and a negative count
    // gives 0.
    for (const DefectRecord* r = head; r && n < std::max(0, count); r = r->next)
        ++n;
    m_count = n;
    m_topSquares.assign(static_cast<std::size_t>(n), QRect());
    m_sideSquares.assign(static_cast<std::size_t>(n), QRect());
}

bool CCTL_DefectsView::HasNumber(int number) const
{
    // The range check alone is not enough, since the numbers in the list need not run without
    // gaps. The walk confirms that a record really carries this number.
    if (number < 1 || number > m_count)
        return false;
    int n = 0;
    for (const DefectRecord* r = m_head; r && n < m_count; r = r->next, ++n)
        if (r->number == number)
            return true;
    return false;
}

void CCTL_DefectsView::SelectDefect(int number, int scroll)
{
    // The number is stored unchecked. Zero or less selects nothing, because the drawing code asks
    // for m_selected > 0; a nonzero scroll also brings the defect into view.
    m_selected = number;
    Refresh(scroll);
}

void CCTL_DefectsView::SetSelectedPenColor(int index)
{
    // Pens and labels belong to the overlay, so redrawing that is enough and the map in
    // m_composite stays as it is. An index without a colour falls back to green here and to
    // magenta for unselected defects.
    m_selectedPen = PenColour(index, QColor(0, 255, 0));
    DrawOverlay();
}

void CCTL_DefectsView::SetUnselectedPenColor(int index)
{
    m_unselectedPen = PenColour(index, QColor(255, 0, 255));
    DrawOverlay();
}

void CCTL_DefectsView::ShowLabels(int flag)
{
    m_labels = flag;
    DrawOverlay();
}

void CCTL_DefectsView::SetAmplitudeView(int amplitude)
{
    m_amplitudeView = amplitude;
    // The choice of amplitude or distance changes the map image itself, so the overlay alone would
    // not do.
    Refresh(0);
}

std::int16_t CCTL_DefectsView::GetViewCount() const
{
    const int w = std::max(1, m_g.ViewWidth());
    // Rounds up: a map 1000 pixels wide in a view of 400 gives (1000 + 399) / 400 = 3 views. The
    // minimum width of 1 keeps the division valid before the first layout.
    return static_cast<std::int16_t>((m_g.totalWidth + w - 1) / w);
}

// --------------------------------------------------------------- scrolling

void CCTL_DefectsView::UpdateButtons()
{
    const bool back = m_g.CanScrollBack(), forward = m_g.CanScrollForward();
    // Flipped, the right arrows show smaller X.
    const bool left = m_g.flipped ? forward : back;
    const bool right = m_g.flipped ? back : forward;
    m_buttons[0]->setEnabled(left);
    m_buttons[1]->setEnabled(left);
    m_buttons[2]->setEnabled(right);
    m_buttons[3]->setEnabled(right);
    m_buttons[4]->setEnabled(m_g.CanScrollUp());
    m_buttons[5]->setEnabled(m_g.CanScrollDown());
}

void CCTL_DefectsView::WriteViewStart()
{
    // Keeps the position in the volume, where SetDefects reads it again to open at the same place.
    if (volume)
        volume->viewStartX = m_g.ViewStartX();
}

void CCTL_DefectsView::SetScrollX(int pixels)
{
    // Limits the position, then updates buttons and volume, but does not redraw. Callers that
    // change the screen follow it with Refresh.
    m_g.scrollX = m_g.LimitScrollX(pixels);
    UpdateButtons();
    WriteViewStart();
}

LRESULT CCTL_DefectsView::OnHScroll(WPARAM code)
{
    if (code > 3)
        return 0;
    // Even codes go back and odd ones forward; 0 and 1 step 30 pixels, 2 and 3 step 100. Toggling
    // the lowest bit reverses the direction and keeps the step: on a flipped map code 2, a large
    // step back, becomes 3, a large step forward.
    if (m_g.flipped)
        code ^= 1;
    const int step = code < 2 ? 30 : 100;
    if (code == 0 || code == 2) {
        m_g.scrollX = std::max(0, m_g.scrollX - step);
    } else {
        // With a negative maximum the std::min below would push the position under 0, so the
        // request is dropped.
        if (m_g.MaxScrollX() < 0)
            return 0;
        m_g.scrollX = std::min(m_g.scrollX + step, m_g.MaxScrollX());
    }
    UpdateButtons();
    WriteViewStart();
    Refresh(0);
    return 0;
}

LRESULT CCTL_DefectsView::OnVScroll(WPARAM code)
{
    if (code > 3)
        return 0;
    const int step = code < 2 ? 30 : 100;
    // Here the even codes, up, raise the position, the reverse of OnHScroll. The vertical position
    // counts from the bottom of the map: DrawFrame labels the bottom edge with scrollY and the top
    // edge with scrollY plus the view height.
    if (code == 0 || code == 2) {
        if (m_g.MaxScrollY() < 0)
            return 0;
        m_g.scrollY = std::min(m_g.scrollY + step, m_g.MaxScrollY());
    } else {
        m_g.scrollY = std::max(0, m_g.scrollY - step);
    }
    UpdateButtons();
    Refresh(0);
    return 0;
}

// ------------------------------------------------------------------ layout

void CCTL_DefectsView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_clientWidth = width();
    m_clientHeight = height();
    // A size of at least 1 by 1 keeps the buffers from being null, which Refresh and DrawOverlay
    // take as a sign not to draw. The new buffers are blank, so the layout below also has to fill
    // them again.
    for (QImage* img : {&m_screen, &m_composite, &m_background}) {
        *img = QImage(std::max(1, m_clientWidth), std::max(1, m_clientHeight), QImage::Format_RGB32);
        img->fill(Qt::white);
    }
    if (m_laidOut)
        Layout();
}

void CCTL_DefectsView::Layout()
{
    if (!images)
        return;
    // The views get their new size first, because the scroll limits applied next depend on it. A
    // position that was valid in a small window may be too large in a bigger one.
    m_g.LayOut(m_clientWidth, m_clientHeight);
    m_g.scrollX = m_g.LimitScrollX(m_g.scrollX);
    m_g.scrollY = m_g.LimitScrollY(m_g.scrollY);
    const auto& t = m_g.topView;
    const auto& s = m_g.sideView;
    // Buttons 0 and 2 stand above the top view, 1 and 3 below the side view, and 4 and 5 to the
    // right of the top view.
    m_buttons[0]->move(t.left - 1, t.top - 16);
    m_buttons[2]->move(t.right - 14, t.top - 16);
    m_buttons[1]->move(s.left - 1, s.bottom + 1);
    m_buttons[3]->move(s.right - 14, s.bottom + 1);
    m_buttons[4]->move(t.right + 1, t.top - 1);
    m_buttons[5]->move(t.right + 1, t.bottom - 16);
    UpdateButtons();
    Refresh(0);
}

// ----------------------------------------------------------------- drawing

void CCTL_DefectsView::Refresh(int scrollToSelected)
{
    if (m_background.isNull())
        return;
    // Scrolling comes before any drawing, so that frame labels, ruler, images and boxes all use
    // the same position. An empty result from either call leaves that axis where it is.
    if (scrollToSelected && m_selected > 0) {
        int n = 0;
        for (const DefectRecord* r = m_head; r && n < m_count; r = r->next, ++n) {
            if (r->number != m_selected)
                continue;
            if (const auto x = m_g.ScrollXToShow(*r))
                SetScrollX(*x);
            if (const auto y = m_g.ScrollYToShow(*r)) {
                m_g.scrollY = *y;
                UpdateButtons();
            }
            break;
        }
    }
    // The order matters: the frame fills the whole image with the page colour and the views with
    // white, so ruler and map images have to come after it. A mirrored map also covers a column of
    // the frame's right border.
    DrawFrame(m_background);
    copyInto(m_composite, m_background);
    DrawRuler(m_composite);
    if (images) {
        QPainter p(&m_composite);
        const auto& t = m_g.topView;
        const auto& s = m_g.sideView;
        const bool amplitude = m_amplitudeView != 0;
        const auto& top = amplitude ? images->amplitude : images->distance;
        const int stride = images->stride;
        // An image with fewer bytes than stride times height is skipped, so the blit does not read
        // past its end. The same test guards the depth strip, which moves with the horizontal
        // scroll but has no vertical one.
        if (stride > 0 && top.size() >= std::size_t(stride) * std::size_t(images->height))
            views::BlitBottomUp(p, top.data(), stride, images->height, amplitude ? amplitudeTable : distanceTable,
                                m_g.scrollX, std::max(0, m_g.scrollY), PictureRect(t, t.Width(), m_g.flipped),
                                m_g.flipped);
        if (stride > 0 && images->depthStrip.size() >= std::size_t(stride) * std::size_t(images->stripHeight))
            views::BlitBottomUp(p, images->depthStrip.data(), stride, images->stripHeight, stripTable, m_g.scrollX,
                                0, PictureRect(s, s.Width(), m_g.flipped), m_g.flipped);
    }
    DrawOverlay();
}

void CCTL_DefectsView::DrawFrame(QImage& target)
{
    QPainter p(&target);
    p.fillRect(target.rect(), PageColour);
    for (const auto* v : {&m_g.topView, &m_g.sideView}) {
        // The blue rectangle is one pixel larger on every side than the white one drawn over it,
        // which leaves a one pixel frame around the view.
        views::GdiFillRect(p, v->left - 1, v->top - 1, v->right + 1, v->bottom + 1, FrameBlue);
        views::GdiFillRect(p, v->left, v->top, v->right, v->bottom, Qt::white);
    }
    const QString unit = LangText(m_g.inch ? TextInches : TextMillimetres);
    p.setFont(views::UiFont(7, false));
    p.setPen(Qt::black);
    using views::TurnedAlign;
    // Y from the volume's own origin; the view's scroll position moves no cell.
    views::DrawTurnedText(p, 0, m_g.topView.bottom,
                          defects::ValueLabel(m_g.scrollY * m_g.YPerPixel(), m_g.inch, unit), TurnedAlign::Left);
    // With a view 250 pixels high, a scroll position of 100 and 0.5 units per pixel, the bottom
    // label stands for 50 and this top one for (250 + 100) * 0.5 = 175.
    views::DrawTurnedText(p, 0, m_g.topView.top,
                          defects::ValueLabel((m_g.ViewHeight() + m_g.scrollY) * m_g.YPerPixel(), m_g.inch, unit),
                          TurnedAlign::Right);
    // Depth grows downwards: the side view's top edge carries the origin and its bottom edge the
    // origin plus the full extent.
    views::DrawTurnedText(p, 0, m_g.sideView.bottom,
                          defects::ValueLabel(double(m_g.originDepth) + m_g.extentDepth, m_g.inch, unit),
                          TurnedAlign::Left);
    views::DrawTurnedText(p, 0, m_g.sideView.top, defects::ValueLabel(m_g.originDepth, m_g.inch, unit),
                          TurnedAlign::Right);
    p.setFont(views::UiFont(8, true));
    const QFontMetrics fm(p.font());
    const int l = m_g.topView.left, r = m_g.topView.right;
    p.drawText(QRect(l, m_g.topView.top - 2 - fm.height(), r - l, fm.height()), Qt::AlignHCenter | Qt::AlignBottom,
               LangText(TextTopTitle));
    p.drawText(QRect(l, m_g.sideView.bottom + 2, r - l, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               LangText(TextSideTitle));
}

void CCTL_DefectsView::DrawRuler(QImage& target)
{
    QPainter p(&target);
    p.setFont(views::UiFont(8, false));
    p.setPen(QPen(FrameBlue, 1));
    // The step between ticks is held to the length of the map, so a very short map does not get a
    // step longer than itself.
    const double unit = std::min(double(m_tickStep), double(m_g.extentX));
    const int tb = m_g.topView.bottom, st = m_g.sideView.top;
    const QFontMetrics fm(p.font());
    for (const auto& tick : m_g.Ruler(m_g.VisibleXLength(), unit, m_g.scrollX)) {
        // The ticks hang below the top view and stand above the side view, in the gap between the
        // two. Major ones are longer and carry a number, which is written once, under the top
        // view.
        if (tick.major) {
            const QString text = QString::number(tick.label);
            const int w = fm.horizontalAdvance(text) + 4;
            p.drawText(QRect(tick.x + 2 - w / 2, tb + 7, w, fm.height()), Qt::AlignHCenter | Qt::AlignTop, text);
            views::GdiLine(p, tick.x, tb + 4, tick.x, tb);
            views::GdiLine(p, tick.x, st - 5, tick.x, st);
        } else {
            views::GdiLine(p, tick.x, tb + 2, tick.x, tb);
            views::GdiLine(p, tick.x, st - 3, tick.x, st);
        }
    }
}

void CCTL_DefectsView::DrawOverlay(QImage* target)
{
    // Without a target the finished map is copied over m_screen first, which wipes the old
    // overlay; a dragged box can so be redrawn without drawing the map again. With a target the
    // overlay goes on top of what is there, and no repaint is requested.
    if (!target) {
        if (m_composite.isNull())
            return;
        copyInto(m_screen, m_composite);
    }
    QImage& img = target ? *target : m_screen;
    {
        QPainter p(&img);
        // Once the first corner of a manual entry is set, its lines replace the defects. Before
        // that the defects stay visible.
        if (m_entryState != 0 && m_top1.x() >= 0) {
            DrawEntryLines(p);
        } else {
            const DefectRecord* selected = nullptr;
            int n = 0;
            for (const DefectRecord* r = m_head; r && n < m_count; r = r->next, ++n) {
                // The selected defect is held back and drawn after the others, so that no other
                // box covers it. The preview comes later still and lies on top of everything.
                if (r->number == m_selected && m_selected > 0 && !selected) {
                    selected = r;
                    continue;
                }
                DrawDefect(*r, p);
            }
            if (selected)
                DrawDefect(*selected, p);
            if (m_preview)
                DrawDefect(*m_preview, p);
        }
    }
    if (!target)
        update();
}

void CCTL_DefectsView::DrawDefect(const DefectRecord& record, QPainter& p)
{
    // The number -1 marks the temporary box of PreviewBox. It gets a dotted red outline, no label
    // and no entry in the square arrays.
    const bool preview = record.number == -1;
    const bool selected = !preview && record.number == m_selected && m_selected > 0;
    const defects::DefectShape shape = m_g.Shape(record);
    const int index = record.number - 1;
    // Squares are kept only for numbers that can index them.
    if (!preview && index >= 0 && index < int(m_topSquares.size())) {
        // The squares are stored for mousePressEvent, which looks up clicks in them. They hold
        // positions of the latest drawing, so they change with every scroll.
        m_topSquares[std::size_t(index)] = shape.topSquare;
        m_sideSquares[std::size_t(index)] = shape.sideSquare;
    }
    // The painter's state is set, not saved and restored: this runs for
    // every defect on every redraw.
    if (!shape.topLines.empty() || !shape.sideLines.empty()) {
        if (preview) {
            // An opaque background fills the gaps between the red dots with black, so the outline
            // shows on any map colour.
            p.setBackgroundMode(Qt::OpaqueMode);
            p.setBackground(Qt::black);
            p.setPen(QPen(QColor(255, 0, 0), 1, Qt::DotLine));
        } else if (selected) {
            p.setPen(QPen(m_selectedPen, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        } else {
            p.setPen(QPen(m_unselectedPen, 1));
        }
        for (const auto& l : shape.topLines)
            drawLine(p, l);
        for (const auto& l : shape.sideLines)
            drawLine(p, l);
        // Put back by hand because the painter goes on to other drawing with the same state.
        if (preview)
            p.setBackgroundMode(Qt::TransparentMode);
    }
    if (preview || !m_labels || !(shape.topSquareShown || shape.sideSquareShown))
        return;
    // A label (the square and the number centred in 40 pixels from 12 left
    // of it, 1 below its top) is drawn once into a picture of its own: a map
    // of many defects redraws its labels on every scroll step.
    const QFont font = g_fonts.fontRegular ? *g_fonts.fontRegular : views::UiFont(8, false);
    // Each number has two pictures: defect 7 uses key 14 when unselected and 15 when selected. A
    // picture made with another font is replaced by a new one under the same key.
    const int key = record.number * 2 + (selected ? 1 : 0);
    auto cached = m_labelPictures.find(key);
    if (cached == m_labelPictures.end() || cached->font != font) {
        LabelPicture label{QImage(40, 30, QImage::Format_ARGB32_Premultiplied), font};
        label.picture.fill(Qt::transparent);
        QPainter q(&label.picture);
        // The square covers columns 12 to 27 of the 40, so its middle is also the middle of the
        // number. The extra room on both sides lets a long number stick out instead of being cut
        // at the square. The drawing below shifts the picture 12 to the left to put the square in
        // its place.
        q.fillRect(QRect(12, 0, 16, 16), selected ? QColor(0, 94, 0) : QColor(94, 0, 0));
        q.setPen(QPen(selected ? QColor(0, 255, 0) : QColor(255, 0, 0), 1));
        q.setBrush(Qt::NoBrush);
        q.drawRect(12, 0, 15, 15);
        q.setPen(Qt::white);
        q.setFont(font);
        q.drawText(QRect(0, 1, 40, 29), Qt::AlignHCenter | Qt::AlignTop, QString::number(record.number));
        q.end();
        cached = m_labelPictures.insert(key, label);
    }
    if (shape.topSquareShown)
        p.drawImage(shape.topSquare.left() - 12, shape.topSquare.top(), cached->picture);
    if (shape.sideSquareShown)
        p.drawImage(shape.sideSquare.left() - 12, shape.sideSquare.top(), cached->picture);
}

void CCTL_DefectsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The widget is marked as painting all its pixels, so it has to be filled even when there is
    // no picture.
    if (m_screen.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, m_screen);
}

void CCTL_DefectsView::PreviewBox(std::int16_t xStart, std::int16_t xEnd, std::int16_t yStart, std::int16_t yEnd,
                                  std::int16_t depthStart, std::int16_t depthEnd, int followStart, int followEnd)
{
    // Keeps the edge being changed at least 20 pixels inside the view; if both flags are set, the
    // start is followed. For example, with a map 1000 pixels wide, 500 rows and xStart 450, d is
    // 900. In a view of 400 at position 0, 920 lies beyond 400, so the position becomes 920 - 400
    // = 520.
    if (followStart || followEnd) {
        const int rows = std::max(1, m_g.rows);
        const int d = RoundHalfAway<int>(double(m_g.totalWidth) * (followStart ? xStart : xEnd) / rows);
        if (d + EdgeZone > m_g.scrollX + m_g.ViewWidth())
            SetScrollX(d + EdgeZone - m_g.ViewWidth());
        else if (d - EdgeZone < m_g.scrollX)
            SetScrollX(d - EdgeZone);
    }
    DefectRecord box;
    box.number = -1;
    box.lengthStart = xStart;
    box.lengthEnd = xEnd;
    box.widthStart = yStart;
    box.widthEnd = yEnd;
    box.depthStart = depthStart;
    box.depthEnd = depthEnd;
    // The box lives on the stack, so the pointer may be set only while Refresh draws. The outline
    // stays visible in m_screen until the next overlay is drawn.
    m_preview = &box;
    Refresh(0);
    m_preview = nullptr;
}

// ------------------------------------------------------------ manual entry

void CCTL_DefectsView::BeginManualDefect()
{
    const auto& t = m_g.topView;
    // The entry states are 0 for none, 1 for the box in the top view and 2 for the depth range in
    // the side view. A corner of (-1, -1) means not set yet, which the drawing code tests by x >=
    // 0.
    m_entryState = 1;
    m_buttonDown = false;
    m_top1 = m_top2 = m_side1 = m_side2 = QPoint(-1, -1);
    // A QRect made from two points contains both of them, so the pointer can reach the right and
    // bottom edges themselves.
    Confine(QRect(QPoint(t.left, t.top), QPoint(t.right, t.bottom)));
    platform::SetTimer(GetSafeHwnd(), EntryTimerId, EntryTimerMs);
}

void CCTL_DefectsView::Confine(const QRect& area)
{
    m_confine = area;
    // The centre stands in for the pointer until the first mouse event. It lies away from the
    // scroll zones of a view of normal size, so the timer does not start scrolling at once.
    m_cursor = area.center();
    if (isVisible() && QWidget::mouseGrabber() != this)
        grabMouse();
    // Only X11 lets a program move the pointer; the clamping in the handlers
    // holds the entry to its view everywhere.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && isVisible())
        QCursor::setPos(mapToGlobal(m_cursor));
}

void CCTL_DefectsView::ReleasePointer()
{
    // A null area turns ClampToEntry into a plain pass-through. The mouse is released only if this
    // widget holds it, so another widget's grab is left alone.
    m_confine = QRect();
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

QPoint CCTL_DefectsView::ClampToEntry(QPoint p) const
{
    if (m_confine.isNull())
        return p;
    return {std::clamp(p.x(), m_confine.left(), m_confine.right()),
            std::clamp(p.y(), m_confine.top(), m_confine.bottom())};
}

QPoint CCTL_DefectsView::CursorPoint() const
{
    return m_cursor;
}

void CCTL_DefectsView::EndEntry()
{
    // Ends the entry for cancel, completion and destruction alike. The corners are left as they
    // are because FinishEntry still reads them, and the redraw is up to the caller.
    m_entryState = 0;
    m_buttonDown = false;
    platform::KillTimer(GetSafeHwnd(), EntryTimerId);
    ReleasePointer();
}

void CCTL_DefectsView::Notify(WPARAM code, LPARAM value)
{
    const HWND parent = ui::ParentHwnd(this);
    platform::SendMessage(parent, WM_CSCAN_NOTIFY, code, value);
}

void CCTL_DefectsView::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        // The right button cancels a running entry. Outside one it sends the parent code 1 with
        // -1, where a click on a defect's label sends code 1 with its number.
        if (m_entryState != 0) {
            EndEntry();
            DrawOverlay();
        } else {
            Notify(1, -1);
        }
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (m_entryState != 0) {
        const QPoint c = ClampToEntry(pos);
        m_cursor = c;
        m_buttonDown = true;
        // Corners are kept in image coordinates, not window ones, so they stay on the same spot of
        // the map while the timer scrolls it under the pointer.
        if (m_entryState == 1)
            m_top1 = m_g.TopImagePoint(c);
        else
            m_side1 = m_g.SideImagePoint(c);
        return;
    }
    // Without labels there are no squares on the screen to click on.
    if (!m_labels || m_count == 0)
        return;
    // Anything more than 2 pixels below the top view is looked up among the side view's squares,
    // the rest among the top view's.
    const bool side = pos.y() > m_g.topView.bottom + 2;
    const int number = defects::HitTest(side ? m_sideSquares : m_topSquares, m_selected, pos);
    if (number > 0 && HasNumber(number))
        Notify(1, number);
}

void CCTL_DefectsView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A release counts only after a press made during this entry. BeginManualDefect clears the
    // flag, so letting go of a button that was already down when the entry began sets no corner.
    const bool down = m_buttonDown;
    m_buttonDown = false;
    if (!down || m_entryState == 0)
        return;
    const QPoint c = ClampToEntry(e->position().toPoint());
    m_cursor = c;
    if (m_entryState == 1) {
        // The second corner closes the box in the top view. The entry then moves to the side view,
        // where the next press and release give the two depths and finish it.
        m_top2 = m_g.TopImagePoint(c);
        m_entryState = 2;
        const auto& s = m_g.sideView;
        Confine(QRect(QPoint(s.left, s.top), QPoint(s.right, s.bottom)));
        DrawOverlay();
    } else {
        m_side2 = m_g.SideImagePoint(c);
        FinishEntry();
    }
}

void CCTL_DefectsView::mouseMoveEvent(QMouseEvent* e)
{
    if (m_entryState == 0)
        return;
    // The position is kept up to date even before a corner is set, because the timer scrolls by
    // it. A redraw is needed only when there are lines that follow the pointer.
    m_cursor = ClampToEntry(e->position().toPoint());
    if ((m_entryState == 1 && m_top1.x() >= 0) || m_entryState == 2)
        DrawOverlay();
}

void CCTL_DefectsView::OnTimer(UINT_PTR id)
{
    if (id != EntryTimerId || m_entryState == 0)
        return;
    const auto& t = m_g.topView;
    const QPoint c = m_cursor;
    int dx = 0;
    // A pointer within 20 pixels of a side scrolls the map 20 pixels per timer tick: with the left
    // edge at 30, x = 45 scrolls back. On a flipped map the smaller positions lie on the right, so
    // the direction is reversed.
    if (c.x() < t.left + EdgeZone)
        dx = -EdgeZone;
    else if (c.x() > t.right - EdgeZone)
        dx = EdgeZone;
    if (m_g.flipped)
        dx = -dx;
    if (dx != 0)
        SetScrollX(m_g.scrollX + dx);
    // The side view has no vertical scroll, so this applies to the first step alone. Near the top
    // edge the position rises, since it counts from the bottom of the map.
    if (m_entryState == 1) {
        if (c.y() < t.top + EdgeZone)
            m_g.scrollY = m_g.LimitScrollY(m_g.scrollY + EdgeZone);
        else if (c.y() > t.bottom - EdgeZone)
            m_g.scrollY = m_g.LimitScrollY(m_g.scrollY - EdgeZone);
        UpdateButtons();
    }
    Refresh(0);
}

void CCTL_DefectsView::FinishEntry()
{
    // The timer, the grab and the entry state are cleared before the parent hears of the new
    // record. Any redraw during its handling thus shows the defect list and not the entry lines.
    EndEntry();
    const defects::BoxIndices b = defects::BoxFromCorners(m_g, m_top1, m_top2, m_side1, m_side2);
    auto* record = new DefectRecord();
    record->lengthStart = static_cast<std::int16_t>(b.lengthStart);
    record->lengthEnd = static_cast<std::int16_t>(b.lengthEnd);
    record->widthStart = static_cast<std::int16_t>(b.widthStart);
    record->widthEnd = static_cast<std::int16_t>(b.widthEnd);
    record->depthStart = static_cast<std::int16_t>(b.depthStart);
    record->depthEnd = static_cast<std::int16_t>(b.depthEnd);
    record->edited = 1;
    record->isNew = 0;
    record->status = 0;
    const HWND parent = ui::ParentHwnd(this);
    // The parent takes the record; without one nobody would.
    if (!platform::IsWindow(parent)) {
        delete record;
        DrawOverlay();
        return;
    }
    // The record passes to the parent with this message and is not touched here afterwards.
    platform::SendMessage(parent, WM_CSCAN_NOTIFY, 2, reinterpret_cast<LPARAM>(record));
    DrawOverlay();
}

void CCTL_DefectsView::DrawEntryLines(QPainter& p)
{
    const auto& t = m_g.topView;
    const auto& s = m_g.sideView;
    p.setPen(QPen(QColor(255, 0, 0), 1, Qt::DotLine));
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
    // While the first box is being dragged the pointer serves as its second corner; after the
    // release the stored corner takes over.
    const QPoint second = m_top2.x() >= 0 ? m_top2 : m_g.TopImagePoint(m_cursor);
    const int x1 = m_g.ClientXOfImage(m_top1.x()), x2 = m_g.ClientXOfImage(second.x());
    const int y1 = std::clamp(m_g.ClientRowOfImage(m_top1.y()), t.top, t.bottom);
    const int y2 = m_g.ClientRowOfImage(second.y());
    // The clamped values bound the horizontal lines, the unclamped ones decide whether a vertical
    // line is visible. In a view from 30 to 430, a corner scrolled out to x = 10 loses its
    // vertical line, and the horizontal ones start at 30.
    const int cx1 = std::clamp(x1, t.left, t.right), cx2 = std::clamp(x2, t.left, t.right);
    if (x1 >= t.left && x1 <= t.right)
        views::GdiLine(p, x1, y1, x1, y2);
    if (x2 >= t.left && x2 <= t.right)
        views::GdiLine(p, x2, y1, x2, y2);
    if (y1 > t.top && y1 < t.bottom)
        views::GdiLine(p, cx1, y1, cx2, y1);
    views::GdiLine(p, cx1, y2, cx2, y2);
    if (m_entryState == 2 && m_side1.x() >= 0) {
        // The first depth is an image row counted from the view's top, the second the pointer's
        // own row, which the entry already confines to the side view.
        const int r1 = s.top + m_side1.y();
        const int r2 = m_cursor.y();
        if (x1 >= s.left && x1 <= s.right)
            views::GdiLine(p, x1, r1, x1, r2);
        if (x2 >= s.left && x2 <= s.right)
            views::GdiLine(p, x2, r1, x2, r2);
        views::GdiLine(p, cx1, r1, cx2, r1);
        views::GdiLine(p, cx1, r2, cx2, r2);
    }
}

// ---------------------------------------------------------- report pictures

QImage CCTL_DefectsView::RenderDefectPicture(const DefectRecord& record)
{
    // The drawing methods read geometry and selection from the members, so these are changed for
    // the picture and restored at the end. A return added in between would have to restore them
    // too.
    const defects::MapGeometry saved = m_g;
    const int savedSelected = m_selected;
    const int w = std::max(1, m_clientWidth), h = std::max(1, m_clientHeight);
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(PageColour);
    // Never mirrored; the views brought to the defect, a margin before it.
    m_g.flipped = false;
    const double margin = m_g.inch ? 1.0 : 25.0;
    const double start = std::max(0.0, m_g.XStart(record) - margin);
    // The position is set directly and not through SetScrollX, which would also change the buttons
    // and the start kept in the volume. With a defect at 100, a margin of 25 and 0.5 units per
    // pixel, the picture starts at 75 / 0.5 = 150 pixels.
    m_g.scrollX = m_g.LimitScrollX(RoundHalfAway<int>(m_g.XPerPixel() > 0 ? start / m_g.XPerPixel() : 0.0));
    if (const auto y = m_g.ScrollYToShow(record))
        m_g.scrollY = *y;
    // Marks the record as selected so that it is drawn with the selected pen and label, whatever
    // is selected on the screen.
    m_selected = record.number > 0 ? record.number : -1;
    DrawFrame(picture);
    DrawRuler(picture);
    if (images) {
        QPainter p(&picture);
        const auto& t = m_g.topView;
        const auto& s = m_g.sideView;
        const bool amplitude = m_amplitudeView != 0;
        const auto& top = amplitude ? images->amplitude : images->distance;
        const int stride = images->stride;
        if (stride > 0 && top.size() >= std::size_t(stride) * std::size_t(images->height))
            views::BlitBottomUp(p, top.data(), stride, images->height, amplitude ? amplitudeTable : distanceTable,
                                m_g.scrollX, std::max(0, m_g.scrollY), QRect(t.left, t.top, t.Width(), t.Height()),
                                false);
        if (stride > 0 && images->depthStrip.size() >= std::size_t(stride) * std::size_t(images->stripHeight))
            views::BlitBottomUp(p, images->depthStrip.data(), stride, images->stripHeight, stripTable, m_g.scrollX,
                                0, QRect(s.left, s.top, s.Width(), s.Height()), false);
    }
    {
        // The label arrays belong to the screen: the picture keeps its own.
        const auto topSquares = m_topSquares, sideSquares = m_sideSquares;
        QPainter p(&picture);
        DrawDefect(record, p);
        // DrawDefect has stored positions within the picture. Left in place, they would make
        // clicks on the screen miss their labels.
        m_topSquares = topSquares;
        m_sideSquares = sideSquares;
    }
    m_g = saved;
    m_selected = savedSelected;
    return picture;
}

void CCTL_DefectsView::PrepareStrips()
{
    // The strip width is worked out here for RenderStrip, so this has to run before the first
    // strip. The plan depends on the tick step and geometry that SetDefects sets up.
    const auto plan = m_g.PlanStrips(m_tickStep);
    m_stripCount = plan.count;
    m_stripWidth = plan.width;
}

QImage CCTL_DefectsView::RenderStrip(int* offset)
{
    if (!offset)
        return {};
    const defects::MapGeometry saved = m_g;
    const int savedSelected = m_selected;
    // The offset is the first image column of this strip and is moved on by one strip width at the
    // end, so a caller can pass the same variable again for the next strip.
    const int at = std::max(0, *offset);
    const int imageHeight = images ? images->height : 0;
    const int stripHeight = images ? images->stripHeight : 0;

    // The top view holds the whole image height, the side view below it.
    defects::MapEdges& t = m_g.topView;
    defects::MapEdges& s = m_g.sideView;
    const int formerTopBottom = t.bottom;
    const int formerSideBottom = s.bottom;
    // The side view moves down by as much as the top view grows: an image 500 high in a view of
    // 300 shifts it by 200.
    const int shift = imageHeight - t.Height();
    t.bottom = t.top + std::max(1, imageHeight);
    s.top += shift;
    s.bottom += shift;
    // With the top view from 30 to 330, the side view ending at 450 and an image 500 high, this
    // gives 450 + 500 - 330 + 50 = 670. The side view then ends at 650, which leaves 20 pixels for
    // its title.
    const int height = std::max(1, formerSideBottom + imageHeight - formerTopBottom + 50);
    m_g.scrollY = 0;
    m_g.scrollX = at;
    // No defect is highlighted in a strip; all of them get the unselected pen.
    m_selected = -1;

    // Every strip holds the strip width of image columns (the last one to
    // the image's end), so that strip after strip leaves no column out;
    // the picture is as wide as its views and their margins.
    const int stripWidth = std::max(1, m_stripWidth);
    // An image 1000 wide in strips of 400 gives widths of 400, 400 and 200 at offsets 0, 400 and
    // 800. The lower bound of 1 keeps the picture valid when the offset is already past the end.
    const int w = std::clamp(imageWidth - at, 1, stripWidth);
    // The views end where the strip's images end; a flipped strip is
    // mirrored within its own width.
    t.right = s.right = t.left + w;

    QImage picture(t.right + RightMargin, height, QImage::Format_RGB32);
    picture.fill(PageColour);
    DrawFrame(picture);
    DrawRuler(picture);
    if (images) {
        QPainter p(&picture);
        const bool amplitude = m_amplitudeView != 0;
        const auto& top = amplitude ? images->amplitude : images->distance;
        const int stride = images->stride;
        if (stride > 0 && top.size() >= std::size_t(stride) * std::size_t(imageHeight))
            views::BlitBottomUp(p, top.data(), stride, imageHeight, amplitude ? amplitudeTable : distanceTable, at, 0,
                                PictureRect(t, w, m_g.flipped), m_g.flipped);
        if (stride > 0 && images->depthStrip.size() >= std::size_t(stride) * std::size_t(stripHeight))
            views::BlitBottomUp(p, images->depthStrip.data(), stride, stripHeight, stripTable, at, 0,
                                PictureRect(s, w, m_g.flipped), m_g.flipped);
    }
    {
        const auto topSquares = m_topSquares, sideSquares = m_sideSquares;
        QPainter p(&picture);
        int n = 0;
        for (const DefectRecord* r = m_head; r && n < m_count; r = r->next, ++n)
            DrawDefect(*r, p);
        // As in the single picture, the squares used for clicks go back to their screen positions.
        m_topSquares = topSquares;
        m_sideSquares = sideSquares;
    }

    m_g = saved;
    m_selected = savedSelected;
    *offset = at + stripWidth;
    // Runs after the saved geometry and selection are back, so the screen is built from them and
    // not from the strip's values.
    Refresh(0);
    return picture;
}
