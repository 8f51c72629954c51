/*
 * Routes setup-side requests to functions installed at run time, held in one SessionPort shared by
 * the whole program. Each wrapper first tests the function it needs, and its pointers where it
 * takes them, so a partly filled port is allowed; calling an empty std::function would throw
 * std::bad_function_call.
 */
#include "setup/SessionPort.h"

#include <utility>

namespace setup {

namespace {

SessionPort& port()
{
    // Built on first use, so even a static initialiser elsewhere can install a port.
    static SessionPort p;
    return p;
}

} // namespace

SessionPort SetSessionPort(SessionPort p)
{
    return std::exchange(port(), std::move(p));
}

CInstrumentSession* CurrentSession()
{
    return port().currentSession ? port().currentSession() : nullptr;
}

bool IsMainSession(const CInstrumentSession* session)
{
    return session && port().isMainSession && port().isMainSession(session);
}

void LinkSetup(CInstrumentSession* session, CInstrumentSetup* setup)
{
    if (session && setup && port().linkSetup)
        port().linkSetup(session, setup);
}

void UnlinkSetup(CInstrumentSession* session, CInstrumentSetup* setup)
{
    if (session && setup && port().unlinkSetup)
        port().unlinkSetup(session, setup);
}

void RecountSessionShots(CInstrumentSession* session)
{
    if (session && port().recountShots)
        port().recountShots(session);
}

void SendSessionShotSetups(CInstrumentSession* session)
{
    if (session && port().sendShotSetups)
        port().sendShotSetups(session);
}

void SendSessionShotLengths(CInstrumentSession* session)
{
    if (session && port().sendShotLengths)
        port().sendShotLengths(session);
}

} // namespace setup
