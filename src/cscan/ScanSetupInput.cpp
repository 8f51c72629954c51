/*
 * Reads from an instrument setup the values a scan needs: incidence, probe line width, gate A, the
 * input of ComputeScanGeometry and the settings of the shot evaluation. The setup is taken as
 * const. A missing probe, focal law, measurement or palette is no error here; the values it would
 * give stay at 0 or at their struct's defaults. TwoRowsOf decides about two rows for both the line
 * widths and the geometry input, so these follow one rule.
 */
#include "cscan/ScanSetupInput.h"

#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"

#include <algorithm>
#include <cmath>

namespace cscan {

namespace {

const CBaseFocalLaw* lawOf(const CInstrumentSetup& s)
{
    return dynamic_cast<const CBaseFocalLaw*>(s.GetFocalLaw());
}

// Gives 0 when the measurement or the parameter is missing. A gate A width of 0 makes
// ComputeScanGeometry refuse the scan at zero incidence, where the gate is the depth window.
float measureValue(const CInstrumentSetup& s, int id)
{
    const CParamCollection* m = s.GetMeasure();
    const CPulrecParam* p = m ? m->FindParam(id) : nullptr;
    return p ? p->GetValue() : 0.0f;
}

} // namespace

float IncidenceOf(const CInstrumentSetup& setup)
{
    const CBaseFocalLaw* law = lawOf(setup);
    if (!law)
        return 0.0f;
    if (law->GetPulserMode() != 0)
        return (law->GetEmitIncidence() + law->GetRcvIncidence()) / 2.0f;
    return law->GetEmitIncidence();
}

bool TwoRowsOf(const CInstrumentSetup& setup)
{
    const CBaseFocalLaw* law = lawOf(setup);
    return law && law->GetHalfStep() != 0;
}

float LineWidthOf(const CInstrumentSetup& setup)
{
    const CProbeStraight* probe = setup.GetProbe();
    const CShotsManager* shots = setup.GetShots();
    if (!probe || !shots)
        return 0.0f;
    const int n = shots->GetShotCount();
    // With two rows a pair of shots shares one pitch, and an odd last shot still takes a whole
    // one: 33 shots give 17 pitches.
    const int pitches = TwoRowsOf(setup) ? (n + 1) / 2 : n;
    return probe->GetEffectivePitch() * static_cast<float>(pitches);
}

float DialogLineWidth(const DialogLineWidthInput& in)
{
    int n = in.shots;
    if (in.alignedShots && in.range > 0.0f && std::isfinite(in.echoWindow) && in.echoWindow >= 0.0f) {
        // A window of 25 at a range of 10 gives ceil(2.5) + 1 = 4 table entries per shot, so a
        // table of 64 counts as 16 shots. A tiny range can give a quotient too large for int; from
        // 1.0e6 up the cast is skipped and n stays the table's count.
        const double perShot = std::ceil(static_cast<double>(in.echoWindow) / in.range) + 1.0;
        if (perShot >= 1.0 && perShot < 1.0e6)
            n = in.shots / static_cast<int>(perShot);
    }
    // More entries per shot than the table holds divide to 0, so the line is held to at least one
    // shot.
    n = std::max(n, 1);
    const int pitches = in.twoRows ? (n + 1) / 2 : n;
    return in.effectivePitch * static_cast<float>(pitches);
}

float DialogLineWidthOf(const CInstrumentSetup& setup)
{
    const CProbeStraight* probe = setup.GetProbe();
    const CShotsManager* shots = setup.GetShots();
    if (!probe || !shots)
        return 0.0f;
    // What the setup lacks keeps its default: without a Range the alignment division is skipped,
    // and without an echo window it divides by 1.
    DialogLineWidthInput in;
    in.effectivePitch = probe->GetEffectivePitch();
    in.shots = shots->GetShotCount();
    in.twoRows = TwoRowsOf(setup);
    if (const auto* pulrec = dynamic_cast<const CPulrec*>(setup.GetPulrec())) {
        in.alignedShots = pulrec->shotAlignment != 0;
        if (const CPulrecParam* range = pulrec->GetParam(CPulrec::Range))
            in.range = range->GetValue();
    }
    if (const CParamCollection* m = setup.GetMeasure())
        if (const CPulrecParam* window = m->GetParam(CBaseMeasure::IndexIEWidth))
            in.echoWindow = window->GetValue();
    return DialogLineWidth(in);
}

GateA GateAOf(const CInstrumentSetup& setup)
{
    GateA g;
    g.start = measureValue(setup, CBaseMeasure::IdAStart);
    g.width = measureValue(setup, CBaseMeasure::IdAWidth);
    g.threshold = static_cast<std::int16_t>(std::lround(measureValue(setup, CBaseMeasure::IdAThreshold)));
    return g;
}

ScanGeometryInput GeometryInputFromSetup(const CInstrumentSetup& setup, float scanLength, float scanWidth,
                                         float scanStep)
{
    ScanGeometryInput in;
    in.scanLength = scanLength;
    in.scanWidth = scanWidth;
    in.scanStep = scanStep;
    // Without a probe the pitch stays 0, which ComputeScanGeometry refuses.
    if (const CProbeStraight* probe = setup.GetProbe())
        in.effectivePitch = probe->GetEffectivePitch();
    in.twoRows = TwoRowsOf(setup);
    in.incidence = IncidenceOf(setup);
    if (const CBaseFocalLaw* law = lawOf(setup))
        in.thickness = law->GetThickness();
    in.gateStart = measureValue(setup, CBaseMeasure::IdAStart);
    in.gateWidth = measureValue(setup, CBaseMeasure::IdAWidth);
    in.unitFactor = setup.GetUnitFactor();
    return in;
}

EvaluationSettings EvaluationSettingsFromSetup(const CInstrumentSetup& setup, bool dacNormalised)
{
    EvaluationSettings e;
    e.dacNormalised = dacNormalised;
    if (const CColorRepresentation* palette = setup.GetPalette()) {
        e.minDB = palette->MinDB;
        e.maxDB = palette->MaxDB;
        e.minDBDAC = palette->MinDBDAC;
        e.maxDBDAC = palette->MaxDBDAC;
    }
    e.regionMode = setup.shotTableMode != 0;
    e.gateStart = measureValue(setup, CBaseMeasure::IdAStart);
    if (const CParamCollection* pulrec = setup.GetPulrec())
        e.rfDisplay = pulrec->GetIntValue(CPulrec::Display) == 3;
    return e;
}

} // namespace cscan
