#pragma once

#include "setup/CParamCollection.h"

// Base of the scan-cycle parameter sets. Scan kinds other than the KRT
// cycle are not part of this program; their operations answer 0.
class CBaseScanParams : public CParamCollection
{
public:
    explicit CBaseScanParams(CInstrumentSetup* setup) : CParamCollection(setup) {}

    virtual int GetCycleStart() const { return 0; }
    virtual int GetCycleEnd() const { return 0; }
    virtual int GetCycleInc() const { return 0; }
    virtual void SetCycleStart(int n) { (void)n; }
    virtual void SetCycleEnd(int n) { (void)n; }
    virtual void SetCycleInc(int n) { (void)n; }
};
