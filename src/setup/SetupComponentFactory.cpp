#include "setup/SetupComponents.h"

#include "ascan/CAScanPainter.h"
#include "measure/CMeasureStraight.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CPulrec.h"

#include <utility>

// The components of a setup that other parts of the program provide are
// created here; while one of them is not part of the build its slot stays
// empty.

namespace setup {

namespace {

ComponentFactory& current()
{
    static ComponentFactory factory = DefaultComponentFactory();
    return factory;
}

} // namespace

ComponentFactory DefaultComponentFactory()
{
    ComponentFactory f;
    f.pulrec = [](CInstrumentSetup& s) -> CParamCollection* { return new CPulrec(&s); };
    f.measure = [](CInstrumentSetup& s) -> CParamCollection* { return new CMeasureStraight(&s); };
    f.focalLaw = [](CInstrumentSetup& s) -> CParamCollection* { return new CFocalLawStraight(&s); };
    return f;
}

const ComponentFactory& GetComponentFactory()
{
    return current();
}

ComponentFactory SetComponentFactory(ComponentFactory factory)
{
    return std::exchange(current(), std::move(factory));
}

void EnsureTcgDisplay(CAScanPainter* painter)
{
    if (painter && !painter->GetTcgFlag())
        painter->SetTcgActive(1);
}

} // namespace setup
