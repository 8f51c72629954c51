#pragma once

#include "setup/CBaseFocalLaw.h"
#include "setup/RayPoint.h"

#include <vector>

// A focal law in the plane of a linear probe: the rays of the emission and
// reception apertures (from the aperture centre, its first and its last
// element to the focal point) and the operations with which the imaging
// page steps the aperture along the probe or swings the steering angle.
//
// Ray accessors take emission non-zero for the emission aperture, 0 for
// reception; an absent array answers null and a count of 0.
class CBaseFocalLaw2D : public CBaseFocalLaw
{
public:
    explicit CBaseFocalLaw2D(CInstrumentSetup* setup);
    ~CBaseFocalLaw2D() override;

    // Parameters, delays, profile, rays and the stepping state of another
    // 2D focal law (the half-step flag stays).
    void CopyFrom(const CParamCollection& other) override;

    int GetPointCount(int emission) const;
    const RayPoint* GetCentralRayPoints(int emission) const;
    const RayPoint* GetFirstElementRayPoints(int emission) const;
    const RayPoint* GetLastElementRayPoints(int emission) const;
    // Sound path of the central ray in the part (both legs in pitch-catch).
    float GetCentralPathLength() const { return m_centralPathLength; }
    // Emission central ray: entry j (from 2) is the length from point j-1
    // to point j.
    const float* GetCentralSegmentLengths() const;

    // Aperture stepping: the positions at which the saved pair of apertures
    // fits on the probe (or the KRT cycle), keeping their distance.
    void SaveApertureStarts();
    void RestoreApertureStarts();
    int GetAperturePositionCount() const { return m_aperturePositionCount; }
    void SetAperturePosition(int position, int notify);

    // Angle steering about the saved pair of incidences.
    void SaveIncidences();
    void RestoreIncidences();
    void SetMeanIncidence(float angle, int notify);

    double GetEmitCos() const { return m_emitCos; }
    double GetEmitSin() const { return m_emitSin; }
    double GetRcvCos() const { return m_rcvCos; }
    double GetRcvSin() const { return m_rcvSin; }

protected:
    struct ApertureRays
    {
        std::vector<RayPoint> central;
        std::vector<RayPoint> first;
        std::vector<RayPoint> last;
        int count = 0;
        void Free() { central.clear(); first.clear(); last.clear(); count = 0; }
    };
    const ApertureRays& rays(int emission) const { return emission ? m_emitRays : m_rcvRays; }

    ApertureRays m_emitRays;
    ApertureRays m_rcvRays;
    std::vector<float> m_segmentLengths;
    float m_centralPathLength = 0.0f;
    double m_emitCos = 1.0;
    double m_emitSin = 0.0;
    double m_rcvCos = 1.0;
    double m_rcvSin = 0.0;
    int m_savedEmitStart = 1;
    int m_savedRcvStart = 1;
    int m_aperturePositionCount = 0;
    float m_savedEmitIncidence = 0.0f;
    float m_savedRcvIncidence = 0.0f;
};
