/*
 * Shows one parameter as a label line and a value line, with buttons to raise it, lower it or
 * change its step. CreateLayout(), or the first resize, makes the buttons; SetParam() binds the
 * parameter and attaches this window to it, and the parameter's messages then refresh buttons and
 * drawing. Button presses and numbers from the pad go to the collection in m_set, or straight to
 * the parameter if m_direct is set or there is no collection. Messages to the parent can delete or
 * rebind the control, so the handlers check that it still exists before going on.
 */
#include "ui/CParamControl.h"

#include "platform/Messages.h"
#include "setup/CParamCollection.h"
#include "setup/CPulrecParam.h"
#include "ui/ParamControlSupport.h"
#include "ui/CSmallButton.h"
#include "ui/TouchStyle.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

using namespace setup;

namespace {

const QColor PanelColor(228, 240, 255);
const QColor TextYellow(255, 255, 0);
const QColor HighlightBottom(180, 180, 0);
const QColor LineGreen(0, 255, 0);

constexpr int RepeatIntervalMs = 250;

// Step icon sizes: the last key's number is wider.
QSize stepIconSize(int slot) { return slot == 9 ? QSize(15, 20) : QSize(12, 20); }

} // namespace

CParamControl::CParamControl(QWidget* parent, int id, bool createdDisabled)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(ClassName));
    setProperty("dlgCtrlId", id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    // A template that made the control disabled asks for the top line.
    m_topBorder = createdDisabled ? 1 : 0;
    // No slot yet: sendTouched() stays silent and the step button has no icon until SetSlot()
    // gives a number from 0 to 9.
    m_direct = 0;
    m_slot = -1;
    m_width = width();
    m_height = height();

    OnMessage(WM_PARAM_CHANGED, [this](WPARAM w, LPARAM l) { return OnParamChanged(w, l); });
    OnMessage(WM_PARAM_REFRESH, [this](WPARAM w, LPARAM l) { return OnParamRefresh(w, l); });
    OnMessage(WM_PARAM_FLAGS_CHANGED, [this](WPARAM w, LPARAM l) { return OnParamFlagsChanged(w, l); });
    OnMessage(WM_REPEAT_STOPPED, [this](WPARAM w, LPARAM l) { return OnRepeatStopped(w, l); });
    OnMessage(WM_PARAM_EDIT_DEFERRED, [this](WPARAM w, LPARAM l) { return OnEditDeferred(w, l); });
    // buttonId is captured by value, so each handler keeps its own id after the loop ends.
    for (int buttonId : {IdIncreaseButton, IdStepButton, IdDecreaseButton})
        OnCommand(static_cast<UINT>(buttonId), [this, buttonId](WORD) { onButton(buttonId); });
}

CParamControl::~CParamControl()
{
    OnDestroy();
}

void CParamControl::OnDestroy()
{
    // The parameter and the collection are not owned here, so they are only forgotten. Messages
    // that still arrive then find a null m_param and change nothing.
    m_param = nullptr;
    m_set = nullptr;
    m_highlighted = 0;
    m_background = QImage();
}

// ------------------------------------------------------------------ layout

void CParamControl::CreateLayout(int layout)
{
    // An unknown layout number falls back to buttons at the right.
    if (layout != LayoutButtonsRight && layout != LayoutButtonsBelow && layout != LayoutDisplayOnly)
        layout = LayoutButtonsRight;
    m_layout = static_cast<short>(layout);
    m_laidOutByPage = true;
    createButtons();
    placeButtons();
    updateButtons();
    update();
}

void CParamControl::createButtons()
{
    // A display-only control has no buttons. The pointers are nulled after the delete because
    // placeButtons(), updateButtons() and updateStepIcon() test them.
    if (m_layout == LayoutDisplayOnly) {
        delete m_decreaseButton;
        delete m_increaseButton;
        delete m_stepButton;
        m_decreaseButton = m_increaseButton = m_stepButton = nullptr;
        return;
    }
    // The three buttons are made and deleted together, so one pointer answers for the whole set.
    if (!m_decreaseButton) {
        m_decreaseButton = new CSmallButton(this, IdDecreaseButton);
        m_increaseButton = new CSmallButton(this, IdIncreaseButton);
        m_stepButton = new CSmallButton(this, IdStepButton);
        m_increaseButton->SetImage(ParamArrowIcon(true), 20, 25);
        m_decreaseButton->SetImage(ParamArrowIcon(false), 22, 25);
    }
    // Held arrows repeat; in the lower-half layout the step button does too.
    m_increaseButton->repeatInterval = RepeatIntervalMs;
    m_decreaseButton->repeatInterval = RepeatIntervalMs;
    m_stepButton->repeatInterval = m_layout == LayoutButtonsBelow ? RepeatIntervalMs : 0;
    // Child widgets added to a parent that is already visible stay hidden until they are shown.
    for (CSmallButton* b : {m_decreaseButton, m_increaseButton, m_stepButton})
        b->show();
    updateStepIcon();
}

void CParamControl::placeButtons()
{
    m_width = width();
    m_height = height();
    // Everything drawn or placed takes its position from this one result, so it is computed before
    // the buttons move and the background is rebuilt.
    m_geometry = ComputeGeometry(m_layout, m_width, m_height, m_topBorder != 0, m_laidOutByPage);
    m_buttonsLeft = m_geometry.buttonsLeft;
    m_lineHeight = m_geometry.topLine.height();
    if (m_decreaseButton) {
        m_decreaseButton->setGeometry(m_geometry.decrease);
        m_stepButton->setGeometry(m_geometry.step);
        m_increaseButton->setGeometry(m_geometry.increase);
    }
    rebuildBackground();
}

void CParamControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // This runs only while no layout has been chosen; m_laidOutByPage is left alone, so
    // ComputeGeometry() can tell this case from a CreateLayout() call.
    if (m_layout == LayoutNone) {
        // A page that did not lay the control out gets the buttons at the right.
        m_layout = LayoutButtonsRight;
        createButtons();
        updateButtons();
    }
    placeButtons();
}

void CParamControl::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The control's own enabled state is an input of ComputeButtonStates(), so the buttons are
    // worked out again.
    if (e->type() == QEvent::EnabledChange)
        updateButtons();
}

// ----------------------------------------------------------------- binding

void CParamControl::SetParam(CPulrecParam* param)
{
    // A display-only control does not attach its window to the parameter; it just keeps the
    // pointer and redraws.
    if (m_layout == LayoutDisplayOnly) {
        m_param = param;
        update();
        return;
    }
    // Set before AttachWindow(), because the handlers of the notifications it sends read m_param.
    m_param = param;
    if (param) {
        if (m_stepButton)
            m_stepButton->setEnabled(param->HasStepChoice());
        // Sends the three notifications, which set the buttons and redraw.
        param->AttachWindow(GetSafeHwnd());
    } else {
        for (CSmallButton* b : {m_decreaseButton, m_increaseButton, m_stepButton}) {
            if (b)
                b->setEnabled(false);
        }
    }
    update();
}

void CParamControl::SetSlot(int n)
{
    // A number outside 0 to 9 counts as no slot: 12 becomes -1.
    m_slot = (n >= 0 && n <= 9) ? n : -1;
    if (m_layout != LayoutDisplayOnly)
        updateStepIcon();
}

void CParamControl::updateStepIcon()
{
    if (!m_stepButton)
        return;
    if (m_slot < 0) {
        m_stepButton->SetImage(QIcon(), 0, 0);
        return;
    }
    const QSize size = stepIconSize(m_slot);
    m_stepButton->SetImage(ParamSlotIcon(m_slot), size.width(), size.height());
}

void CParamControl::SetHighlight(bool on)
{
    const int v = on ? 1 : 0;
    if (v == m_highlighted)
        return;
    m_highlighted = v;
    update();
}

void CParamControl::ShowText(const QString& text)
{
    m_overrideText = text;
    m_showOverride = true;
    // repaint() draws before it returns, so the text is shown by this one paint and the next paint
    // goes back to the usual value. With update() the flag would be cleared before the drawing
    // took place.
    repaint();
    m_showOverride = false;
}

void CParamControl::KeepText(const QString& text)
{
    m_keptText = text;
    update();
}

void CParamControl::updateButtons()
{
    if (m_layout == LayoutDisplayOnly || !m_decreaseButton)
        return;
    // With no parameter bound, m_param goes in as null, so ComputeButtonStates() has to accept
    // that.
    const ParamButtonStates s = ComputeButtonStates(m_param, isEnabled());
    m_increaseButton->setEnabled(s.increase);
    m_decreaseButton->setEnabled(s.decrease);
    m_stepButton->setEnabled(s.step);
}

// ---------------------------------------------------------------- messages

HWND CParamControl::parentHwnd() const
{
    return ui::ParentHwnd(this);
}

void CParamControl::sendTouched()
{
    // The parent gets the slot number and the collection pointer, not the parameter.
    if (m_slot >= 0)
        platform::SendMessage(parentHwnd(), WM_PARAM_CONTROL_TOUCHED, static_cast<WPARAM>(m_slot),
                              reinterpret_cast<LPARAM>(m_set));
}

void CParamControl::onButton(int id)
{
    if (!m_param)
        return;
    // The parent handles the touch before SendMessage() returns and may delete this control or
    // unbind the parameter, so both are checked again afterwards.
    QPointer<CParamControl> self(this);
    sendTouched();
    if (!self || !m_param)
        return;
    // Looked up after the touch message, since the parent may also have changed the layout or
    // disabled the button; a press on a button that is no longer usable is dropped.
    CSmallButton* button = id == IdIncreaseButton ? m_increaseButton
                         : id == IdDecreaseButton ? m_decreaseButton
                                                  : m_stepButton;
    if (!button || !button->isEnabled() || !button->isVisible())
        return;
    const int index = m_param->GetIndex();
    if (id == IdStepButton) {
        m_param->NextStepSize();
    } else if (id == IdIncreaseButton) {
        // The collection changes its parameters by index; without one, or in direct mode, the
        // parameter is stepped itself.
        if (m_direct || !m_set)
            m_param->StepUp();
        else
            m_set->IncreaseParam(index);
    } else {
        if (m_direct || !m_set)
            m_param->StepDown();
        else
            m_set->DecreaseParam(index);
    }
}

LRESULT CParamControl::OnParamChanged(WPARAM, LPARAM)
{
    // In direct mode the parent is told of the change with the parameter's index and this control.
    // It may delete the control while handling that, so update() runs only if self is still set.
    if (m_direct && m_param) {
        QPointer<CParamControl> self(this);
        platform::SendMessage(parentHwnd(), WM_PARAM_CHANGED, static_cast<WPARAM>(m_param->GetIndex()),
                              reinterpret_cast<LPARAM>(this));
        if (!self)
            return 0;
    }
    update();
    return 0;
}

LRESULT CParamControl::OnParamRefresh(WPARAM, LPARAM)
{
    update();
    return 0;
}

LRESULT CParamControl::OnParamFlagsChanged(WPARAM, LPARAM)
{
    updateButtons();
    return 0;
}

LRESULT CParamControl::OnRepeatStopped(WPARAM, LPARAM)
{
    // Passed on with the parameter's index, so the parent learns which value has stopped
    // repeating.
    if (m_param)
        platform::SendMessage(parentHwnd(), WM_REPEAT_STOPPED, static_cast<WPARAM>(m_param->GetIndex()), 0);
    return 0;
}

// ------------------------------------------------------------------- touch

void CParamControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A single tap on a display-only control is not reported.
    if (m_layout == LayoutButtonsRight || m_layout == LayoutButtonsBelow)
        sendTouched();
}

void CParamControl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    QPointer<CParamControl> self(this);
    sendTouched();
    // The pad opens after the tap has been handled.
    if (self)
        platform::PostMessage(GetSafeHwnd(), WM_PARAM_EDIT_DEFERRED);
}

LRESULT CParamControl::OnEditDeferred(WPARAM, LPARAM)
{
    // Kept to compare with m_param later: a number typed for one parameter must not be written to
    // another. CanEnterNumber() has to refuse null, because param is used right after it.
    CPulrecParam* const param = m_param;
    if (!CanEnterNumber(param, m_layout))
        return 0;
    double value = param->GetValue();
    QPointer<CParamControl> self(this);
    if (!RunNumberPad(value, param->GetLabel(), NumPadDecimals(*param)))
        return 0;
    // The pad ran a modal loop: the control may be gone or bound elsewhere.
    if (!self || m_param != param)
        return 0;
    // The typed number is fitted to the parameter before the touch is reported; the second check
    // is needed because that message can also delete or rebind the control.
    const float v = SnapEnteredValue(*param, value);
    sendTouched();
    if (!self || m_param != param)
        return 0;
    if (m_direct || !m_set)
        param->SetValue(v);
    else
        m_set->SetParamValue(param->GetIndex(), v);
    return 0;
}

bool CParamControl::RunNumberPad(double& value, const QString& title, int decimals)
{
    return RunParamNumberPad(this, value, title, decimals);
}

// ----------------------------------------------------------------- drawing

void CParamControl::rebuildBackground()
{
    // At least one pixel each way, since a QImage of zero size is null and cannot be painted on.
    const int w = std::max(m_width, 1);
    const int h = std::max(m_height, 1);
    m_background = QImage(w, h, QImage::Format_RGB32);
    m_background.fill(PanelColor);
    QPainter p(&m_background);
    // The black fill leaves a border one pixel wide in the panel colour; at 2 pixels or less there
    // is no inside to fill.
    if (w > 2 && h > 2)
        p.fillRect(1, 1, w - 2, h - 2, Qt::black);
    const QRect& text = m_geometry.textArea;
    // QRect::bottom() is the last row inside the area, so this line takes the text area's own
    // bottom row. The optional top line lies one row above the area.
    if (m_layout == LayoutButtonsRight || m_layout == LayoutDisplayOnly)
        p.fillRect(text.left(), text.bottom(), text.width(), 1, LineGreen);
    if (m_topBorder)
        p.fillRect(text.left(), text.top() - 1, text.width(), 1, LineGreen);
}

QImage CParamControl::Render() const
{
    // The background is missing before the first placement and after OnDestroy(); a plain panel
    // stands in for it.
    QImage img = m_background.isNull() ? QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32)
                                       : m_background.copy();
    if (m_background.isNull())
        img.fill(PanelColor);
    QPainter p(&img);
    const QRect& area = m_geometry.textArea;
    if (area.isEmpty())
        return img;

    // The green frame lines stay visible around the text area.
    QRect fill = area;
    // Stop one row short to spare the green line: an area from row 1 to row 30 is filled to row
    // 29.
    if (m_layout == LayoutButtonsRight || m_layout == LayoutDisplayOnly)
        fill.setBottom(area.bottom() - 1);
    QColor textColor = TextYellow;
    if (m_highlighted) {
        QLinearGradient g(QPointF(0, fill.top()), QPointF(0, fill.bottom() + 1));
        g.setColorAt(0.0, TextYellow);
        g.setColorAt(1.0, HighlightBottom);
        p.fillRect(fill, g);
        textColor = Qt::black;
    } else {
        p.fillRect(fill, Qt::black);
    }
    p.setPen(textColor);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QFont topFont = ui::UiFontPoints(8.5, ui::FontStyleBold);
    const QFont valueFont = ui::UiFontPoints(11.0, ui::FontStyleBold);
    const QRect top = m_geometry.topLine;
    const QRect valueLine = m_geometry.valueLine;
    const auto drawCentred = [&p](const QRect& r, const QFont& f, const QString& text) {
        p.setFont(f);
        // Text too long for its rectangle is cut with an ellipsis instead of running into its
        // neighbour.
        const QString shown = QFontMetrics(f).elidedText(text, Qt::ElideRight, r.width());
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, shown);
    };

    const QString label = m_param ? m_param->GetLabel() : QString();
    if (m_param && m_param->HasStepChoice() && m_layout != LayoutDisplayOnly) {
        const QString stepText = m_param->GetStepText();
        // The step text takes its own width plus 4 and the label gets the rest: on a line of 100,
        // step text 26 wide gets 30 and the label 70.
        const int boxW = std::min(top.width(), QFontMetrics(topFont).horizontalAdvance(stepText) + 4);
        drawCentred(QRect(top.left(), top.top(), boxW, top.height()), topFont, stepText);
        drawCentred(QRect(top.left() + boxW, top.top(), top.width() - boxW, top.height()), topFont, label);
    } else {
        drawCentred(top, topFont, label);
    }
    QString value;
    // The text of ShowText() wins over that of KeepText(), which wins over the parameter's value.
    // KeepText() with a null string brings the value back.
    if (m_showOverride)
        value = m_overrideText;
    else if (!m_keptText.isNull())
        value = m_keptText;
    else if (m_param)
        value = m_param->FormatValue();
    drawCentred(valueLine, valueFont, value);
    return img;
}

void CParamControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The finished image covers the widget in one step, which also meets the promise to paint
    // every pixel.
    p.drawImage(0, 0, Render());
}
