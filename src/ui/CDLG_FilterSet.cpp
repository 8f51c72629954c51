/*
 * Runs a dialog in which three markers over a colour bar set an amplitude threshold and a distance
 * window. The constructor turns the given values into marker positions in bar pixels, and these
 * are the working state from then on: drags change them, the labels and the bar are derived from
 * them, and applying converts them back. The client's mouse events arrive through eventFilter(),
 * and a drag runs from startDrag() to endDrag(): a left release keeps the new positions, a right
 * release restores the saved ones. While a drag runs, applying, cancelling and keypad keys have no
 * effect.
 */
#include "ui/CDLG_FilterSet.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "palette/CColorRepresentation.h"
#include "palette/FilterMarkerModel.h"
#include "palette/PaletteEditorModel.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CSmallButton.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"
#include "ui/PanelDrawing.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace flt = palette::filter;

namespace {

// Right and bottom are exclusive here: R(5, 355, 75, 395) is 70 wide and 40 high.
constexpr QRect R(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

constexpr int TextCancel = 6;
constexpr int TextApply = 117;
constexpr int TextAmp = 432;
constexpr int TextMinDist = 433;
constexpr int TextMaxDist = 434;
constexpr int TextCaption = 431;
constexpr int TextDb = 21;
constexpr int TextInch = 22;
constexpr int TextMm = 17;

// A drag starts at a marker's triangle: within 4 pixels of its line and
// inside the triangle's rows (bar-bitmap y).
constexpr int HitHalfWidth = 5;

// The pointer may be moved by the program only where the window system
// lets it (X11); elsewhere the grab and the band do the confining.
void warpPointer(QWidget* w, QPoint client)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCursor::setPos(w->mapToGlobal(client));
}

// A vertical 1-pixel line of that length from (x, top) down.
void vline(QPainter& p, int x, int top, int length, QColor c)
{
    p.fillRect(QRect(x, top, 1, length), c);
}

void triangle(QPainter& p, QPoint a, QPoint b, QPoint c, QColor colour)
{
    p.setPen(colour);
    p.setBrush(colour);
    const QPoint pts[] = {a, b, c};
    p.drawPolygon(pts, 3);
    p.setBrush(Qt::NoBrush);
}

} // namespace

CDLG_FilterSet::CDLG_FilterSet(std::int16_t* outThreshold, float* outMinDistance, float* outMaxDistance,
                               int dacScale, const QRgb* palette, float rangeMin, float rangeMax,
                               std::int16_t threshold, float minDistance, float maxDistance, QWidget* parent)
    : CDialogNC(parent)
    , m_outThreshold(outThreshold)
    , m_outMinDistance(outMinDistance)
    , m_outMaxDistance(outMaxDistance)
    , m_dacScale(dacScale)
    , m_rangeMin(rangeMin)
    , m_rangeMax(rangeMax)
    , m_threshold(threshold)
    , m_minDistance(minDistance)
    , m_maxDistance(maxDistance)
    , m_givenMinDistance(minDistance)
    , m_givenMaxDistance(maxDistance)
    , m_hasDistance(flt::HasDistanceScale(rangeMin, rangeMax))
{
    // The palette's top byte carries no alpha, so it is forced to opaque. A null palette gives an
    // all black bar.
    for (int i = 0; i < 253; ++i)
        m_colors[size_t(i)] = palette ? (palette[i] | 0xFF000000u) : 0xFF000000u;
    // The bar has 255 cells but the palette only 253 colours, so the last two cells repeat index
    // 252.
    m_colors[253] = m_colors[252];
    m_colors[254] = m_colors[252];
    m_xAmp = flt::AmpX(threshold);
    m_xMin = flt::DistanceX(minDistance, rangeMin, rangeMax);
    m_xMaxMarker = flt::DistanceX(maxDistance, rangeMin, rangeMax);
    // The saved positions start equal to the current ones, so a right click during the very first
    // drag returns to the values the dialog opened with.
    m_savedAmp = m_xAmp;
    m_savedMin = m_xMin;
    m_savedMax = m_xMaxMarker;

    const int ids[] = {IdCancel, IdApply, IdAmp, IdMinDist, IdMaxDist};
    for (int i = 0; i < 5; ++i)
        m_buttons[i] = new CSmallButton(Client(), ids[i]);
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(Client());
        // Label ids run on from IdAmpLabel in the order amplitude, minimum, maximum; Label()
        // relies on that to turn an id into an index.
        m_labels[i]->setProperty("dlgCtrlId", IdAmpLabel + i);
    }
    Client()->installEventFilter(this);
    // A drag begun from a button has no mouse button held down, and Qt reports such moves only
    // with tracking on.
    Client()->setMouseTracking(true);

    OnCommand(IdApply, [this](WORD) { OnApply(); });
    OnCommand(IdCancel, [this](WORD) { OnCancel(); });
    OnCommand(IdAmp, [this](WORD) { OnAmpButton(); });
    OnCommand(IdMinDist, [this](WORD) { OnMinButton(); });
    OnCommand(IdMaxDist, [this](WORD) { OnMaxButton(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
    // A close request ends the dialog even in the middle of a drag.
    auto closeRequest = [this](WPARAM, LPARAM) {
        // OnCancel() refuses while a drag runs, so the drag has to end first or the request would
        // be lost.
        endDrag();
        OnCancel();
        return LRESULT(0);
    };
    OnMessage(WM_CLOSE_DEFERRED, closeRequest);
    OnMessage(WM_CLOSE_WORKER, closeRequest);
}

CDLG_FilterSet::~CDLG_FilterSet() = default;

QLabel* CDLG_FilterSet::Label(int id) const
{
    return id >= IdAmpLabel && id <= IdMaxLabel ? m_labels[id - IdAmpLabel] : nullptr;
}

CSmallButton* CDLG_FilterSet::Button(int id) const
{
    for (CSmallButton* b : m_buttons)
        if (b->GetDlgCtrlID() == id)
            return b;
    return nullptr;
}

// The palette limits and the length unit are read from m_setup while the bar and labels are first
// drawn; without a setup the code falls back to default limits and millimetres.
BOOL CDLG_FilterSet::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(Width, Height, PositionLocked);
    m_dragAmp = m_dragMin = m_dragMax = false;

    struct Place { int id; QRect rect; int text; };
    const Place places[] = {
        {IdCancel, R(5, 355, 75, 395), TextCancel},       {IdApply, R(495, 355, 565, 395), TextApply},
        {IdAmp, R(85, 210, 288, 250), TextAmp},           {IdMinDist, R(85, 255, 288, 295), TextMinDist},
        {IdMaxDist, R(85, 300, 288, 340), TextMaxDist},
    };
    for (const Place& pl : places) {
        CSmallButton* b = Button(pl.id);
        b->setGeometry(pl.rect);
        if (pl.id == IdCancel)
            b->SetImage(ui::TouchIcon(213), 14, 14);
        else if (pl.id == IdApply)
            b->SetImage(ui::TouchIcon(218), 13, 14);
        b->SetWindowText(LangText(pl.text));
    }
    // Without a distance range there is nothing to drag the distances over.
    Button(IdMinDist)->setEnabled(m_hasDistance);
    Button(IdMaxDist)->setEnabled(m_hasDistance);

    const QRgb colours[] = {AmpColor, MinColor, MaxColor};
    const QFont font = ui::UiFontPoints(9.0, ui::FontStyleBold);
    for (int i = 0; i < 3; ++i) {
        QLabel* l = m_labels[i];
        l->setGeometry(R(288, 210 + 45 * i, 490, 250 + 45 * i));
        l->setFont(font);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("background: #000000; color: %1;").arg(QColor(colours[i]).name()));
    }
    redraw();
    updateAmpLabel();
    updateMinLabel();
    updateMaxLabel();
    g_windows.keyTargetWnd = GetSafeHwnd();
    SetWindowText(LangText(TextCaption));
    return TRUE;
}

float CDLG_FilterSet::minDB() const
{
    const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr;
    if (!pal)
        return m_dacScale ? CColorRepresentation::LowestMinDBDAC : CColorRepresentation::LowestMinDB;
    return m_dacScale ? pal->MinDBDAC : pal->MinDB;
}

float CDLG_FilterSet::maxDB() const
{
    const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr;
    if (!pal)
        return m_dacScale ? CColorRepresentation::HighestMaxDBDAC : CColorRepresentation::HighestMaxDB;
    return m_dacScale ? pal->MaxDBDAC : pal->MaxDB;
}

void CDLG_FilterSet::updateAmpLabel()
{
    m_threshold = static_cast<std::int16_t>(flt::ThresholdFromX(m_xAmp));
    const float lo = minDB(), hi = maxDB();
    float value;
    // The value falls as the threshold rises: with m_dacScale set, 0 gives hi and 253 gives lo.
    // The other scale is interpolated first and only then converted by AmplitudeDb(), so half way
    // along the bar is not half way in decibels.
    if (m_dacScale)
        value = hi - (hi - lo) * static_cast<float>(m_threshold) / 253.0f;
    else
        value = palette::AmplitudeDb(lo + (hi - lo) * static_cast<float>(253 - m_threshold) / 253.0f);
    m_labels[0]->setText(QString::asprintf("%2.1f ", static_cast<double>(value)) + LangText(TextDb));
}

void CDLG_FilterSet::updateMinLabel()
{
    const bool inches = m_setup && m_setup->IsInch();
    // Without a distance range the position says nothing about a distance, so the given value
    // stays and is shown as it came.
    if (m_hasDistance)
        m_minDistance = flt::DistanceFromX(m_xMin, m_rangeMin, m_rangeMax);
    m_labels[1]->setText(QString::asprintf(inches ? "%4.2f " : "%3.1f ", static_cast<double>(m_minDistance))
                         + LangText(inches ? TextInch : TextMm));
}

void CDLG_FilterSet::updateMaxLabel()
{
    const bool inches = m_setup && m_setup->IsInch();
    if (m_hasDistance)
        m_maxDistance = flt::DistanceFromX(m_xMaxMarker, m_rangeMin, m_rangeMax);
    m_labels[2]->setText(QString::asprintf(inches ? "%4.2f " : "%3.1f ", static_cast<double>(m_maxDistance))
                         + LangText(inches ? TextInch : TextMm));
}

// Gathers what DrawBar() needs, so that the drawing itself reads no member of the dialog. Without
// a palette the default limits of BarState stay in force.
CDLG_FilterSet::BarState CDLG_FilterSet::barState() const
{
    BarState s;
    s.colors = m_colors;
    s.dacScale = m_dacScale != 0;
    if (const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr) {
        s.minDB = pal->MinDB;
        s.maxDB = pal->MaxDB;
        s.minDBDAC = pal->MinDBDAC;
        s.maxDBDAC = pal->MaxDBDAC;
    }
    s.inches = m_setup && m_setup->IsInch();
    s.rangeMin = m_rangeMin;
    s.rangeMax = m_rangeMax;
    s.distanceMarkers = m_hasDistance;
    s.xAmp = m_xAmp;
    s.xMin = m_xMin;
    s.xMax = m_xMaxMarker;
    return s;
}

// Must follow each change of a marker position: painting only copies m_bar, so a change not
// redrawn here stays invisible. The whole bar is rendered again, because a moved marker uncovers
// the colours under its old line.
void CDLG_FilterSet::redraw()
{
    m_bar = DrawBar(barState());
    Client()->update(QRect(BarOffset, BarOffset, m_bar.width(), m_bar.height()));
}

int CDLG_FilterSet::TickX(int p)
{
    // The 48 steps span the 510 pixels of colour cells, 510 / 48 = 10.625: tick 0 is at 22, tick 4
    // at 64.5, rounded to 65, and tick 48 at 532.
    return static_cast<int>(std::lround(22.0 + 10.625 * p));
}

int CDLG_FilterSet::ScaleLabelX(int p)
{
    // Same spacing as TickX(), but starting 8 pixels further left so that the text straddles its
    // tick: label 48 starts at 524.
    return static_cast<int>(std::lround(14.0 + 10.625 * p));
}

QImage CDLG_FilterSet::DrawBar(const BarState& s)
{
    QImage image(560, 190, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QColor black(0, 0, 0);
    p.fillRect(QRect(20, 50, 516, 2), black);
    p.fillRect(QRect(20, 138, 516, 2), black);
    p.fillRect(QRect(20, 50, 2, 90), black);
    p.fillRect(QRect(534, 50, 2, 90), black);

    // Each cell is 2 pixels wide, so index i starts at 22 + 2 * i; the last one, 254, covers 530
    // and 531.
    for (int i = 0; i < 255; ++i)
        p.fillRect(QRect(22 + 2 * i, 52, 2, 86), QColor::fromRgb(s.colors[size_t(i)]));

    for (int t = 0; t <= 48; ++t) {
        // Ticks at multiples of 4 are the longest and carry a label; tick 2 is 6 pixels long, tick
        // 1 only 4.
        const int length = t % 4 == 0 ? 8 : t % 2 == 0 ? 6 : 4;
        vline(p, TickX(t), 50 - length, length, black);   // distance scale, above
        vline(p, TickX(t), 140, length, black);           // amplitude scale, below
    }
    p.setPen(QColor(0, 0, 255));
    p.setFont(ui::UiFontPoints(8.0, ui::FontStyleRegular));
    for (int t = 0; t <= 48; t += 4) {
        // The loop takes only multiples of 4, so t / 2 is exact: t = 12 gives 6 / 24, a quarter of
        // the range.
        const float distance = s.rangeMin + (s.rangeMax - s.rangeMin) / 24.0f * static_cast<float>(t / 2);
        ui::TextAt(p, ScaleLabelX(t), 30, QString::asprintf(s.inches ? "%1.2f" : "%1.1f", static_cast<double>(distance)));
        float amplitude;
        // Both branches run from the maximum at the left to the minimum at the right, matching
        // updateAmpLabel().
        if (s.dacScale)
            amplitude = s.maxDBDAC - (s.maxDBDAC - s.minDBDAC) / 12.0f * static_cast<float>(t / 4);
        else
            amplitude = palette::AmplitudeDb(s.minDB + (s.maxDB - s.minDB) * static_cast<float>(48 - t) / 48.0f);
        ui::TextAt(p, ScaleLabelX(t), 146, QString::asprintf("%2.1f", static_cast<double>(amplitude)));
    }
    p.setFont(ui::UiFontPoints(12.0, ui::FontStyleBold));
    ui::TextAt(p, 257, 165, LangText(TextDb));
    ui::TextAt(p, 257, 5, LangText(s.inches ? TextInch : TextMm));

    const QColor white(255, 255, 255);
    const QColor amp = QColor::fromRgb(AmpColor);
    // The amplitude marker sticks out below the bar, where its triangle can be caught; the white
    // line beside it keeps it visible on a cell of the same colour.
    vline(p, s.xAmp, 52, 94, amp);
    vline(p, s.xAmp + 1, 52, 86, white);
    triangle(p, QPoint(s.xAmp, 140), QPoint(s.xAmp - 4, 146), QPoint(s.xAmp + 4, 146), amp);
    if (s.distanceMarkers) {
        // The distance markers stick out above instead, clear of the amplitude triangle. The
        // maximum is drawn last and covers the minimum where they overlap.
        for (const auto& [x, rgb] : {std::pair{s.xMin, MinColor}, std::pair{s.xMax, MaxColor}}) {
            const QColor c = QColor::fromRgb(rgb);
            vline(p, x, 44, 94, c);
            vline(p, x + 1, 52, 86, white);
            triangle(p, QPoint(x, 50), QPoint(x - 4, 44), QPoint(x + 4, 44), c);
        }
    }
    ui::DrawSunkenEdge(p, image.rect());
    return image;
}

// ------------------------------------------------------------------ drags

bool CDLG_FilterSet::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != Client())
        return CDialogNC::eventFilter(watched, e);
    // Each case returns false, so the client still gets the event after the drag code has seen it.
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton)
            OnLButtonDown(me->position().toPoint());
        return false;
    }
    case QEvent::MouseMove:
        OnMouseMove(static_cast<QMouseEvent*>(e)->position().toPoint());
        return false;
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton)
            OnLButtonUp();
        else if (me->button() == Qt::RightButton)
            OnRButtonUp();
        return false;
    }
    default: return false;
    }
}

// The flag is set before the pointer moves, because the jump can itself bring a mouse move. That
// move lands on the marker's own x: marker 100 becomes client x 105, and OnMouseMove() takes the 5
// off again.
void CDLG_FilterSet::startDrag(bool& flag, int markerX, int y)
{
    flag = true;
    Client()->grabMouse();
    warpPointer(Client(), QPoint(markerX + BarOffset, y));
}

// Does nothing without a drag, so OnDestroy() and the close request may call it at any time. It
// leaves the marker positions alone; the caller decides whether to keep or restore them.
void CDLG_FilterSet::endDrag()
{
    if (!Dragging())
        return;
    Client()->releaseMouse();
    m_dragAmp = m_dragMin = m_dragMax = false;
}

void CDLG_FilterSet::OnLButtonDown(QPoint client)
{
    if (Dragging())
        return;
    const int bx = client.x() - BarOffset;
    const int by = client.y() - BarOffset;
    // The rows tell the markers apart: 140 to 146 belong to the amplitude, 44 to 50 to the
    // distances. Where both distance markers are in reach the minimum wins, being tested first.
    if (std::abs(bx - m_xAmp) < HitHalfWidth && by >= 140 && by <= 146) {
        startDrag(m_dragAmp, m_xAmp, std::clamp(client.y(), 141, 145));
    } else if (m_hasDistance && std::abs(bx - m_xMin) < HitHalfWidth && by >= 44 && by <= 50) {
        startDrag(m_dragMin, m_xMin, std::clamp(client.y(), 45, 49));
    } else if (m_hasDistance && std::abs(bx - m_xMaxMarker) < HitHalfWidth && by >= 44 && by <= 50) {
        startDrag(m_dragMax, m_xMaxMarker, std::clamp(client.y(), 45, 49));
    }
}

void CDLG_FilterSet::OnMouseMove(QPoint client)
{
    const int x = client.x() - BarOffset;
    if (m_dragAmp) {
        m_xAmp = static_cast<std::int16_t>(flt::Clamp(x, flt::AmpBand()));
        updateAmpLabel();
    } else if (m_dragMin) {
        // The band depends on the other marker's present position, so it is worked out anew for
        // each move.
        m_xMin = static_cast<std::int16_t>(flt::Clamp(x, flt::MinBand(m_xMaxMarker)));
        updateMinLabel();
    } else if (m_dragMax) {
        m_xMaxMarker = static_cast<std::int16_t>(flt::Clamp(x, flt::MaxBand(m_xMin)));
        updateMaxLabel();
    } else {
        return;
    }
    redraw();
}

void CDLG_FilterSet::OnLButtonUp()
{
    if (!Dragging())
        return;
    endDrag();
    m_savedAmp = m_xAmp;
    m_savedMin = m_xMin;
    m_savedMax = m_xMaxMarker;
    redraw();
}

void CDLG_FilterSet::OnRButtonUp()
{
    if (!Dragging())
        return;
    endDrag();
    m_xAmp = m_savedAmp;
    m_xMin = m_savedMin;
    m_xMaxMarker = m_savedMax;
    // The labels are recomputed too, since moves during the drag had already changed the stored
    // threshold and distances.
    updateAmpLabel();
    updateMinLabel();
    updateMaxLabel();
    redraw();
}

// The buttons start the same drags with the pointer on the bar.
void CDLG_FilterSet::OnAmpButton()
{
    if (!Dragging())
        startDrag(m_dragAmp, m_xAmp, 95);
}

void CDLG_FilterSet::OnMinButton()
{
    if (m_hasDistance && !Dragging())
        startDrag(m_dragMin, m_xMin, 95);
}

void CDLG_FilterSet::OnMaxButton()
{
    if (m_hasDistance && !Dragging())
        startDrag(m_dragMax, m_xMaxMarker, 95);
}

// ------------------------------------------------------------------ close

void CDLG_FilterSet::OnApply()
{
    // The first close wins; a second Enter or click after EndDialog() must not write the results
    // again.
    if (m_finished || Dragging())
        return;
    m_finished = true;
    if (m_outThreshold)
        *m_outThreshold = static_cast<std::int16_t>(flt::ThresholdFromX(m_xAmp));
    // Without a distance range the markers never moved: the caller's
    // distances go back as they came.
    if (m_outMinDistance)
        *m_outMinDistance = m_hasDistance ? flt::DistanceFromX(m_xMin, m_rangeMin, m_rangeMax) : m_givenMinDistance;
    if (m_outMaxDistance)
        *m_outMaxDistance =
            m_hasDistance ? flt::DistanceFromX(m_xMaxMarker, m_rangeMin, m_rangeMax) : m_givenMaxDistance;
    EndDialog(IDOK);
}

void CDLG_FilterSet::OnCancel()
{
    if (m_finished || Dragging())
        return;
    m_finished = true;
    EndDialog(IDCANCEL);
}

LRESULT CDLG_FilterSet::OnKeypadKey(WPARAM key, LPARAM)
{
    if (Dragging())
        return 0;
    if (key == KEYPAD_ESC)
        OnCancel();
    else if (key == KEYPAD_ENTER)
        OnApply();
    return 0;
}

void CDLG_FilterSet::OnPaintClient(QPainter& painter)
{
    if (!m_bar.isNull())
        painter.drawImage(QPoint(BarOffset, BarOffset), m_bar);
}

void CDLG_FilterSet::OnDestroy()
{
    // The grab has to go before the window does, or the mouse would stay tied to a closed dialog.
    endDrag();
    CDialogNC::OnDestroy();
    m_bar = QImage();
}
