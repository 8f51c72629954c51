#pragma once

#include <functional>

class CAScanPainter;
class CInstrumentSetup;
class CParamCollection;

namespace setup {

// What the setup asks of its pulser/receiver beyond the parameter set. The
// pulser/receiver class derives from it as well as from CParamCollection.
class IPulrecServices
{
public:
    virtual ~IPulrecServices() = default;
    // The 400 depth gain factors of the current DAC settings, or null.
    virtual const float* GetTcgFactors() const = 0;
    // Frees the spectrum work data, when there is any.
    virtual void FreeFftData() = 0;
};

// How a setup creates the components that other parts of the program
// provide: the pulser/receiver (slot 0), the measurement set (slot 2) and
// the focal law (slot 3). Each returns a new set owned by the setup, or
// null while that component is not available; the setup calls Init on it.
struct ComponentFactory
{
    std::function<CParamCollection*(CInstrumentSetup&)> pulrec;
    std::function<CParamCollection*(CInstrumentSetup&)> measure;
    std::function<CParamCollection*(CInstrumentSetup&)> focalLaw;
};

// The factory every setup uses: empty until the program installs its own
// classes at start-up.
const ComponentFactory& GetComponentFactory();
// Replaces the factory (start-up, tests); returns the previous one.
ComponentFactory SetComponentFactory(ComponentFactory factory);

// The software TCG is applied to the A-scans the painter shows: makes its
// TCG display flag on when it is off. The A-scan control does that through
// the hook the program installs at start-up; without one nothing happens.
using TcgDisplayHook = std::function<void(CAScanPainter* painter)>;
TcgDisplayHook SetTcgDisplayHook(TcgDisplayHook hook);
void EnsureTcgDisplay(CAScanPainter* painter);

} // namespace setup
