#pragma once

#include "measure/CBaseMeasure.h"

// The gate and measurement set of the straight-probe setups: the gate set
// with the MeasValue choice, and the geometry that turns a sound path into
// surface distance and depth along the focal law's beam, folded between the
// surfaces of a plate when the law uses the thickness.
class CMeasureStraight : public CBaseMeasure
{
public:
    explicit CMeasureStraight(CInstrumentSetup* setup);

    // The gate parameters, then MeasValue and its availability table.
    void Init() override;

    // s x sin(beta).
    float GetSurfaceDistance(float soundPath, int flag) override;
    // s x cos(beta), folded at the back wall and the surface with
    // UseThickness on; never below 0.
    float GetDepth(float soundPath, int flag) override;
    // Always 0.
    float GetReducedDistance(float soundPath, int flag) override;
    int IsGeometryConsistent() override;

    // Beam angle in degrees: EmitIncidence in pulse-echo, else the mean of
    // EmitIncidence and RcvIncidence.
    double GetBeamAngle() const;

protected:
    void AddMeasValueParam();
};
