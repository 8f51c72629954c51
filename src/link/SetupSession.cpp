#include "link/SetupSession.h"

#include "link/CInstrumentSession.h"
#include "setup/CInstrumentSetup.h"

namespace setup {

CInstrumentSession* CurrentSession()
{
    return FindThreadSession();
}

bool IsMainSession(const CInstrumentSession* session)
{
    return session && session->IsMainSession();
}

void LinkSetup(CInstrumentSession* session, CInstrumentSetup* setup)
{
    if (session && setup)
        session->AddSetup(setup);
}

void UnlinkSetup(CInstrumentSession* session, CInstrumentSetup* setup)
{
    if (session && setup)
        session->RemoveSetup(setup);
}

void RecountSessionShots(CInstrumentSession* session)
{
    if (session)
        session->CountShots();
}

void SendSessionShotSetups(CInstrumentSession* session)
{
    if (session)
        session->SendShotSetups();
}

void SendSessionShotLengths(CInstrumentSession* session)
{
    if (session)
        session->SendShotLengths();
}

} // namespace setup
