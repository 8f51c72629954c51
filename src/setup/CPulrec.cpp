/*
 * Holds the pulser and receiver settings as a set of parameter records and keeps the instrument,
 * the A-scan painter, the gates, the DAC curve and the FFT limits in step with them. Init() builds
 * the records and has to run first, since the other methods read and write them by index. A
 * changed record reaches the instrument through SendParamToInstrument(), or through a setter that
 * sends its own command, and only while the setup is live. The setters and Apply() also recompute
 * what depends on the new value and tell the owner window. Saving and loading work on the same
 * records plus the DAC points, curve offsets, FFT markers and post gain kept beside them.
 */
#include "setup/CPulrec.h"

#include "common/InstrumentProtocol.h"
#include "common/RoundHalfAway.h"
#include "palette/CColorRepresentation.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/CShotsManager.h"
#include "setup/ParamTexts.h"
#include "setup/PulrecHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int IdMeasValue = 1042;
constexpr int IdGateAAlarm = 1003;
constexpr int IdGateBAlarm = 1004;
constexpr int IdPulserMode = 1060;
constexpr int IdHold = 1036;
// Compared with DBMM to tell whether attenuation is in use. It lies just under the smallest metric
// step: one step of 0.001 is above 0.0009 and counts as on, 0 counts as off.
constexpr float AttenuationOn = 0.0009f;

QByteArray u16Payload(std::uint16_t v)
{
    QByteArray b(2, '\0');
    lnk::PutU16(reinterpret_cast<std::uint8_t*>(b.data()), v);
    return b;
}

QByteArray f32Payload(float v)
{
    QByteArray b(4, '\0');
    lnk::PutF32(reinterpret_cast<std::uint8_t*>(b.data()), v);
    return b;
}

// One sink serves the whole process, not one per set. As a local static it is built on first use,
// so it can be installed from another static initializer whatever the order of start-up.
setup::CommandSink& commandSink()
{
    static setup::CommandSink sink;
    return sink;
}

} // namespace

namespace setup {

// Returns the sink that was installed before, so that a caller can put it back afterwards.
CommandSink SetPulrecCommandSink(CommandSink sink)
{
    CommandSink previous = std::move(commandSink());
    commandSink() = std::move(sink);
    return previous;
}

// Without a sink the command is dropped silently. There is no check for a live setup here; that is
// the caller's part, as in CPulrec::send().
void SendPulrecCommand(std::uint32_t code, const QByteArray& payload)
{
    if (commandSink())
        commandSink()(code, payload);
}

} // namespace setup

CPulrec::CPulrec(CInstrumentSetup* setup)
    : CParamCollection(setup)
{
}

CPulrec::~CPulrec()
{
    // The FFT work area belongs to this set and goes with it; the painter and the owner window are
    // only referred to and are not deleted here.
    FreeFftData();
}

// ---------------------------------------------------------------- helpers

void CPulrec::force(int index, float v)
{
    // The value is written while the record is enabled, and the record ends up disabled whatever
    // its state was before. Use this only for records that the user must not change afterwards.
    setEnabled(index, true);
    setValue(index, v);
    setEnabled(index, false);
}

bool CPulrec::isRfDisplay() const
{
    // Mode 4, the FFT display, counts as RF as well: the instrument gets the same signal format
    // for both, and the painter is given mode 3 in its place.
    const int d = GetIntValue(Display);
    return d == 3 || d == 4;
}

bool CPulrec::sends() const
{
    return GetSetup() && GetSetup()->IsLive();
}

void CPulrec::send(std::uint32_t code, const QByteArray& payload) const
{
    if (sends())
        setup::SendPulrecCommand(code, payload);
}

CBaseFocalLaw* CPulrec::focalLaw() const
{
    // The result is null without a setup and also when the setup's focal law is of another kind,
    // so callers test it.
    return GetSetup() ? dynamic_cast<CBaseFocalLaw*>(GetSetup()->GetFocalLaw()) : nullptr;
}

float CPulrec::velocityFactor() const
{
    const CBaseFocalLaw* law = focalLaw();
    const float v = law ? law->GetUSVelocity() : 0.0f;
    // Half the velocity, scaled by 1000. With 5900 m/s the result is 2.95, the millimetres of
    // one-way path per microsecond of echo time. 0 stands for "velocity not known"; test for it
    // before dividing.
    return v > 0.0f ? v / 2000.0f : 0.0f;
}

float CPulrec::probeDelay() const
{
    const CBaseFocalLaw* law = focalLaw();
    return law ? law->GetProbeDelay() : 0.0f;
}

setup::IPulrecMeasure* CPulrec::measure() const
{
    return GetSetup() ? dynamic_cast<setup::IPulrecMeasure*>(GetSetup()->GetMeasure()) : nullptr;
}

void CPulrec::updateGates()
{
    // The measure object is asked for a different interface than in measure(), so one of the two
    // casts can succeed where the other gives null.
    if (auto* m = GetSetup() ? dynamic_cast<setup::IFocalLawMeasure*>(GetSetup()->GetMeasure()) : nullptr)
        m->UpdateGates(3);
}

void CPulrec::updateDistanceFormat()
{
    setup::IPulrecMeasure* m = measure();
    if (!m)
        return;
    // In inches the format is the same for every range. In millimetres it turns on a range of 20:
    // a range of 10 gives 10 / 200 = 0.05 and two decimals, a range of 100 gives 0.5 and one
    // decimal. So it has to be set again when a metric range changes.
    if (GetSetup() && GetSetup()->IsInch())
        m->SetDistanceFormat(QStringLiteral("%5.3f ") + setup::ParamText(22));
    else if (value(Range) / 200.0f < 0.1f)
        m->SetDistanceFormat(QStringLiteral("%4.2f ") + setup::ParamText(17));
    else
        m->SetDistanceFormat(QStringLiteral("%3.1f ") + setup::ParamText(17));
}

void CPulrec::notifyAll()
{
    // Some of these ids, such as the gate alarms and the measured value, are not records of this
    // set. The window is told of them too because what it shows for them depends on the settings
    // here.
    for (int id : {IdPulserMode, IdGateAAlarm, IdGateBAlarm, int(IdDACMode), int(IdDisplay), IdMeasValue})
        NotifyParam(id);
}

void CPulrec::releaseIfHeld()
{
    if (m_holdState != 0)
        ReleaseHold();
}

void CPulrec::painterReadouts()
{
    if (!m_painter)
        return;
    // The measured value is looked up through the setup because it is not in this set. If a record
    // is not found, an empty text is passed, so no old reading stays on the label.
    const CPulrecParam* meas = GetSetup() ? GetSetup()->FindParam(IdMeasValue) : nullptr;
    m_painter->SetLabelTitle(meas ? meas->FormatValue() : QString());
    m_painter->SetLabelText(GetParam(Gain) ? GetParam(Gain)->FormatValue() : QString());
}

void CPulrec::setPainterGainsFromSaved()
{
    if (!m_painter)
        return;
    // Curves are numbered from 1 in the painter and from 0 in the array. The gains come from the
    // saved offsets, not from the Curve1 to Curve3 records that Apply() uses.
    for (int k = 1; k <= 3; ++k)
        m_painter->SetCurveGain(k, m_savedCurveOffsets[k - 1], true);
}

void CPulrec::painterGainsZero()
{
    if (!m_painter)
        return;
    m_painter->SetCurveGain(1, 0, false);
    m_painter->SetCurveGain(2, 0, false);
    m_painter->SetCurveGain(3, 0, true);
}

void CPulrec::resetFftMarkers()
{
    // -1 in both fields means that the marker is not set. The third field is left as it is, just
    // as Load() does for files without markers.
    for (FftMarker& m : m_fftMarkers) {
        m.first = -1;
        m.second = -1.0f;
    }
    fftMeasure = -1;
}

// ---------------------------------------------------------------- creation

void CPulrec::Init()
{
    const bool inch = GetSetup() && GetSetup()->IsInch();
    const bool coupled = GetSetup() && GetSetup()->coupling != 0;

    static const float one[] = {1.0f};
    static const float dbmmMm[] = {0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f};
    static const float dbmmIn[] = {0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f};
    static const float delay[] = {0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1, 2, 5, 10, 20, 50, 100};
    static const float freq[] = {0.1f, 0.5f, 1.0f, 5.0f};
    static const float gain[] = {0.5f, 1, 2, 6, 20};
    static const float prf[] = {1, 10, 50, 100, 200};
    static const float width[] = {5, 10, 20, 50};
    static const float rangeMm[] = {0.1f, 0.2f, 0.5f, 1, 2, 5, 10, 20, 50, 100};
    static const float rangeIn[] = {0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1, 2, 5};
    static const float reject[] = {1, 2, 5, 10, 20, 50};
    static const float fft[] = {0.1f, 0.2f, 0.5f};

    using setup::SetListDef;
    using setup::SetNumericDef;
    using setup::ParamText;
    const QStringList offOn = {ParamText(78), ParamText(77)};

    struct Spec
    {
        int index;
        int id;
        const char* name;
        int tag;
        bool send;
    };
    // One row per record. The array is sized by ParamTotal, so a forgotten row would still
    // compile: it would be all zero and set up record 0 a second time. The last column decides
    // whether a change of the record is meant for the instrument.
    static const Spec specs[ParamTotal] = {
        {AttDisp, IdAttDisp, "AttDisp", 0, false},
        {DacCurve, IdDacCurve, "DacCurve", 0, false},
        {DACMode, IdDACMode, "DACMode", 0, true},
        {DACPoints, IdDACPoints, "DACPoints", 0, false},
        {DBMM, IdDBMM, "DBMM", 0, false},
        {DisplayDelay, IdDisplayDelay, "DisplayDelay", 0, false},
        {Display, IdDisplay, "Display", 1, true},
        {Filter, IdFilter, "Filter", 1, true},
        {FrequencyMax, IdFrequencyMax, "FrequencyMax", 1, true},
        {FrequencyMin, IdFrequencyMin, "FrequencyMin", 1, true},
        {FiringLevel, IdFiringLevel, "FiringLevel", 1, true},
        {Gain, IdGain, "Gain", 0, false},
        {PRF, IdPRF, "PRF", 1, true},
        {PulseWidth, IdPulseWidth, "PulseWidth", 0, false},
        {Range, IdRange, "Range", 0, false},
        {Reject, IdReject, "Reject", 1, true},
        {LowFFT, IdLowFFT, "LowFFT", 0, false},
        {HighFFT, IdHighFFT, "HighFFT", 0, false},
        {Curve1, IdCurve1, "Curve1", 0, false},
        {Curve2, IdCurve2, "Curve2", 0, false},
        {Curve3, IdCurve3, "Curve3", 0, false},
    };

    // The count comes before the loop, which uses the records from GetParam() without a null test.
    SetParamCount(ParamTotal);
    SetParamSender(this);
    m_savedCurveOffsets = {0, 0, 0};

    for (const Spec& s : specs) {
        CParamDef d;
        d.index = static_cast<short>(s.index);
        d.id = static_cast<short>(s.id);
        d.name = QString::fromLatin1(s.name);
        d.sendToInstrument = s.send ? 1 : 0;
        d.enabled = 1;
        switch (s.index) {
        case AttDisp:
            SetListDef(d, 215, offOn, coupled ? 1.0f : 0.0f, true);
            break;
        // Two fixed entries come first, then the pairs from 1 to 14, so the pair of n is at list
        // position n + 1: position 5 is plus or minus 4. Load() relies on this when it converts
        // older files.
        case DacCurve: {
            QStringList items = {ParamText(95), ParamText(94)};
            for (int n = 1; n <= 14; ++n)
                items << ParamText(96) + QChar(0x00B1) + QString::number(n) + ParamText(21);
            SetListDef(d, 63, items, 0, false);
            d.enabled = 0;
            break;
        }
        // The list position is the mode number tested elsewhere: 1 is the mode in which DacCurve
        // may be chosen, 2 switches on the painter's TCG, and 3 is the one in which Apply() can
        // leave DACPoints enabled.
        case DACMode:
            SetListDef(d, 62, {ParamText(78), ParamText(81), ParamText(80), ParamText(79)}, 0, true);
            break;
        case DACPoints:
            SetNumericDef(d, 61, 0, MaxDacPoints, 0, 0, 0, one, 1, 0);
            d.enabled = 0;
            break;
        case DBMM:
            if (inch)
                SetNumericDef(d, 118, 0, 50, 0, 0, 2, dbmmIn, 9, 3);
            else
                SetNumericDef(d, 88, 0, 2, 0, 0, 3, dbmmMm, 9, 3);
            break;
        case DisplayDelay:
            SetNumericDef(d, 38, 0, 400, 0.15f, 20, 2, delay, 13, 3);
            break;
        case Display:
            SetListDef(d, 40, {ParamText(72), ParamText(83), ParamText(84), ParamText(75), QStringLiteral("FFT")}, 0,
                 true);
            break;
        case Filter:
            SetListDef(d, 34, offOn, 1, true);
            break;
        case FrequencyMax:
            SetNumericDef(d, 202, 0, 20, 20, 26, 2, freq, 4, 0);
            break;
        case FrequencyMin:
            SetNumericDef(d, 198, 0, 20, 0, 26, 2, freq, 4, 0);
            break;
        case FiringLevel:
            SetNumericDef(d, 67, 1, 12, 12, 0, 0, one, 1, 0);
            break;
        case Gain:
            SetNumericDef(d, 32, 0, 100, 30, 21, 1, gain, 5, 1);
            break;
        case PRF:
            SetNumericDef(d, 31, 16, 5000, 1500, 25, 0, prf, 5, 0);
            break;
        case PulseWidth:
            SetNumericDef(d, 30, 40, 600, 100, 66, 0, width, 4, 0);
            break;
        // The inch limits match the metric ones: 787.4 in is 20000 mm, and the default of 3.937 in
        // is 100 mm. The threshold and the decimals below it belong to the unit as well, so change
        // both branches together.
        case Range:
            d.dualRange = 1;
            d.thresholdStep = 2;
            if (inch) {
                SetNumericDef(d, 37, 0.02f, 787.4f, 3.937f, 22, 2, rangeIn, 12, 3);
                d.decimalsBelow = 3;
                d.threshold = 4;
            } else {
                SetNumericDef(d, 37, 0.5f, 20000, 100, 17, 0, rangeMm, 10, 3);
                d.decimalsBelow = 1;
                d.threshold = 100;
            }
            break;
        case Reject:
            SetNumericDef(d, 39, 0, 99, 0, 71, 0, reject, 6, 2);
            break;
        case LowFFT:
            // No label text of their own: they show the frequency limits' labels.
            SetNumericDef(d, 198, 0.1f, 19.9f, 0.1f, 26, 1, fft, 3, 0);
            break;
        case HighFFT:
            SetNumericDef(d, 202, 0.2f, 20, 20, 26, 1, fft, 3, 0);
            break;
        case Curve1:
        case Curve2:
        case Curve3:
            SetNumericDef(d, 63, -30, 30, 0, 21, 0, one, 1, 0);
            break;
        default:
            break;
        }
        CPulrecParam* p = GetParam(s.index);
        p->Init(d, s.tag);
        if (GetSetup())
            GetSetup()->RegisterParam(this, *p);
    }
    // Reads the Range value, so it has to follow the loop that gives the record its default.
    updateDistanceFormat();
    m_lastNyquist = 0.0f;
}

CPulrecParam* CPulrec::GetDacPointsParam()
{
    // DACPoints is record 3, so at least four records must exist. Before Init() the caller gets
    // null.
    return GetParamCount() < 4 ? nullptr : GetParam(DACPoints);
}

CPulrecParam* CPulrec::GetRangeParam()
{
    return GetParamCount() < 15 ? nullptr : GetParam(Range);
}

// ---------------------------------------------------------------- notifications

void CPulrec::AttachWindow(HWND hWnd)
{
    // A null or dead handle simply detaches, as later notifications test the window again. A live
    // window is told at once, so that it starts with the current state.
    m_ownerWindow = hWnd;
    if (platform::IsWindow(hWnd))
        notifyAll();
}

void CPulrec::NotifyParam(int id)
{
    // SendMessage returns only after the window has handled the message, so the handler may read
    // this set while the calling method is still at work. The message carries the setup, not this
    // set.
    if (platform::IsWindow(m_ownerWindow))
        platform::SendMessage(m_ownerWindow, WM_PARAM_CHANGED, static_cast<WPARAM>(id),
                              reinterpret_cast<LPARAM>(GetSetup()));
}

// ---------------------------------------------------------------- instrument

void CPulrec::SendParamToInstrument(short id, float v)
{
    // m_ownSend is set while a setter writes the record and sends the command itself; without this
    // test the instrument would get the change twice.
    if (m_ownSend || !sends())
        return;
    // Rounded for the commands with a whole-number payload. The two frequency commands send the
    // unrounded value instead.
    const auto n = static_cast<std::uint16_t>(RoundHalfAway(v));
    switch (id) {
    case IdFilter:
        send(CMD_SET_FILTER, u16Payload(n));
        break;
    case IdFrequencyMax:
        send(CMD_SET_FREQ_MAX, f32Payload(v));
        break;
    case IdFrequencyMin:
        send(CMD_SET_FREQ_MIN, f32Payload(v));
        break;
    case IdFiringLevel:
        // The record counts the levels from 1, the instrument from 0: level 12 goes out as 11.
        send(CMD_SET_FIRING_LEVEL, u16Payload(static_cast<std::uint16_t>(n - 1)));
        break;
    case IdPRF:
        send(CMD_SET_PRF, u16Payload(n));
        break;
    case IdReject:
        send(CMD_SET_REJECT, u16Payload(n));
        break;
    // DACMode and Display are flagged for sending in Init() but have no command here; the display
    // mode goes out from SetDisplayMode().
    default:
        break;
    }
}

void CPulrec::SetDisplayMode(short mode, int apply)
{
    // A refused FFT request leaves the record, the instrument and the painter untouched. Callers
    // that need to know have to read Display back.
    if (mode == 4 && !IsFftAvailable())
        return;
    setValue(Display, mode);
    if (!apply)
        return;
    if (sends()) {
        // Six bytes: a 16-bit field, then at offset 2 the 32-bit flag that is 1 for modes 3 and 4.
        // It is sent ahead of the mode. As sends() has been tested, both commands go straight to
        // the sink.
        QByteArray format(6, '\0');
        auto* b = reinterpret_cast<std::uint8_t*>(format.data());
        lnk::PutU16(b, 0xFFFF);
        lnk::PutU32(b + 2, isRfDisplay() ? 1u : 0u);
        setup::SendPulrecCommand(CMD_SET_SIGNAL_FORMAT, format);
        setup::SendPulrecCommand(CMD_SET_DISPLAY_MODE, u16Payload(static_cast<std::uint16_t>(mode)));
    }
    // The painter is not given mode 4; the FFT display is drawn on top of its mode 3.
    if (m_painter)
        m_painter->SetDisplayMode(GetIntValue(Display) == 4 ? 3 : mode);
}

void CPulrec::SetFrequencyMin(float v)
{
    // The given value goes out, also when the record clamps it; the record
    // itself stays quiet so that the change is sent once.
    m_ownSend = true;
    setValue(FrequencyMin, v);
    m_ownSend = false;
    // send() does not look at m_ownSend, so this one command goes out although the record was kept
    // quiet.
    send(CMD_SET_FREQ_MIN, f32Payload(v));
}

void CPulrec::SetFrequencyMax(float v)
{
    m_ownSend = true;
    // As in SetFrequencyMin(): with a limit of 20, a call with 25 leaves 20 in the record but
    // sends 25.
    setValue(FrequencyMax, v);
    m_ownSend = false;
    send(CMD_SET_FREQ_MAX, f32Payload(v));
}

void CPulrec::SetDisplayDelay(float v, int apply)
{
    // With apply 0 only the record changes, and the gates, curve and timing stay those of the old
    // delay until a later call brings them up to date.
    setValue(DisplayDelay, v);
    if (!apply)
        return;
    updateGates();
    ComputeDacCurve(GetIntValue(DACPoints));
    // A held A-scan was taken with the old delay, so the hold ends. With a stored scan the hold is
    // kept.
    if (m_holdState != 0 && !(GetSetup() && GetSetup()->IsStoredScan()))
        ReleaseHold();
    ComputeTiming();
}

void CPulrec::SetRange(float v, int apply)
{
    setValue(Range, v);
    if (!apply)
        return;
    ComputeDacCurve(GetIntValue(DACPoints));
    if (m_holdState != 0 && !(GetSetup() && GetSetup()->IsStoredScan()))
        ReleaseHold();
    // The inch format does not depend on the range, so only the metric one is renewed.
    if (!(GetSetup() && GetSetup()->IsInch()))
        updateDistanceFormat();
    ComputeTiming();
    updateGates();
    UpdateFftLimits();
    // Whether FFT is possible is judged after the timing has been computed for the new range. If
    // it no longer is, the display falls back to mode 3, which uses the same signal format.
    if (GetIntValue(Display) == 4 && !IsFftAvailable())
        SetDisplayMode(3, 1);
}

// ---------------------------------------------------------------- painter

void CPulrec::AttachAScanPainter(setup::IPulrecPainter* p)
{
    // The painter is not owned: whoever destroys it must first attach null here, or later calls
    // would use a dangling pointer.
    m_painter = p;
    if (!p) {
        updateGates();
        return;
    }
    // Read before the calls below can change it. The flag stays on only if the painter already had
    // it and the DAC mode is 2; attaching does not switch it on.
    const int tcgFlag = p->GetTcgFlag();
    p->SetDisplayMode(GetIntValue(Display));
    if (GetIntValue(DACPoints) > 1)
        UpdatePainterCurves();
    p->SetTcgFlag(GetIntValue(DACMode) == 2 && tcgFlag ? 1 : 0);
    p->DrawOverlays();
    p->NotifyListener(8);
    // A new painter has no trace of its own yet, so in hold it is given the kept A-scan. The count
    // is clamped because it is used as the length of a fixed buffer.
    if (m_holdState == 1) {
        const int n = std::clamp<int>(m_lastAScanCount, 0, CurvePoints);
        if (setup::IPulrecMeasure* m = measure())
            m->EvaluateGates(m_lastAScan.data(), n);
        p->SetAScan(m_lastAScan.data(), n);
    }
    updateGates();
    p->SetFreezeIndicator(m_holdState);
    // Comes after the gate evaluation, so that the label does not show a measured value from
    // before it.
    painterReadouts();
}

// ---------------------------------------------------------------- defaults, apply, copy

void CPulrec::ResetToDefaults()
{
    // Apply() raises this limit to 1 in DAC mode 1, which would keep the default of 0 out of
    // reach.
    if (CPulrecParam* p = GetParam(DacCurve))
        p->SetMinLimit(0, true);
    for (int i = 0; i < GetParamCount(); ++i) {
        CPulrecParam* p = GetParam(i);
        // Each record is enabled before its default is written; the ones that do not fit the
        // default modes are disabled again below.
        p->SetEnabled(true);
        p->SetValue(p->GetDefaultValue());
    }
    const setup::IPulrecMeasure* m = measure();
    if (GetIntValue(DACMode) != 3 || value(DBMM) > AttenuationOn)
        setEnabled(DACPoints, false);
    else if (CPulrecParam* p = GetParam(DACPoints))
        p->SetMaxLimit(m && m->IsGateAOn() ? MaxDacPoints : value(DACPoints), false);
    if (GetIntValue(DACMode) != 1 || isRfDisplay())
        setEnabled(DacCurve, false);
    setEnabled(Reject, !isRfDisplay());
    notifyAll();
    if (m_painter) {
        m_painter->SetCurvesShown(0);
        m_painter->DrawOverlays();
        if (m_painter->GetFreezeIndicator() == 1)
            m_painter->ShowOwnTrace();
    }
}

void CPulrec::Apply()
{
    const bool inch = GetSetup() && GetSetup()->IsInch();
    // The limits follow the velocity v within the fixed limits of Init(). With 5900 m/s the
    // minimum is 5900 / 8000 = 0.7375 mm, and the maximum would be 20650 mm but is held at 20000.
    // Without a known velocity the old limits stay.
    if (CPulrecParam* r = GetParam(Range)) {
        const float v = velocityFactor() * 2000.0f;
        if (v > 0.0f) {
            r->SetMinLimit(std::max(v / 8000.0f, inch ? 0.02f : 0.5f), false);
            r->SetMaxLimit(std::min(v * 3.5f, inch ? 787.4f : 20000.0f), false);
        }
    }
    // In DAC mode 1 list position 0 cannot be chosen; in the other modes it can.
    if (CPulrecParam* p = GetParam(DacCurve))
        p->SetMinLimit(GetIntValue(DACMode) == 1 ? 1 : 0, false);
    const setup::IPulrecMeasure* m = measure();
    // Points can be added only while gate A is on. With it off the maximum is the present count: a
    // curve of 3 points can then shrink but not grow.
    if (GetIntValue(DACMode) == 3 && value(DBMM) <= AttenuationOn) {
        if (CPulrecParam* p = GetParam(DACPoints))
            p->SetMaxLimit(m && m->IsGateAOn() ? MaxDacPoints : value(DACPoints), false);
    } else {
        setEnabled(DACPoints, false);
    }
    // Only switches off. A DacCurve that is already disabled stays so here, even if the mode would
    // allow it.
    if (GetIntValue(DACMode) != 1 || isRfDisplay())
        setEnabled(DacCurve, false);
    setEnabled(Reject, !isRfDisplay());
    ComputeDacCurve(GetIntValue(DACPoints));
    if (m_painter) {
        m_painter->SetDisplayMode(GetIntValue(Display) == 4 ? 3 : GetIntValue(Display));
        // A curve needs at least two points, so with none or one nothing is drawn and the gains
        // are not passed on.
        if (GetIntValue(DACPoints) < 2) {
            m_painter->ShowDacCurves(0);
        } else {
            m_painter->SetCurveGain(1, GetIntValue(Curve1), true);
            m_painter->SetCurveGain(2, GetIntValue(Curve2), true);
            m_painter->SetCurveGain(3, GetIntValue(Curve3), true);
        }
        if (GetIntValue(DACMode) == 2)
            m_painter->SetTcgActive(1);
        painterReadouts();
        m_painter->SetAScan(m_lastAScan.data(), std::clamp<int>(m_lastAScanCount, 0, CurvePoints));
    }
    // 24.9 is the 25 that LoadFromRegistry() allows for HighFFT less the gap of 0.1 kept between
    // the two.
    if (CPulrecParam* p = GetParam(LowFFT)) {
        p->SetMaxLimit(24.9f, false);
        p->SetMinLimit(0.1f, false);
    }
    updateDistanceFormat();
    // The mode is the one already in the record; the call is made for its side effects, which send
    // the signal format and mode to a live instrument again.
    SetDisplayMode(static_cast<short>(GetIntValue(Display)), 1);
    UpdateFftLimits();
    if (GetIntValue(DACPoints) > 1 && m_painter)
        UpdatePainterCurves();
    // The frequency limits can be edited only while the filter is on.
    setEnabled(FrequencyMin, GetIntValue(Filter) == 1);
    setEnabled(FrequencyMax, GetIntValue(Filter) == 1);
    notifyAll();
}

void CPulrec::CopyFrom(const CParamCollection& other)
{
    const auto* o = dynamic_cast<const CPulrec*>(&other);
    if (!o || o == this)
        return;
    // The fields beside the records are copied one by one below, so a new field has to be added
    // there too. fftWork is left out: FreeFftData() deletes it, and a shared pointer would be
    // freed twice. The painter pointer is shared, since neither set owns it.
    CParamCollection::CopyFrom(other);
    m_dacPoints = o->m_dacPoints;
    m_dacCurve = o->m_dacCurve;
    m_heldSource = o->m_heldSource;
    m_lastAScan = o->m_lastAScan;
    m_tcgFactors = o->m_tcgFactors;
    m_savedReject = o->m_savedReject;
    m_savedCurveOffsets = o->m_savedCurveOffsets;
    m_lastAScanCount = o->m_lastAScanCount;
    m_holdState = o->m_holdState;
    m_holdGain = o->m_holdGain;
    m_painter = o->m_painter;
    m_samplesPerShot = o->m_samplesPerShot;
    m_rangeTime = o->m_rangeTime;
    m_delayCount = o->m_delayCount;
    m_ticksPerPairMinus1 = o->m_ticksPerPairMinus1;
    m_leftoverTicks = o->m_leftoverTicks;
    m_pairCount = o->m_pairCount;
    m_stagedRecord = o->m_stagedRecord;
    postGainOn = o->postGainOn;
    postGainDb = o->postGainDb;
    m_lastNyquist = o->m_lastNyquist;
    m_fftMarkers = o->m_fftMarkers;
    fftMeasure = o->fftMeasure;
}

// ---------------------------------------------------------------- file section

void CPulrec::Store(int withSteps, platform::BinaryWriter& file)
{
    // Load() reads the parts back in just this order, without tags or lengths. Adding a field
    // means a new version number and a matching branch there.
    StoreCommonBody(withSteps, file);
    const int submode = GetSetup() ? GetSetup()->GetSubmode() : 0;
    if (GetSetup() && GetSetup()->GetPalette()) {
        GetSetup()->GetPalette()->WriteToStream(file, submode);
    } else {
        // The palette part has to be written even when there is none to save; without it the
        // reader would take the fields that follow for palette data.
        CColorRepresentation fallback;
        fallback.WriteToStream(file, submode);
    }
    const bool fft = GetIntValue(Display) == 4;
    // A flag of 0 is followed by no marker data. A flag of 1 is followed by the selection and
    // three markers of 12 bytes, 40 bytes together.
    file.i32(fft ? 1 : 0);
    if (fft) {
        file.i32(fftMeasure);
        for (const FftMarker& m : m_fftMarkers) {
            file.i32(m.first);
            file.f32(m.second);
            file.i32(m.third);
        }
    }
    for (std::int32_t v : m_savedCurveOffsets)
        file.i32(v);
    file.i32(postGainOn);
    file.f32(postGainDb);
}

bool CPulrec::Load(platform::BinaryReader& r, int version)
{
    if (version < 0 || version > 7)
        return false;
    // Older versions have fewer records: 16 before version 5, 18 in version 5. New records
    // therefore belong at the end, or the indices of the old ones would shift.
    const int count = version < 5 ? 16 : version == 5 ? 18 : ParamTotal;
    if (GetParamCount() < count)
        return false;

    // Everything after the common body is read before anything changes, so
    // that a damaged section leaves the set as it was.
    const qint64 start = r.pos();
    if (!SkipCommonBody(r, count))
        return false;

    // The palette is read into a scratch copy, so that a failure further on leaves the one in use
    // alone.
    CColorRepresentation scratch;
    if (version >= 2) {
        if (const CColorRepresentation* palette = GetSetup() ? GetSetup()->GetPalette() : nullptr)
            scratch.CopyClamped(palette);
        if (!scratch.ReadFromStream(r))
            return false;
    }
    // What a file without FFT data leaves behind: no selection and markers that are not set. The
    // offsets and the post gain below keep their present values instead if the file is too old to
    // have them.
    std::int32_t measureSel = -1;
    std::array<FftMarker, 3> markers = m_fftMarkers;
    for (FftMarker& m : markers) {
        m.first = -1;
        m.second = -1.0f;
    }
    if (version >= 5 && r.i32() != 0) {
        measureSel = r.i32();
        for (FftMarker& m : markers) {
            m.first = r.i32();
            m.second = r.f32();
            m.third = r.i32();
        }
    }
    std::array<std::int32_t, 3> offsets = m_savedCurveOffsets;
    if (version >= 6) {
        for (std::int32_t& v : offsets)
            v = r.i32();
    }
    std::int32_t gainOn = postGainOn;
    float gainDb = postGainDb;
    if (version >= 7) {
        gainOn = r.i32();
        gainDb = r.f32();
    }
    const qint64 end = r.pos();
    // The order of the tests matters: LoadCommonBody() is the step that changes the records, and
    // it runs only once the rest has been read without error. The last seek puts the reader behind
    // the whole section for whatever comes next.
    if (!r.ok() || !r.seek(start) || !LoadCommonBody(r, count) || !r.seek(end))
        return false;

    notifyAll();
    // With keepPaletteOnLoad set, the palette has still been read, to get past it, but is not
    // taken over.
    if (version >= 2 && GetSetup() && GetSetup()->GetPalette() && !GetSetup()->keepPaletteOnLoad)
        GetSetup()->GetPalette()->CopyClamped(&scratch);
    m_fftMarkers = markers;
    fftMeasure = measureSel;
    m_savedCurveOffsets = offsets;
    if (version <= 5 && !isRfDisplay() && GetIntValue(DACMode) == 1) {
        // Older files kept one symmetric offset pair in DacCurve.
        const int d = GetIntValue(DacCurve);
        // DacCurve holds a list position, one more than the offset. Position 5 gives Curve1 = 4
        // and Curve2 = -4, with Curve3 at 0. The tests are the limits of the curve records.
        if (d - 1 >= -30 && d - 1 <= 30) {
            setValue(Curve1, static_cast<float>(d - 1));
            NotifyParam(IdCurve1);
        }
        if (1 - d >= -30 && 1 - d <= 30) {
            setValue(Curve2, static_cast<float>(1 - d));
            NotifyParam(IdCurve2);
        }
        setValue(Curve3, 0);
        NotifyParam(IdCurve3);
    }
    postGainOn = gainOn;
    postGainDb = gainDb;
    return true;
}

// ---------------------------------------------------------------- registry

void CPulrec::SaveToRegistry(platform::RegKey& key)
{
    SaveParamsToRegistry(key);
    // Clamped because the count is used as an index into m_dacPoints. With no points nothing is
    // written, and a list left in the key does no harm: loading asks for a count of at least 1.
    const int n = std::clamp(GetIntValue(DACPoints), 0, MaxDacPoints);
    if (n > 0) {
        QByteArray points;
        platform::BinaryWriter w;
        for (int i = 0; i < n; ++i) {
            w.f32(m_dacPoints[i].time);
            w.f32(m_dacPoints[i].gain);
            w.i16(m_dacPoints[i].amplitude);
            // Pads each point to 12 bytes, the size that LoadFromRegistry() multiplies by the
            // count when it checks the length. Three points take 36 bytes.
            w.u16(0);
        }
        key.setBinary(u"DACCurvePoints", w.data());
        // The offsets are signed. -4 is stored as 0xFFFFFFFC and turns back into -4 through the
        // cast on loading.
        key.setDWord(u"OrgDAC1", static_cast<DWORD>(m_savedCurveOffsets[0]));
        key.setDWord(u"OrgDAC2", static_cast<DWORD>(m_savedCurveOffsets[1]));
        key.setDWord(u"OrgDAC3", static_cast<DWORD>(m_savedCurveOffsets[2]));
    }
    if (GetIntValue(Display) == 4) {
        resetFftMarkers();
        platform::BinaryWriter w;
        for (const FftMarker& m : m_fftMarkers) {
            w.i32(m.first);
            w.f32(m.second);
            w.i32(m.third);
        }
        key.setBinary(u"FFTMarkers", w.data());
        key.setDWord(u"FFTMeasure", static_cast<DWORD>(fftMeasure));
    }
}

void CPulrec::LoadFromRegistry(platform::RegKey& key)
{
    // The limits are opened as wide as they go before the values are read; limits left from the
    // previous state could otherwise cut off stored values.
    if (CPulrecParam* p = GetParam(DacCurve))
        p->SetMinLimit(0, true);
    if (CPulrecParam* p = GetParam(HighFFT)) {
        p->SetMaxLimit(25, true);
        p->SetValue(20);
    }
    if (CPulrecParam* p = GetParam(LowFFT))
        p->SetMaxLimit(24.9f, true);

    LoadParamsFromRegistry(key);

    const int n = GetIntValue(DACPoints);
    QByteArray raw;
    bool havePoints = false;
    // The count and the stored list come from separate values, so their sizes must agree. If they
    // do not, the points are treated as missing.
    if (n >= 1 && n <= MaxDacPoints && key.queryBinary(u"DACCurvePoints", raw) == platform::RegStatus::Ok
        && raw.size() == n * static_cast<int>(sizeof(DacPoint))) {
        platform::BinaryReader r(raw);
        std::array<DacPoint, MaxDacPoints> points = m_dacPoints;
        for (int i = 0; i < n; ++i) {
            points[i].time = r.f32();
            points[i].gain = r.f32();
            points[i].amplitude = r.i16();
            r.u16();
            points[i].reserved[0] = points[i].reserved[1] = 0;
        }
        // The points are taken over only as a whole; after a read error the old ones stay in
        // place.
        if (r.ok()) {
            m_dacPoints = points;
            havePoints = true;
        }
    }
    if (havePoints) {
        // An offset that the key does not have counts as 0, not as the value from before.
        m_savedCurveOffsets = {0, 0, 0};
        const char16_t* names[] = {u"OrgDAC1", u"OrgDAC2", u"OrgDAC3"};
        for (int k = 0; k < 3; ++k) {
            DWORD v = 0;
            if (key.queryDWord(names[k], v) == platform::RegStatus::Ok)
                m_savedCurveOffsets[k] = static_cast<std::int32_t>(v);
        }
        if (m_painter) {
            m_painter->SetCurveGain(1, GetIntValue(Curve1), true);
            m_painter->SetCurveGain(2, GetIntValue(Curve2), true);
            m_painter->SetCurveGain(3, GetIntValue(Curve3), true);
        }
        ComputeDacCurve(n);
    } else {
        // A DAC mode or count without its points would describe a curve that does not exist, so
        // the mode, the curve choice and the count are all put back to 0. The mode record gets its
        // former enabled state back, while DacCurve and DACPoints end up disabled.
        if (CPulrecParam* p = GetParam(DACMode)) {
            const bool was = p->IsEnabled();
            p->SetEnabled(true);
            p->SetValue(0);
            p->SetEnabled(was);
        }
        force(DacCurve, 0);
        setEnabled(DACPoints, true);
        SetDacPointCount(0);
        setEnabled(DACPoints, false);
        if (m_painter) {
            m_painter->SetCurveGain(1, 0, true);
            m_painter->SetCurveGain(2, 0, true);
            m_painter->SetCurveGain(3, 0, true);
        }
    }
    UpdateFftLimits();
    // Keeps the two limits at least 0.1 apart, now that the values are known. With 2 and 10
    // loaded, LowFFT can go up to 9.9 and HighFFT down to 2.1.
    if (CPulrecParam* lo = GetParam(LowFFT))
        lo->SetMaxLimit(value(HighFFT) - 0.1f, true);
    if (CPulrecParam* hi = GetParam(HighFFT))
        hi->SetMinLimit(value(LowFFT) + 0.1f, true);
}

// ---------------------------------------------------------------- FFT work

void CPulrec::FreeFftData()
{
    // Can be called again at any time: the pointer is null after the first call. The buffers are
    // released with free and the structure with delete, so they must come from malloc and new
    // respectively.
    if (!fftWork)
        return;
    for (void*& b : fftWork->buffers) {
        std::free(b);
        b = nullptr;
    }
    fftWork->a = fftWork->b = fftWork->c = 0;
    delete fftWork;
    fftWork = nullptr;
}
