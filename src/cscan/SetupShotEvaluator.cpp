/*
 * Evaluates a frame shot by shot on a private copy of the setup, so that selecting shots and
 * changing range, gate and aperture leave the source as it is. BeginFrame syncs the copy and
 * caches the source's base values, PrepareShot fits the copy to one shot, and ExtractEchoes runs
 * the copy's measurement on that shot's samples. The calls must come in this order, with
 * ExtractEchoes after the PrepareShot of the same shot. Outside an open frame PrepareShot reports
 * a skipped ray and ExtractEchoes no echoes.
 */
#include "cscan/SetupShotEvaluator.h"

#include "common/Units.h"
#include "measure/CBaseMeasure.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <algorithm>
#include <cmath>

namespace cscan {

namespace {

const CBaseFocalLaw* lawOf(const CInstrumentSetup& s)
{
    return dynamic_cast<const CBaseFocalLaw*>(s.GetFocalLaw());
}

// Copies a parameter set into the evaluation copy and unbinds the copied
// records from the source's controls, so that values set on the copy
// notify nobody.
void copySet(CParamCollection* to, const CParamCollection* from)
{
    if (!to || !from)
        return;
    to->CopyFrom(*from);
    for (int i = 0; i < to->GetParamCount(); ++i) {
        if (CPulrecParam* p = to->GetParam(i))
            p->AttachWindow(0);
    }
}

float paramValue(const CParamCollection* set, int id, float fallback)
{
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? p->GetValue() : fallback;
}

} // namespace

SetupShotEvaluator::SetupShotEvaluator(const CInstrumentSetup& source)
    : m_source(source)
{
    // Not linked into any session: the copy can never be the live setup.
    m_copy = std::make_unique<CInstrumentSetup>(source.GetType(), source.GetSubmode(), 0, false);
    // Points into m_copy, and is null when the copy's measurement is of another class; IsUsable
    // then keeps frames from opening.
    m_measure = dynamic_cast<CBaseMeasure*>(m_copy->GetMeasure());
    syncCopy();
}

SetupShotEvaluator::~SetupShotEvaluator() = default;

// BeginFrame opens a frame only when this holds, which is why PrepareShot and ExtractEchoes use
// m_measure and the shot table without testing them.
bool SetupShotEvaluator::IsUsable() const
{
    return m_measure && m_copy->GetShots() && dynamic_cast<const CBaseMeasure*>(m_source.GetMeasure());
}

// A missing parameter or a value that is not finite leaves the copy as it is.
void SetupShotEvaluator::setCopyValue(CPulrecParam* p, float v)
{
    if (p && std::isfinite(v))
        p->LoadValue(v);
}

// Brings the copy back to the source's state, replacing the range, gate width, delay and aperture
// that the last frame left in it.
void SetupShotEvaluator::syncCopy()
{
    const CInstrumentSetup& s = m_source;
    CInstrumentSetup& c = *m_copy;
    copySet(c.GetPulrec(), s.GetPulrec());
    copySet(c.GetMeasure(), s.GetMeasure());
    copySet(c.GetFocalLaw(), s.GetFocalLaw());
    c.SetSubmode(s.GetSubmode());
    c.shotTableMode = s.shotTableMode;
    if (s.extraParam) {
        if (!c.extraParam)
            c.extraParam = std::make_unique<CPulrecParam>();
        *c.extraParam = *s.extraParam;
    } else {
        // A parameter from an earlier sync must not outlive the source's.
        c.extraParam.reset();
    }

    auto* to = dynamic_cast<CPulrec*>(c.GetPulrec());
    const auto* from = dynamic_cast<const CPulrec*>(s.GetPulrec());
    if (to && from) {
        to->extraGainOn = from->extraGainOn;
        to->extraGainValue = from->extraGainValue;
    }
    const auto* sourceMeasure = dynamic_cast<const CBaseMeasure*>(s.GetMeasure());
    if (m_measure && sourceMeasure)
        m_measure->SetRelativeGateState(sourceMeasure->GetRelativeGateState());

    if (c.GetShots() && s.GetShots())
        c.GetShots()->CopyFrom(*s.GetShots());

    // The rays: their count keeps the current ray inside; their A-scans are
    // read only by a relative gate A.
    CRaysManager* toRays = c.GetRays();
    const CRaysManager* fromRays = s.GetRays();
    if (toRays && fromRays) {
        if (toRays->GetRayCount() != fromRays->GetRayCount())
            toRays->SetRayCount(fromRays->GetRayCount());
        if (sourceMeasure && sourceMeasure->GetRelativeGateState() == 1) {
            for (int i = 0; i < fromRays->GetRayCount(); ++i)
                *toRays->GetRay(i) = *fromRays->GetRay(i);
        }
    }
}

// The base values are cached from the source because PrepareShot overwrites the copy's gate width
// and aperture. Each shot starts from the same numbers, so shot offsets do not add up.
void SetupShotEvaluator::BeginFrame()
{
    m_inFrame = IsUsable();
    if (!m_inFrame)
        return;
    syncCopy();

    const CInstrumentSetup& s = m_source;
    const CBaseFocalLaw* law = lawOf(s);
    const CParamCollection* measure = s.GetMeasure();
    m_pitchCatch = law && law->GetPulserMode() != 0;
    m_incidence = !law ? 0.0f
                       : m_pitchCatch ? (law->GetEmitIncidence() + law->GetRcvIncidence()) / 2.0f
                                      : law->GetEmitIncidence();
    m_emitStart = law ? law->GetEmitStart() : 1;
    m_rcvStart = law ? law->GetRcvStart() : 1;
    m_twoRows = law && law->GetHalfStep() != 0;
    m_aStart = paramValue(measure, CBaseMeasure::IdAStart, 0.0f);
    m_aWidth = paramValue(measure, CBaseMeasure::IdAWidth, 0.0f);
    m_regionMode = s.shotTableMode != 0;

    const CScanParamsKrt* cycle = s.GetScanParams();
    m_cycleStart = cycle ? cycle->GetCycleStart() : 1;

    // The display delay of every shot: the probe delay, and in region mode
    // the two-way time down to the gate start.
    CParamCollection* pulrec = m_copy->GetPulrec();
    if (pulrec && law) {
        float delay = law->GetProbeDelay();
        const float velocity = law->GetUSVelocity();
        // A start of 10 at a velocity of 5000 adds 10 * 2000 / 5000 = 4. The test above keeps a
        // velocity of 0 out of the division.
        if (m_regionMode && velocity > 0.0f)
            delay += m_aStart * 2000.0f / velocity;
        setCopyValue(pulrec->FindParam(CPulrec::IdDisplayDelay), delay);
    }

    const auto* sourcePulrec = dynamic_cast<const CPulrec*>(s.GetPulrec());
    m_display = sourcePulrec ? sourcePulrec->GetIntValue(CPulrec::Display) : 0;
    // A stored scan's gain change applies to the samples it evaluates.
    m_postGain = s.IsStoredScan() && sourcePulrec && sourcePulrec->postGainOn && !sourcePulrec->extraGainOn;
    m_postGainDb = sourcePulrec ? sourcePulrec->postGainDb : 0.0f;
}

void SetupShotEvaluator::EndFrame()
{
    m_inFrame = false;
}

// Ray data comes from the source, while range, gate width and aperture are set on the copy. A
// skipped shot returns before these are set, so its echoes should not be extracted. The returned
// dac points into m_dac, which the next call may overwrite.
ShotRay SetupShotEvaluator::PrepareShot(int shot)
{
    ShotRay r;
    if (!m_inFrame) {
        r.skip = true;
        return r;
    }
    CInstrumentSetup& c = *m_copy;
    c.SelectShot(shot);

    const CRaysManager* rays = m_source.GetRays();
    // Stays -1 when the setup has no rays; outside region mode the range then keeps its synced
    // value.
    float q = -1.0f;
    if (rays && rays->GetRayCount() > 0) {
        // With fewer rays than shots the last ray serves the rest: with 30 rays, shot 31 reads ray
        // 29.
        const int i = std::clamp(shot, 0, rays->GetRayCount() - 1);
        const RayRecord* ray = rays->GetRay(i);
        if (!ray || ray->invalid) {
            r.skip = true;
            return r;
        }
        r.pointCount = ray->PointCount();
        if (r.pointCount > 1)
            r.secondX = units::FromMm(ray->points[1].x, m_source.IsInch());
        q = rays->GetRayLength(i);
        if (ray->HasAScan()) {
            std::transform(ray->ascan.begin(), ray->ascan.end(), m_dac.begin(),
                           [](std::int16_t v) { return static_cast<float>(v); });
            r.dac = m_dac.data();
        }
    }

    // Range of the shot: the gate A width in region mode, else the ray's path.
    CParamCollection* pulrec = c.GetPulrec();
    CPulrecParam* range = pulrec ? pulrec->FindParam(CPulrec::IdRange) : nullptr;
    if (m_regionMode)
        setCopyValue(range, m_aWidth);
    else if (q > 0.0f)
        setCopyValue(range, q);
    CParamCollection* measure = c.GetMeasure();
    // At an angle gate A is stretched to the end of the ray's path: a path of 60 and a start of 10
    // give a width of 50.
    if (std::fabs(m_incidence) > 0.001f && q > 0.0f && measure)
        setCopyValue(measure->FindParam(CBaseMeasure::IdAWidth), q - m_aStart);

    // The aperture follows the shot along the probe.
    if (CParamCollection* law = c.GetFocalLaw()) {
        const int g = m_cycleStart;
        int emitter = g + shot;
        int receive = g + shot;
        // Two shots share an emitter, and the odd one receives one element further. With g = 1,
        // shot 4 uses emitter 3 and receiver 3, shot 5 emitter 3 and receiver 4.
        if (m_twoRows) {
            emitter = g + shot / 2;
            receive = g + shot / 2 + (shot % 2);
        } else if (m_pitchCatch) {
            // The lower aperture starts at g + shot and the other keeps its distance. Starts of 1
            // and 17 with g = 1 give 3 and 19 for shot 2.
            const int lower = std::min(m_emitStart, m_rcvStart);
            emitter = g + shot + (m_emitStart - lower);
            receive = g + shot + (m_rcvStart - lower);
        }
        setCopyValue(law->FindParam(CFocalLawStraight::IdEmitStart), static_cast<float>(emitter));
        if (m_twoRows || m_pitchCatch)
            setCopyValue(law->FindParam(CFocalLawStraight::IdRcvStart), static_cast<float>(receive));
    }
    // Comes after the range and gate width are set, so that it works with this shot's values.
    m_measure->UpdateGateAFractions();
    return r;
}

// The shot argument is ignored: the length comes from the shot that PrepareShot selected in the
// copy. An index outside the table, or a shot of fewer than two samples, gives no echoes.
int SetupShotEvaluator::ExtractEchoes(int, const std::int16_t* samples, int count, EchoItem* items, int capacity)
{
    if (!m_inFrame || !samples || count < 0 || !items || capacity < 1)
        return 0;
    const CShotsManager* shots = m_copy->GetShots();
    const int current = shots->GetCurrentShot();
    const int n = current >= 0 && current < shots->GetShotCount() ? shots->GetShotLength(current) : 0;
    if (n < 2)
        return 0;
    // The gate set reads the shot table's length; a frame laid out for a
    // shorter shot is padded with silence rather than read past its end.
    const std::int16_t* src = samples;
    if (count < n || m_postGain) {
        // Clearing all n samples also removes what an earlier shot left in the buffer. With 300
        // samples for a shot of 400, the last 100 stay 0.
        m_work.assign(static_cast<std::size_t>(n), 0);
        const int have = std::min(count, n);
        // The gain is written to m_work, so the caller's samples stay unscaled and a later
        // evaluation does not apply it twice.
        if (m_postGain)
            CPulrec::ScaleAScanSamples(m_work.data(), samples, m_postGainDb, static_cast<short>(m_display), have, 0,
                                       0, 0, 0);
        else
            std::copy_n(samples, have, m_work.begin());
        src = m_work.data();
    }
    return m_measure->ExtractEchoes(src, items, capacity, 0, 0, 0);
}

} // namespace cscan
