/*
 * Turns a setup into titled sections of text lines, ready for a two-column table.
 * BuildListingSections() walks the setup's parameter sets in display order and passes ids to a
 * SectionBuilder, which opens a section and appends lines to the newest one. A parameter that its
 * set lacks gives no line, and a missing set is treated the same way, so one sequence serves
 * setups of different kinds. Values come from the setup, except the incidence angles and
 * stored-scan details, which the caller supplies, and the region lengths, which an installed
 * reader extracts.
 */
#include "ascan/ListingSection.h"

#include "common/CLDBReader.h"
#include "common/RoundHalfAway.h"
#include "measure/CBaseMeasure.h"
#include "measure/PrintfFormat.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"

#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace ascan {

namespace {

enum Text {
    TextMillimetre = 17,
    TextDb = 21,
    TextInch = 22,
    TextOn = 77,
    TextOff = 78,
    TextGateA = 89,
    TextGateB = 90,
    TextGeneral = 101,
    TextPulser = 102,
    TextReceiver = 103,
    TextDac = 105,
    TextMeasurement = 106,
    TextEncoder = 154,
    TextSteps = 156,
    TextScanLength = 170,
    TextEmission = 249,
    TextReception = 250,
    TextScanTrigger = 373,
    TextKrtCycle = 375,
    TextRoiStart = 467,
    TextStoredScan = 727,
    TextScanStep = 736,
    TextRoiLength = 907,
    TextRoiShort = 955,
    TextRegion = 963,
    TextExtender = 964,
    TextHalfStep = 975,
    TextCurve1 = 1012,
    TextCurve2 = 1013,
    TextCurve3 = 1014,
};

const QString Equals = QStringLiteral(" = ");

// Kept inside a function so that it is constructed on first use, even if a reader is installed
// during static initialisation. It starts empty, which means no region section.
RoiLengthReader& roiReader()
{
    static RoiLengthReader reader;
    return reader;
}

// Factor of the driven elements per element behind an extender.
int extenderFactor(int type)
{
    return type == CBaseProbe::ExtenderVTH ? 2 : type == CBaseProbe::ExtenderVTL ? 4 : 1;
}

class SectionBuilder
{
public:
    explicit SectionBuilder(std::vector<ListingSection>& out) : m_out(out) {}

    void begin(int titleText) { m_out.push_back({LangText(titleText), {}}); }
    // Needs an earlier begin(): back() on an empty vector is undefined.
    void line(const QString& text) { m_out.back().lines.push_back(text); }
    // Label " = " value of the parameter; nothing when the set lacks it.
    void param(const CParamCollection* set, int id)
    {
        if (const CPulrecParam* p = set ? set->FindParam(id) : nullptr)
            line(p->GetLabel() + Equals + AddTrailingZero(p->FormatValue()));
    }
    // The same with another value in the parameter's own format.
    void paramWith(const CParamCollection* set, int id, float value)
    {
        if (const CPulrecParam* p = set ? set->FindParam(id) : nullptr) {
            const QString text = p->GetNameValueTextFor(value, true, true);
            // The text arrives as label and value in one piece, so it is split at the first " = "
            // and only the part behind it is padded. Text without that separator is listed
            // unchanged.
            const int at = text.indexOf(Equals);
            line(at < 0 ? text : text.left(at + Equals.size()) + AddTrailingZero(text.mid(at + Equals.size())));
        }
    }
    // Label " = " a number.
    void paramNumber(const CParamCollection* set, int id, int number)
    {
        if (const CPulrecParam* p = set ? set->FindParam(id) : nullptr)
            line(p->GetLabel() + Equals + QString::number(number));
    }

private:
    std::vector<ListingSection>& m_out;
};

// A missing set or parameter reads as 0, which the callers below treat as off or not present.
float valueOf(const CParamCollection* set, int id)
{
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? p->GetValue() : 0.0f;
}

// "%+d dB", or "Off" for 0.
QString curveText(float v)
{
    // Rounding comes before the test, so 0.4 is listed as off rather than as "+0"; -6 gives "-6"
    // and 6 gives "+6", each with the dB text.
    const int n = RoundHalfAway(v);
    if (n == 0)
        return LangText(TextOff);
    return QString::asprintf("%+d ", n) + LangText(TextDb);
}

// The flag picks decimals and unit text but converts nothing, so v must already be in that unit:
// 12.34 is written as 12.34 with the inch text and as 12.3 with the millimetre text.
QString lengthText(float v, bool inch)
{
    if (inch)
        return AddTrailingZero(FormatPrintf(QStringLiteral("%4.2f"), v)) + u' ' + LangText(TextInch);
    return AddTrailingZero(FormatPrintf(QStringLiteral("%3.1f"), v)) + u' ' + LangText(TextMillimetre);
}

} // namespace

int ListingRows(int count)
{
    if (count <= 0)
        return 0;
    return static_cast<int>(std::ceil(count * 0.5 - 0.1));
}

QString AddTrailingZero(const QString& text)
{
    // Matches a dot with a digit before it and none after it, wherever it stands: "12. mm" becomes
    // "12.0 mm", while "12.5" is left alone.
    static const QRegularExpression bare(QStringLiteral("(\\d)\\.(?!\\d)"));
    QString out = text;
    out.replace(bare, QStringLiteral("\\1.0"));
    return out;
}

RoiLengthReader SetRoiLengthReader(RoiLengthReader reader)
{
    // Hands back the previous reader, so a caller can restore it later.
    return std::exchange(roiReader(), std::move(reader));
}

std::vector<ListingSection> BuildListingSections(const CInstrumentSetup& setup, const ListingInputs& in)
{
    std::vector<ListingSection> out;
    SectionBuilder b(out);
    const CParamCollection* pulrec = setup.GetPulrec();
    const CParamCollection* law = setup.GetFocalLaw();
    const CParamCollection* measure = setup.GetMeasure();
    const CProbeStraight* probe = setup.GetProbe();
    const CScanParamsKrt* krt = setup.GetScanParams();
    // Without a probe the listing behaves as if no extender were fitted.
    const int extender = probe ? probe->GetExtenderType() : CBaseProbe::NoExtender;
    const int type = setup.GetType();

    // General.
    b.begin(TextGeneral);
    b.param(pulrec, CPulrec::IdGain);
    b.param(pulrec, CPulrec::IdReject);
    b.param(law, CFocalLawStraight::IdUSVelocity);
    // Range and display delay are listed only for a selected shot, as are the probe delay and the
    // aperture starts further down.
    if (in.shotSelected) {
        b.param(pulrec, CPulrec::IdRange);
        b.param(pulrec, CPulrec::IdDisplayDelay);
    }
    if (setup.roiActive)
        b.line(LangText(type == 6 || type == 7 ? TextRoiShort : TextRegion) + QStringLiteral(" - ") + LangText(TextOn));
    if (extender != CBaseProbe::NoExtender)
        b.line(LangText(TextExtender) + QStringLiteral(" - ") + GetExtenderName(extender));

    b.begin(TextPulser);
    b.param(law, CFocalLawStraight::IdPulserMode);
    b.param(pulrec, CPulrec::IdPRF);
    b.param(pulrec, CPulrec::IdPulseWidth);
    b.param(pulrec, CPulrec::IdFiringLevel);

    b.begin(TextGateA);
    b.param(measure, CBaseMeasure::IdASwitch);
    b.param(measure, CBaseMeasure::IdAThreshold);
    b.param(measure, CBaseMeasure::IdAStart);
    b.param(measure, CBaseMeasure::IdAWidth);

    // A setup without the B switch reads as 0 here and gets no section, so no title is left
    // without lines.
    if (setup.GetSubmode() == 3 && RoundHalfAway(valueOf(measure, CBaseMeasure::IdBSwitch)) != 0) {
        b.begin(TextGateB);
        b.param(measure, CBaseMeasure::IdBSwitch);
        b.param(measure, CBaseMeasure::IdBThreshold);
        b.param(measure, CBaseMeasure::IdBStart);
        b.param(measure, CBaseMeasure::IdBWidth);
    }

    b.begin(TextReceiver);
    b.param(pulrec, CPulrec::IdFilter);
    b.param(pulrec, CPulrec::IdFrequencyMax);
    b.param(pulrec, CPulrec::IdFrequencyMin);
    b.param(pulrec, CPulrec::IdDisplay);

    // DAC / TCG.
    b.begin(TextDac);
    b.param(pulrec, CPulrec::IdDACMode);
    const int dacMode = RoundHalfAway(valueOf(pulrec, CPulrec::IdDACMode));
    const QString off = LangText(TextOff);
    // The curve lines are written directly instead of through param(), so all three appear in
    // every mode. Outside mode 1 they read off even if the setup still holds curve values.
    b.line(LangText(TextCurve1) + Equals + (dacMode == 1 ? curveText(valueOf(pulrec, CPulrec::IdCurve1)) : off));
    b.line(LangText(TextCurve3) + Equals + (dacMode == 1 ? curveText(valueOf(pulrec, CPulrec::IdCurve3)) : off));
    if (dacMode == 1 || dacMode == 3)
        b.param(pulrec, CPulrec::IdDACPoints);
    b.line(LangText(TextCurve2) + Equals + (dacMode == 1 ? curveText(valueOf(pulrec, CPulrec::IdCurve2)) : off));
    // Values up to 0.0009 count as zero and are left out, as is a missing parameter.
    if (valueOf(pulrec, CPulrec::IdDBMM) > 0.0009f)
        b.param(pulrec, CPulrec::IdDBMM);

    b.begin(TextMeasurement);
    if (in.shotSelected)
        b.param(law, CFocalLawStraight::IdProbeDelay);
    b.param(measure, CBaseMeasure::IdMeasMode);

    // Emission and reception apertures of the KRT setups.
    if (type == CInstrumentSetup::TypeKrt || type == CInstrumentSetup::TypeKrtLinear) {
        const int factor = extenderFactor(extender);
        const auto aperture = [&](int title, int idStart, int idAperture, int idIncidence, int idFocal, float angle) {
            b.begin(title);
            if (extender != CBaseProbe::NoExtender) {
                if (in.shotSelected)
                    b.paramNumber(law, idStart, RoundHalfAway(valueOf(law, idStart)) * factor - 1);
                // Behind an extender one step of the law drives several elements, and the listing
                // counts elements: an aperture of 8 is shown as 16 with factor 2 and as 32 with
                // factor 4. Without an extender the parameter's own format is used.
                b.paramNumber(law, idAperture, RoundHalfAway(valueOf(law, idAperture)) * factor);
            } else {
                if (in.shotSelected)
                    b.param(law, idStart);
                b.param(law, idAperture);
            }
            // The angle comes from the caller, not from the law's current value, but is still
            // written with the law's label and format.
            b.paramWith(law, idIncidence, angle);
            b.param(law, idFocal);
        };
        aperture(TextEmission, CFocalLawStraight::IdEmitStart, CFocalLawStraight::IdEmitAperture,
                 CFocalLawStraight::IdEmitIncidence, CFocalLawStraight::IdEmitFocalDepth, in.emitAngle);
        aperture(TextReception, CFocalLawStraight::IdRcvStart, CFocalLawStraight::IdRcvAperture,
                 CFocalLawStraight::IdRcvIncidence, CFocalLawStraight::IdRcvFocalDepth, in.rcvAngle);
    }

    // KRT scan cycle (only setups that have one).
    if (krt) {
        const int factor = extenderFactor(extender);
        // Start names the first element of its group and end the last. Position 5 starts at 2 * 5
        // - 1 = 9 or 4 * 5 - 3 = 17 and ends at 10 or 20; without an extender both stay 5.
        const int startLess = extender == CBaseProbe::ExtenderVTH ? 1 : extender == CBaseProbe::ExtenderVTL ? 3 : 0;
        b.begin(TextKrtCycle);
        b.paramNumber(krt, CScanParamsKrt::IdKrtCycleStart,
                      factor * RoundHalfAway(valueOf(krt, CScanParamsKrt::IdKrtCycleStart)) - startLess);
        b.paramNumber(krt, CScanParamsKrt::IdKrtCycleEnd, factor * RoundHalfAway(valueOf(krt, CScanParamsKrt::IdKrtCycleEnd)));
        // The cast also yields null for a missing law, and the half-step line is then left out.
        if (const auto* focal = dynamic_cast<const CBaseFocalLaw*>(law); focal && focal->HasHalfStep())
            b.line(LangText(TextHalfStep) + Equals + LangText(focal->GetHalfStep() ? TextOn : TextOff));
    }

    // The stored scan's acquisition, from what the scan file holds: scans
    // are recorded on the encoder's positions, under the encoder named in
    // the file, one frame every X step (the encoder increment setting).
    if (setup.GetSubmode() == CInstrumentSetup::SubmodeStoredScan) {
        b.begin(TextStoredScan);
        b.line(LangText(TextScanTrigger) + Equals + LangText(TextEncoder));
        if (!in.storedScanText.isEmpty())
            b.line(LangText(TextEncoder) + Equals + in.storedScanText);
        if (in.storedScanCount > 0)
            b.line(LangText(TextScanLength) + Equals + QString::asprintf("%d", in.storedScanCount) + u' '
                   + LangText(TextSteps));
        b.line(LangText(TextScanStep) + Equals + lengthText(in.storedScanDistance, setup.IsInch()));
    }

    float first = 0.0f;
    float second = 0.0f;
    // The order of the tests matters: the record and the reader must both exist before the call,
    // since calling an empty std::function throws. A reader that returns false suppresses the
    // section, although the general section has already listed the region as on.
    if (setup.roiActive && setup.roi && roiReader() && roiReader()(*setup.roi, first, second)) {
        b.begin(TextRegion);
        b.line(LangText(TextRoiStart) + Equals + lengthText(first, setup.IsInch()));
        b.line(LangText(TextRoiLength) + Equals + lengthText(second, setup.IsInch()));
    }
    return out;
}

} // namespace ascan
