/*
 * Holds the copying, ray access and stepping of a focal law in the probe's plane. Stepping and
 * steering work from saved values: a Save call records the current pair, the Set calls derive new
 * pairs from that record, and Restore puts it back. Because the record stays fixed between saves,
 * repeated steps do not accumulate error.
 */
#include "setup/CBaseFocalLaw2D.h"

#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CScanParamsKrt.h"

#include <algorithm>
#include <cmath>

CBaseFocalLaw2D::CBaseFocalLaw2D(CInstrumentSetup* setup)
    : CBaseFocalLaw(setup)
{
}

CBaseFocalLaw2D::~CBaseFocalLaw2D() = default;

void CBaseFocalLaw2D::CopyFrom(const CParamCollection& other)
{
    const auto* law = dynamic_cast<const CBaseFocalLaw2D*>(&other);
    // Checked before the base copy, so another kind of collection leaves even the parameters
    // unchanged.
    if (!law || law == this)
        return;
    CParamCollection::CopyFrom(other);
    m_emitDelays = law->m_emitDelays;
    m_rcvDelays = law->m_rcvDelays;
    m_profile.Copy(law->m_profile);
    m_emitRays = law->m_emitRays;
    m_rcvRays = law->m_rcvRays;
    m_segmentLengths = law->m_segmentLengths;
    m_centralPathLength = law->m_centralPathLength;
    m_emitCos = law->m_emitCos;
    m_emitSin = law->m_emitSin;
    m_rcvCos = law->m_rcvCos;
    m_rcvSin = law->m_rcvSin;
    m_savedEmitStart = law->m_savedEmitStart;
    m_savedRcvStart = law->m_savedRcvStart;
    m_aperturePositionCount = law->m_aperturePositionCount;
    m_savedEmitIncidence = law->m_savedEmitIncidence;
    m_savedRcvIncidence = law->m_savedRcvIncidence;
}

int CBaseFocalLaw2D::GetPointCount(int emission) const
{
    return rays(emission).count;
}

// The pointer leads into the law's own vector; CopyFrom or anything else that refills the rays can
// invalidate it.
const RayPoint* CBaseFocalLaw2D::GetCentralRayPoints(int emission) const
{
    const auto& r = rays(emission).central;
    return r.empty() ? nullptr : r.data();
}

const RayPoint* CBaseFocalLaw2D::GetFirstElementRayPoints(int emission) const
{
    const auto& r = rays(emission).first;
    return r.empty() ? nullptr : r.data();
}

const RayPoint* CBaseFocalLaw2D::GetLastElementRayPoints(int emission) const
{
    const auto& r = rays(emission).last;
    return r.empty() ? nullptr : r.data();
}

const float* CBaseFocalLaw2D::GetCentralSegmentLengths() const
{
    return m_segmentLengths.empty() ? nullptr : m_segmentLengths.data();
}

void CBaseFocalLaw2D::SaveApertureStarts()
{
    m_savedEmitStart = GetEmitStart();
    m_savedRcvStart = GetRcvStart();
    int n = 0;
    // The KRT cycle takes precedence over the probe's element count. Its ends are inclusive: a
    // cycle from 1 to 64 gives 64.
    if (const CScanParamsKrt* krt = GetSetup() ? GetSetup()->GetScanParams() : nullptr)
        n = krt->GetCycleEnd() - krt->GetCycleStart() + 1;
    else if (const CProbeStraight* probe = GetSetup() ? GetSetup()->GetProbe() : nullptr)
        n = probe->GetElementCount();
    const int es = m_savedEmitStart;
    const int rs = m_savedRcvStart;
    const int ea = GetEmitAperture();
    const int ra = GetRcvAperture();
    if (es == rs)
        m_aperturePositionCount = n - std::max(ea, ra) + 1;
    else
        m_aperturePositionCount = n + std::min(es, rs) - std::max(es + ea, rs + ra);
}

void CBaseFocalLaw2D::RestoreApertureStarts()
{
    // Notify is 0 here, unlike in stepping, where the caller chooses. Without an earlier save both
    // starts become 1.
    SetEmitStart(static_cast<float>(m_savedEmitStart), 0);
    SetRcvStart(static_cast<float>(m_savedRcvStart), 0);
}

void CBaseFocalLaw2D::SetAperturePosition(int position, int notify)
{
    const int es = m_savedEmitStart;
    const int rs = m_savedRcvStart;
    // The position becomes the lower start and the other keeps its saved distance: saved starts 1
    // and 33 at position 5 give 5 and 5 - 1 + 33 = 37.
    if (es <= rs) {
        SetEmitStart(static_cast<float>(position), notify);
        SetRcvStart(static_cast<float>(position - es + rs), notify);
    } else {
        SetEmitStart(static_cast<float>(es - rs + position), notify);
        SetRcvStart(static_cast<float>(position), notify);
    }
}

void CBaseFocalLaw2D::SaveIncidences()
{
    m_savedEmitIncidence = GetEmitIncidence();
    m_savedRcvIncidence = GetRcvIncidence();
}

void CBaseFocalLaw2D::RestoreIncidences()
{
    SetEmitIncidence(m_savedEmitIncidence, 0);
    SetRcvIncidence(m_savedRcvIncidence, 0);
}

void CBaseFocalLaw2D::SetMeanIncidence(float angle, int notify)
{
    // Half the saved difference goes to each side of the mean, the larger saved angle staying the
    // larger: saved 40 and 50 with a mean of 60 give 55 and 65.
    const float h = std::fabs(m_savedEmitIncidence - m_savedRcvIncidence) * 0.5f;
    float emitAngle = angle - h;
    float rcv = angle + h;
    if (m_savedEmitIncidence > m_savedRcvIncidence) {
        emitAngle = angle + h;
        rcv = angle - h;
    }
    // Each angle is limited on its own, so near the ends the difference shrinks: the same pair at
    // mean 78 gives 73 and 80, not 83.
    SetEmitIncidence(std::clamp(emitAngle, -80.0f, 80.0f), notify);
    SetRcvIncidence(std::clamp(rcv, -80.0f, 80.0f), notify);
}
