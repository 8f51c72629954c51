/*
 * Builds the table of callbacks through which the setup model works on an acquisition session: one
 * entry finds the current session, the rest forward to the session they are handed.
 */
#include "link/SetupSession.h"

#include "link/CInstrumentSession.h"
#include "setup/CInstrumentSetup.h"

namespace lnk {

setup::SessionPort SetupSessionPort()
{
    setup::SessionPort p;
    p.currentSession = [] { return FindThreadSession(); };
    // This and the entries below dereference the session unchecked, so null must not reach them.
    p.isMainSession = [](const CInstrumentSession* session) { return session->IsMainSession(); };
    p.linkSetup = [](CInstrumentSession* session, CInstrumentSetup* setup) { session->AddSetup(setup); };
    p.unlinkSetup = [](CInstrumentSession* session, CInstrumentSetup* setup) { session->RemoveSetup(setup); };
    p.recountShots = [](CInstrumentSession* session) { session->CountShots(); };
    p.sendShotSetups = [](CInstrumentSession* session) { session->SendShotSetups(); };
    p.sendShotLengths = [](CInstrumentSession* session) { session->SendShotLengths(); };
    return p;
}

} // namespace lnk
