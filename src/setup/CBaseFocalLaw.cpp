/*
 * Fills both delay tables with -1 at construction, so an uncomputed law shows no active element,
 * and gives the same -1 for indices outside 0 to 63.
 */
#include "setup/CBaseFocalLaw.h"

CBaseFocalLaw::CBaseFocalLaw(CInstrumentSetup* setup)
    : CParamCollection(setup)
{
    m_emitDelays.fill(-1.0f);
    m_rcvDelays.fill(-1.0f);
}

CBaseFocalLaw::~CBaseFocalLaw()
{
    m_profile.Clear();
}

float CBaseFocalLaw::GetEmitDelay(int element) const
{
    return element >= 0 && element < MaxElements ? m_emitDelays[static_cast<std::size_t>(element)] : -1.0f;
}

float CBaseFocalLaw::GetRcvDelay(int element) const
{
    return element >= 0 && element < MaxElements ? m_rcvDelays[static_cast<std::size_t>(element)] : -1.0f;
}
