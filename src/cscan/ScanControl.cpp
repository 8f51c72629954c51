/*
 * Runs a scan as a state machine: START arms an idle page, the first frame near the start of X
 * begins recording, and START, a failed encoder check or a lost link ends it. Each frame goes
 * through ProcessDataBlock, which picks its position from the encoder box or from the instrument's
 * axis counts and hands both to the views. Encoder answers arrive separately and leave the ready
 * flag and id that later frames are checked against. The free functions hold the rules without
 * state: control changes, start windows, read-outs, parameter ranges, registry values and request
 * pacing. Encoders, unit divider and read-out formats have to be set before positions and
 * read-outs mean anything.
 */
#include "cscan/ScanControl.h"

#include "common/InstrumentProtocol.h"
#include "common/RoundHalfAway.h"
#include "platform/RegKey.h"
#include "setup/CParamDef.h"
#include "setup/CPulrecParam.h"

#include <QByteArray>

#include <cmath>

namespace cscan {

namespace {

constexpr std::uint32_t Count24 = 16777216;
constexpr std::uint32_t MaxPositive24 = 8388607;
constexpr float StartWindowMm = 5.0f;
constexpr int StartWindowCount = 5;

// The fallback covers a failed query alone. A stored value other than 1 reads as false, even where
// the fallback is true.
bool readFlag(platform::RegKey& key, const char* name, bool fallback)
{
    DWORD v = 0;
    if (key.queryDWord(QString::fromLatin1(name), v) != platform::RegStatus::Ok)
        return fallback;
    return v == 1;
}

void writeFlag(platform::RegKey& key, const char* name, bool on)
{
    key.setDWord(QString::fromLatin1(name), on ? 1 : 0);
}

} // namespace

std::vector<EncoderChoice> DefaultEncoderChoices()
{
    return {EncoderChoice{QStringLiteral("Default"), 0.5f, 0.5f}};
}

// The list entry must begin with the stored text, not the other way round, and the first match
// wins. A result of 0 can therefore be a match or the fallback.
int FindEncoderChoice(const std::vector<EncoderChoice>& list, const QString& stored)
{
    if (list.empty())
        return -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].name.startsWith(stored, Qt::CaseInsensitive))
            return static_cast<int>(i);
    }
    return 0;
}

// Two's complement on 24 bits: the mask drops the top byte, then the upper half of the range moves
// below zero. 0xFFFFFF is 16777215, above 8388607, and becomes -1; 0x800000 becomes -8388608.
std::int32_t SignedBoxCount(std::uint32_t raw)
{
    raw &= Count24 - 1;
    if (raw > MaxPositive24)
        return static_cast<std::int32_t>(raw) - static_cast<std::int32_t>(Count24);
    return static_cast<std::int32_t>(raw);
}

// Groups a transition does not name stay Unchanged, so the page keeps their present state. A pair
// without a branch, such as Armed to Scanning, changes nothing at all.
ControlChange ControlsFor(ScanState from, ScanState to, bool encoderPort)
{
    ControlChange c{};
    c.fill(Enable::Unchanged);
    auto set = [&c](ScanControlGroup g, Enable e) { c[static_cast<int>(g)] = e; };
    using G = ScanControlGroup;
    if (from == ScanState::Idle && to == ScanState::Armed) {
        for (G g : {G::Save, G::OpenClose, G::BScanMarks, G::LiveBScan, G::Lists, G::ViewButtons, G::ScannerPort,
                    G::ScanParams})
            set(g, Enable::Off);
    } else if (from == ScanState::Armed && to == ScanState::Idle) {
        for (G g : {G::OpenClose, G::BScanMarks, G::CScanMarks, G::LiveBScan, G::Lists, G::ViewButtons,
                    G::ScanParams})
            set(g, Enable::On);
        // Arming disabled the scanner-port box; back in idle it is the
        // operator's again, or the position source could never be changed.
        set(G::ScannerPort, encoderPort ? Enable::On : Enable::Unchanged);
    } else if (from == ScanState::Scanning && to == ScanState::Finished) {
        // ScanParams is left out here: the parameters that arming locked stay locked while the
        // finished scan is shown, and open again on the way to Idle.
        for (G g : {G::Save, G::OpenClose, G::BScanMarks, G::CScanMarks, G::LiveBScan, G::Lists, G::ViewButtons})
            set(g, Enable::On);
        set(G::ScannerPort, encoderPort ? Enable::On : Enable::Unchanged);
    } else if (from == ScanState::Finished && to == ScanState::Idle) {
        set(G::Save, Enable::Off);
        set(G::CScanMarks, Enable::Off);
        set(G::ViewButtons, Enable::On);
        set(G::ScanParams, Enable::On);
    }
    return c;
}

bool AtScanStart(float x, float unitDivider)
{
    // Multiplying by the divider turns the display unit back into millimetres. With a divider of
    // 25.4, an X of 0.19 gives 4.826 and is inside, 0.2 gives 5.08 and is outside. Negative
    // positions count by their distance from zero.
    return std::fabs(x * unitDivider) < StartWindowMm;
}

bool AtScanStartCount(std::int32_t axis1Count)
{
    // There is no lower bound, unlike the box's window: a count of -300 is also at the start.
    // ProcessDataBlock then drops the frame itself if its X is negative.
    return axis1Count < StartWindowCount;
}

bool EncoderIdReady(std::uint32_t idWord)
{
    // Words from 0x00100000 to 0x001FFFFF pass. The controller's "no id" value of -1 stays -1
    // after the arithmetic shift, so it is never ready.
    return (static_cast<std::int32_t>(idWord) >> 20) == 1;
}

// The unit text becomes part of a printf format that FormatReadout runs with a single double, so
// it must not bring a percent sign of its own.
ReadoutFormats MakeReadoutFormats(bool inch, const QString& unitText)
{
    if (inch)
        return {QStringLiteral("L = %4.2f ") + unitText, QStringLiteral("M = %4.2f ") + unitText};
    return {QStringLiteral("L = %1.0f ") + unitText, QStringLiteral("M = %1.0f ") + unitText};
}

QString FormatReadout(const QString& format, double value, bool asX)
{
    QString text = QString::asprintf(format.toUtf8().constData(), value);
    // The replacement runs over the finished text, so a capital L in the unit would change as
    // well.
    if (asX)
        text.replace(QLatin1Char('L'), QLatin1Char('X'));
    return text;
}

float LineWidth(float effectivePitch, int shots, bool twoRows)
{
    // With two rows the shots pair up, and an odd one still takes a full pitch: 15 shots give (15
    // + 1) / 2 = 8 pitches.
    return effectivePitch * static_cast<float>(twoRows ? (shots + 1) / 2 : shots);
}

void SetupScanParams(CPulrecParam& length, CPulrecParam& width, bool inch, float w, float scanStep, int limitMm,
                     int limitIn)
{
    static const float mmSteps[] = {5.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f};
    static const float inSteps[] = {1.0f, 2.0f, 5.0f, 10.0f};
    constexpr int TextScanLength = 153;
    constexpr int TextScanWidth = 947;
    constexpr int TextMm = 17;
    constexpr int TextInch = 22;

    // The configured limit is then cut to what the row count can address, rounded down to a tenth
    // so that rounding cannot pass row 32767. A step of 0.25 reaches 8191.75 and allows 8191.7. A
    // zero, negative or non-finite step leaves the configured limit alone.
    float maxLength = static_cast<float>(inch ? limitIn : limitMm);
    // Rows are 16-bit: a length is never longer than 32767 steps.
    if (scanStep > 0.0f && std::isfinite(scanStep))
        maxLength = std::min(maxLength, std::floor(32767.0f * scanStep * 10.0f) / 10.0f);

    CParamDef ld;
    ld.index = 0;
    ld.id = 1118;
    ld.name = QStringLiteral("ScanLentghY");
    if (inch)
        setup::SetNumericDef(ld, TextScanLength, 2.0f, maxLength, 4.0f, TextInch, 1, inSteps, 4, 0);
    else
        setup::SetNumericDef(ld, TextScanLength, 50.0f, maxLength, 100.0f, TextMm, 1, mmSteps, 6, 1);
    length.Init(ld);
    length.ResetToDefault();

    const float widthSteps[] = {w, w};
    // The largest width is the whole number of line widths nearest to 1000 mm or 40 in, so it can
    // lie slightly above that figure: a line of 15 mm gives 66.67, rounded to 67 lines or 1005 mm.
    // The line width must not be zero, as it is the divisor.
    const double lines = inch ? 40.0 / w : 1000.0 / w;
    const float maxWidth = static_cast<float>(RoundHalfAway<long long>(lines)) * w;
    CParamDef wd;
    wd.index = 1;
    wd.id = 1256;
    setup::SetNumericDef(wd, TextScanWidth, w, maxWidth, w, inch ? TextInch : TextMm, 1, widthSteps, 2, 0);
    width.Init(wd);
    width.ResetToDefault();
}

ScanPageSettings LoadScanSettings(platform::RegKey& key, CPulrecParam& length, bool thicknessAllowed,
                                  bool encoderPort)
{
    ScanPageSettings s;
    length.LoadFromRegistry(key);
    s.amplitude = readFlag(key, "Amplitude", true);
    // When thickness is not allowed, both flags keep their false defaults whatever the registry
    // holds. SaveScanSettings skips the same two values, so the stored choice survives.
    if (thicknessAllowed) {
        s.thickness = readFlag(key, "ThicknessScan", false);
        s.antiReflection = readFlag(key, "AntiReflection", false);
    }
    s.hazEnabled = readFlag(key, "HAZEnabled", false);
    s.flipped = readFlag(key, "CScanFlipped", false);
    s.dacCheckB = readFlag(key, "DacCheckB", false);
    QString name;
    // The name is taken over only after a successful query; otherwise the "Default" from
    // ScanPageSettings stands.
    if (key.queryString(QStringLiteral("Encoder"), name) == platform::RegStatus::Ok)
        s.encoder = name;
    if (encoderPort)
        s.positionFromEncoderPort = readFlag(key, "PositionFromEncoderPort", false);
    return s;
}

void SaveScanSettings(platform::RegKey& key, const ScanPageSettings& s, const CPulrecParam& length,
                      bool thicknessAllowed, bool encoderPort)
{
    length.SaveToRegistry(key);
    writeFlag(key, "Amplitude", s.amplitude);
    if (thicknessAllowed) {
        writeFlag(key, "ThicknessScan", s.thickness);
        writeFlag(key, "AntiReflection", s.antiReflection);
    }
    writeFlag(key, "HAZEnabled", s.hazEnabled);
    writeFlag(key, "CScanFlipped", s.flipped);
    key.setString(QStringLiteral("Encoder"), s.encoder);
    if (encoderPort)
        writeFlag(key, "PositionFromEncoderPort", s.positionFromEncoderPort);
}

PacingDecision PaceNextFrame(std::int64_t p, std::int64_t q, std::int64_t freq, bool notFirstFrame)
{
    if (!notFirstFrame || freq <= 0)
        return {};
    const std::int64_t spare = p - q;
    // Compared in integers by cross-multiplying, so no fraction of a tick is lost. At 1000 ticks
    // per second, p = 12 and q = 2 leave 10 spare ticks: 10000 is below 15000, and the wait is 15
    // - 10 = 5 ms. If q exceeds p, the wait grows beyond 15 ms.
    if (spare * 1000 >= 15 * freq)
        return {};
    const double ms = 15.0 - static_cast<double>(spare) * 1000.0 / static_cast<double>(freq);
    return {false, std::max(0, RoundHalfAway<int>(ms))};
}

// ---------------------------------------------------------------- controller

ScanController::ScanController(ScanViews& views, ScanEncoderBox* box, ScanPageUi& ui)
    : m_views(views), m_box(box), m_ui(ui)
{
}

void ScanController::SetEncoders(std::vector<EncoderChoice> list, int selected)
{
    m_encoders = std::move(list);
    // Keeps m_selected at either -1 or a valid index of the new list. The position methods test
    // only for a negative value before indexing, so the list and the selection have to change
    // together.
    m_selected = (selected >= 0 && selected < static_cast<int>(m_encoders.size())) ? selected
                                                                                     : (m_encoders.empty() ? -1 : 0);
}

void ScanController::SelectEncoder(int index)
{
    if (index < 0 || index >= static_cast<int>(m_encoders.size()))
        return;
    // The box is asked to reset even when the same entry is chosen again, since counts taken so
    // far belong to the earlier choice.
    m_selected = index;
    if (m_box)
        m_box->RequestReset();
}

bool ScanController::boxConnected() const
{
    return m_box && m_box->IsConnected();
}

float ScanController::EncoderX() const
{
    if (m_selected < 0 || !boxConnected())
        return 0.0f;
    // On the box, X comes from the second count with the second increment, and EncoderY takes the
    // first; instrumentPositions pairs them the other way. A count of 40 at 0.5 mm with a divider
    // of 1 gives 20. The 0 returned without a box looks like a real position, so ProcessDataBlock
    // checks the connection first.
    const float c = static_cast<float>(SignedBoxCount(m_box->Count2()));
    return m_encoders[m_selected].increment2 * c / m_unitDivider;
}

float ScanController::EncoderY() const
{
    if (m_selected < 0 || !boxConnected())
        return 0.0f;
    const float c = static_cast<float>(SignedBoxCount(m_box->Count1()));
    return m_encoders[m_selected].increment1 * c / m_unitDivider;
}

bool ScanController::instrumentPositions(const INCOMING_DATA& frame, float& x, float& y) const
{
    // On false, x and y are left as the caller set them, so callers start them at zero.
    if (frame.axisCounts.size() < 2 || m_selected < 0)
        return false;
    const EncoderChoice& e = m_encoders[m_selected];
    x = e.increment1 / m_unitDivider * static_cast<float>(frame.axisCounts[0]);
    y = e.increment2 / m_unitDivider * static_cast<float>(frame.axisCounts[1]);
    return true;
}

// Acts as a press of START, which takes Armed to Idle and Scanning to Finished. Call it from those
// two states only: from Idle it would arm a scan. The state has already changed when the message
// appears.
void ScanController::stopWithError(int textId)
{
    OnStart();
    m_ui.ShowError(textId);
}

void ScanController::OnStart()
{
    if (m_linkLost)
        return;
    switch (m_state) {
    case ScanState::Idle: {
        if (m_encoderPortOption && m_scannerPort) {
            // The reset goes out before the ready test, so it is sent even when arming is then
            // refused.
            m_ui.SendCommand(CMD_RESET_ENCODERS, {});
            if (!m_ready) {
                m_ui.ShowError(TextEncoderNotReady);
                return;
            }
        }
        QString error;
        // The volume is built before any control or state changes, so a failure leaves the page
        // idle and usable.
        if (!m_views.StartScan(&error)) {
            m_ui.ShowErrorText(error);
            return;
        }
        m_ui.ShowStart(ScanState::Armed);
        m_views.CancelBScanMouseMode();
        m_ui.ApplyControls(ControlsFor(ScanState::Idle, ScanState::Armed, m_encoderPortOption));
        m_state = ScanState::Armed;
        m_views.SetScanState(m_state);
        m_saved = false;
        m_ui.ShowReadouts(FormatReadout(m_formats.first, 0.0, false), QString());
        if (m_box)
            m_box->RequestReset();
        m_ui.HoldWindowSize(true);
        break;
    }
    case ScanState::Armed:
        m_state = ScanState::Idle;
        m_views.SetScanState(m_state);
        m_ui.ShowStart(ScanState::Idle);
        m_ui.ApplyControls(ControlsFor(ScanState::Armed, ScanState::Idle, m_encoderPortOption));
        m_ui.ShowReadouts(QString(), QString());
        m_ui.HoldWindowSize(false);
        break;
    case ScanState::Scanning:
        m_ui.ApplyControls(ControlsFor(ScanState::Scanning, ScanState::Finished, m_encoderPortOption));
        // The last B-scan render comes while the views still have the Scanning state; they learn
        // of Finished afterwards.
        m_views.FinishBScan();
        m_ui.ShowStart(ScanState::Finished);
        m_state = ScanState::Finished;
        m_views.SetScanState(m_state);
        m_ui.HoldWindowSize(false);
        break;
    case ScanState::Finished:
        // Asked before anything is touched: a No leaves the finished scan and its controls as they
        // are.
        if (!m_saved && !m_ui.AskYesNo(TextDiscardScan))
            return;
        m_ui.ShowStart(ScanState::Idle);
        m_ui.ShowSaveUnsaved();
        m_state = ScanState::Idle;
        m_views.SetScanState(m_state);
        m_ui.ApplyControls(ControlsFor(ScanState::Finished, ScanState::Idle, m_encoderPortOption));
        m_ui.ShowReadouts(QString(), QString());
        m_views.ClearAfterScan();
        break;
    }
}

void ScanController::ProcessDataBlock(const INCOMING_DATA& frame)
{
    // A frame still queued when the link went belongs to no scan.
    if (m_linkLost)
        return;
    // Read once per frame, so the checks below judge the same connection state.
    m_boxConnected = boxConnected();
    // A frame without both axis counts carries no encoder.
    m_encoderPresent = frame.axisCounts.size() >= 2 ? frame.frameStatus : 0;

    switch (m_state) {
    case ScanState::Idle: {
        bool ready = false;
        if (!m_encoders.empty()) {
            if (!m_scannerPort)
                ready = m_boxConnected;
            else
                ready = m_encoderPresent != 0 && m_ready && m_idWord == m_rememberedId;
        }
        m_ui.SetStartEnabled(ready);
        break;
    }
    case ScanState::Armed: {
        if ((!m_scannerPort && !m_boxConnected) || (m_scannerPort && m_encoderPresent == 0)) {
            stopWithError(TextEncoderLost);
            return;
        }
        float x = 0.0f;
        float y = 0.0f;
        bool atStart = false;
        if (m_scannerPort) {
            // The result can be ignored: a non-zero m_encoderPresent, required above, already
            // proves that both axis counts are there, which also makes the index 0 below valid.
            instrumentPositions(frame, x, y);
            atStart = AtScanStartCount(frame.axisCounts[0]);
        } else {
            x = EncoderX();
            y = EncoderY();
            atStart = AtScanStart(x, m_unitDivider);
        }
        if (atStart) {
            m_state = ScanState::Scanning;
            m_views.SetScanState(m_state);
            // A frame slightly before zero starts the scan but is not stored: X = -2 mm switches
            // to Scanning, and the next frame is the first that can be added.
            if (x >= 0.0f)
                m_views.AddFrame(x, y, frame);
        }
        m_views.Redraw();
        break;
    }
    case ScanState::Scanning: {
        // Marked ahead of the checks, so that FinishBScan finds the mark even if this frame stops
        // the scan.
        m_views.MarkBScanHoldsScan();
        if (!m_scannerPort && !m_boxConnected) {
            stopWithError(TextEncoderLost);
            return;
        }
        // A missing encoder ends the scan here only while the last id answer still matches.
        // Otherwise the status bits below decide, and a frame without counts is skipped.
        if (m_scannerPort && m_encoderPresent == 0 && m_ready && m_idWord == m_rememberedId) {
            stopWithError(TextEncoderLost);
            return;
        }
        // Both low bits must be set: 3 and 7 pass, 1 and 2 stop the scan.
        if (m_scannerPort && (frame.encoderStatus & 3) != 3) {
            stopWithError(TextEncoderStatusBad);
            return;
        }
        float x = 0.0f;
        float y = 0.0f;
        if (m_scannerPort) {
            if (!instrumentPositions(frame, x, y))
                return;   // no counts: nothing to place (the checks above stop a lost encoder)
        } else {
            x = EncoderX();
            y = EncoderY();
        }
        m_views.AddFrame(x, y, frame);
        m_ui.ShowReadouts(FormatReadout(m_formats.first, x, false),
                          FormatReadout(m_formats.first, std::floor(y + m_lineWidth), true));
        break;
    }
    case ScanState::Finished:
        m_ui.SetStartEnabled(true);
        break;
    }
}

void ScanController::OnEncoderStatus(const void* payload, int length)
{
    // A short answer is no answer: nothing taken, nothing changed.
    if (m_linkLost || length < 0 || (length > 0 && (length < 12 || !payload)))
        return;
    // An empty answer clears the words and the ready flag, while one of 1 to 11 bytes was refused
    // above and leaves the previous answer in force.
    m_statusWord = 0;
    m_idWord = -1;
    m_thirdWord = 0;
    if (length == 0) {
        m_ready = false;
        return;
    }
    const auto* p = static_cast<const std::uint8_t*>(payload);
    m_statusWord = lnk::GetU32(p);
    m_idWord = static_cast<std::int32_t>(lnk::GetU32(p + 4));
    m_thirdWord = lnk::GetU32(p + 8);
    m_ready = EncoderIdReady(static_cast<std::uint32_t>(m_idWord));
    // START is the way out of an armed or running scan: only an idle page
    // lets the encoder status switch it.
    if (m_state == ScanState::Idle)
        m_ui.SetStartEnabled(!m_encoders.empty() && m_encoderPresent != 0 && m_ready);
    // The first ready id is kept for the controller's lifetime, as m_firstId is never set again.
    // Later frames compare against it.
    if (m_ready && m_firstId) {
        m_rememberedId = m_idWord;
        m_firstId = false;
    }
}

void ScanController::OnScannerPort(bool checked)
{
    if (!m_encoderPortOption)
        return;
    m_scannerPort = checked;
    m_ui.SetPollTimer(checked);
}

void ScanController::OnPollTimer()
{
    if (m_scannerPort && !m_linkLost)
        m_ui.SendCommand(CMD_REQUEST_ENCODER_ID, {});
}

bool ScanController::OnLinkLost()
{
    if (m_linkLost)
        return m_state == ScanState::Finished;
    // Has to come before m_linkLost is set, because OnStart returns at once when it is. A scan
    // being recorded becomes Finished and an armed one Idle, without a question.
    if (m_state == ScanState::Scanning || m_state == ScanState::Armed)
        OnStart();
    m_linkLost = true;
    m_ui.SetPollTimer(false);
    m_ui.SetStartEnabled(false);
    // Applied after OnStart, whose transition may just have enabled the scanner-port box.
    ControlChange off{};
    off.fill(Enable::Unchanged);
    off[static_cast<int>(ScanControlGroup::ScannerPort)] = Enable::Off;
    m_ui.ApplyControls(off);
    return m_state == ScanState::Finished;
}

int ScanController::CloseQuestion() const
{
    if (m_state != ScanState::Finished || m_saved)
        return 0;
    return m_linkLost ? TextDiscardScan : TextLeaveUnsaved;
}

} // namespace cscan
