// Pointer handling of the A-scan control: picking and dragging gates A and
// B, and the double click that enlarges the control with its zoom read-out.

#include "ascan/CAScanPainter.h"

#include "ascan/CZoomLabel.h"
#include "measure/CBaseMeasure.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

void CAScanPainter::mouseMoveEvent(QMouseEvent* e)
{
    OnMouseMove(e->position().toPoint());
    QWidget::mouseMoveEvent(e);
}

void CAScanPainter::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(e->position().toPoint());
    QWidget::mousePressEvent(e);
}

void CAScanPainter::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(e->position().toPoint());
    QWidget::mouseReleaseEvent(e);
}

// The event is not passed on to QWidget, unlike in the other handlers. QWidget's version would
// call mousePressEvent, so the second click of a double click would count as a press and could
// start a drag.
void CAScanPainter::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDblClk(e->position().toPoint());
}

// Finds the gate part under the pointer and leaves it in m_hoverGate and m_hoverPart, which a
// press then uses as they stand. m_hoverGate is the slot plus one, so 0 means no gate and users
// index m_gates with m_hoverGate - 1. Gate A is tested first and wins where both gates match.
void CAScanPainter::updateHover(QPoint point)
{
    m_hoverGate = 0;
    m_hoverPart = 0;
    if (m_mode == 4 || m_curveFlags[ascan::CurveFlagRelativeGates])
        return;
    for (int slot : {SlotGateA, SlotGateB}) {
        const GateRecord& g = m_gates[static_cast<std::size_t>(slot)];
        if (!g.on || std::abs(point.y() - g.y) >= 2)
            continue;
        // The ends are tested before the body and reach 2 pixels to either side. A gate from 100
        // to 200 gives its start at 98 to 102, its body at 103 to 197 and its end at 198 to 202.
        int part = PartNone;
        if (std::abs(point.x() - g.x1) < 3)
            part = PartStart;
        else if (std::abs(point.x() - g.x2) < 3)
            part = PartEnd;
        else if (point.x() >= g.x1 && point.x() <= g.x2)
            part = PartBody;
        if (part != PartNone) {
            m_hoverGate = slot + 1;
            m_hoverPart = part;
            return;
        }
    }
}

void CAScanPainter::applyCursorShape()
{
    switch (m_hoverPart) {
    case PartBody: setCursor(Qt::SizeAllCursor); break;
    case PartStart:
    case PartEnd: setCursor(Qt::SizeHorCursor); break;
    default: setCursor(Qt::ArrowCursor); break;
    }
}

// Moves a point to the nearest pixel inside m_confine. QRect's right() and bottom() are the last
// pixels inside, so clamping to them stays within the rectangle. Outside a drag the rectangle is
// invalid and the point comes back unchanged.
QPoint CAScanPainter::confine(QPoint point) const
{
    if (!m_confine.isValid())
        return point;
    return QPoint(std::clamp(point.x(), m_confine.left(), m_confine.right()),
                  std::clamp(point.y(), m_confine.top(), m_confine.bottom()));
}

// Checks the grabber first because OnLButtonDown does not grab the mouse in every case. Clearing
// m_confine turns confine() off again.
void CAScanPainter::releasePointer()
{
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    m_confine = QRect();
}

// Ends a drag without handing anything to the measure. With m_hoverPart at 0 a new press does
// nothing until a mouse move has found a gate again.
void CAScanPainter::cancelDrag()
{
    m_dragging = false;
    m_hoverPart = 0;
    releasePointer();
    m_gates[SlotBand].on = 0;
}

// Without a drag this only refreshes the hover state. During a drag the hover state is left alone,
// so the gate and part picked at the press stay fixed even when the pointer leaves them.
void CAScanPainter::OnMouseMove(QPoint point)
{
    if (!m_dragging) {
        updateHover(point);
        applyCursorShape();
        return;
    }
    if (m_curveFlags[ascan::CurveFlagRelativeGates] || m_hoverGate < 1 || m_hoverGate > 2)
        return;
    point = confine(point);
    const int dx = point.x() - m_pressPoint.x();
    const int dy = point.y() - m_pressPoint.y();
    // The gate's own record is only read here; the moving copy lives in the band slot. Each move
    // adds the whole distance from the press point to the gate's position, so rounding or skipped
    // events cannot add up.
    const GateRecord& g = m_gates[static_cast<std::size_t>(m_hoverGate - 1)];
    GateRecord& band = m_gates[SlotBand];
    switch (m_hoverPart) {
    case PartBody:
        band.x1 = g.x1 + dx;
        band.x2 = g.x2 + dx;
        band.y = g.y + dy;
        break;
    case PartStart:
        band.x1 = g.x1 + dx;
        band.x2 = g.x2;
        break;
    case PartEnd:
        band.x2 = g.x2 + dx;
        band.x1 = g.x1;
        break;
    default: return;
    }
    // An end dragged past the other one turns the band round. With a gate from 100 to 200 and its
    // start dragged by 110, x1 becomes 210 and the swap gives 200 to 210. The next move works from
    // the gate again, which is why both end cases set both edges.
    if (m_hoverPart != PartBody && band.x1 > band.x2)
        std::swap(band.x1, band.x2);
    DrawOverlays();
    if (m_freeze == 1)
        resetSamples();
}

void CAScanPainter::OnLButtonDown(QPoint point)
{
    if (m_hoverGate == 0 || m_hoverPart == 0)
        return;
    // The pointer stays over the trace (not the scale) while it drags.
    m_confine = m_enlarged ? rect() : QRect(0, 0, width(), std::max(1, height() - ScaleRows));
    if (isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        grabMouse();
    const GateRecord& g = m_gates[static_cast<std::size_t>(m_hoverGate - 1)];
    GateRecord& band = m_gates[SlotBand];
    // The band starts as an exact copy of the gate, so an end drag, which never writes y, keeps
    // the gate's height.
    band.x1 = g.x1;
    band.x2 = g.x2;
    band.y = g.y;
    band.on = 1;
    m_pressPoint = point;
    m_dragging = true;
    DrawOverlays();
    if (m_freeze == 1)
        resetSamples();
}

// Ends the drag and hands the band's start, width and threshold to the measure. m_hoverGate and
// m_hoverPart must still hold what the press picked, as they decide which gate is changed and how.
void CAScanPainter::OnLButtonUp(QPoint)
{
    if (!m_dragging)
        return;
    releasePointer();
    GateRecord& band = m_gates[SlotBand];
    band.on = 0;
    m_dragging = false;
    if (ownerSetup) {
        auto* measure = dynamic_cast<CBaseMeasure*>(ownerSetup->GetMeasure());
        if (measure && (m_hoverGate == 1 || m_hoverGate == 2)) {
            // Moving the body does not resize the gate, so -1 is passed in place of a width.
            const float width = m_hoverPart == PartBody ? -1.0f : band.width;
            measure->DraggedGateToParams(m_hoverGate - 1, band.start, width, band.threshold);
        }
        if (ownerSetup->IsStoredScan()) {
            auto* pulrec = dynamic_cast<CPulrec*>(ownerSetup->GetPulrec());
            const CPulrecParam* gain = ownerSetup->extraParam.get();
            if (ownerSetup->GetSubmode() == 3 && gain && gain->IsEnabled() && pulrec) {
                // The gain has to be applied before LastAScan is read below, so that the curve
                // shown is the one with the gain in it.
                pulrec->ApplyHeldGain();
                sendToParent(WM_FRAME_DIRECT);
                SetAScan(pulrec->LastAScan().data(), std::clamp<int>(pulrec->GetLastAScanCount(), 0, CPulrec::CurvePoints));
            } else {
                // The const form leaves the shown samples unscaled.
                if (measure)
                    measure->EvaluateGates(static_cast<const std::int16_t*>(m_samples.data()), m_count);
                sendToParent(WM_FRAME_DIRECT);
            }
        }
    }
    DrawOverlays();
    if (m_freeze == 1)
        resetSamples();
}

void CAScanPainter::OnLButtonDblClk(QPoint)
{
    if (!ownerSetup)
        return;
    const int type = ownerSetup->GetType();
    if (type == 42 || type == 43 || m_mode == 4)
        return;
    if (m_enlargeAllowed && !m_small)
        toggleEnlarged();
    if (ownerSetup->GetSubmode() == 5)
        sendToParent(WM_ASCAN_OPEN_MEASURE);
    // Sent even when the control may not be enlarged, but not for the types and the mode turned
    // away above.
    notify(NotifyDoubleClick);
}

void CAScanPainter::toggleEnlarged()
{
    m_enlarged = !m_enlarged;
    // The flag is already flipped when the parent hears of it, and the label is placed afterwards,
    // so width() below includes a resize made in the parent's handler.
    sendToParent(WM_ASCAN_ENLARGE_TOGGLED);
    if (m_enlarged) {
        if (!m_zoom)
            m_zoom = std::make_unique<CZoomLabel>();
        // Bit 0 stands for gate A and bit 1 for gate B, so both gates on give 3.
        m_zoom->gateMask = (m_gates[SlotGateA].on ? 1 : 0) | (m_gates[SlotGateB].on ? 2 : 0);
        m_zoom->fourValues = 1;
        m_zoom->text = m_labelText;
        m_zoom->title = m_labelTitle;
        m_zoom->Create(QRect(width() - CZoomLabel::Width, 0, CZoomLabel::Width, 50), this, ZoomLabelId);
    } else if (m_zoom) {
        // Only the label's window goes; the object stays in m_zoom and is filled and created again
        // at the next enlargement.
        m_zoom->Destroy();
    }
}

void CAScanPainter::sendToParent(UINT message, WPARAM w, LPARAM l)
{
    // The cast gives null for a missing parent as well as for one that is no MessageWindow, and
    // the message is then dropped.
    auto* parent = dynamic_cast<platform::MessageWindow*>(parentWidget());
    if (parent)
        platform::SendMessage(parent->GetSafeHwnd(), message, w, l);
}
