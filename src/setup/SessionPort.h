#pragma once

#include <functional>

class CInstrumentSession;
class CInstrumentSetup;

// The setup model's few calls into the acquisition session, kept in one
// place. The link layer provides them and the program installs them at
// start-up. Every function accepts a null session (a setup that is linked
// nowhere) and then does nothing; without an installed port there is no
// current session and nothing happens either.
namespace setup {

struct SessionPort
{
    std::function<CInstrumentSession*()> currentSession;
    std::function<bool(const CInstrumentSession*)> isMainSession;
    std::function<void(CInstrumentSession*, CInstrumentSetup*)> linkSetup;
    std::function<void(CInstrumentSession*, CInstrumentSetup*)> unlinkSetup;
    std::function<void(CInstrumentSession*)> recountShots;
    std::function<void(CInstrumentSession*)> sendShotSetups;
    std::function<void(CInstrumentSession*)> sendShotLengths;
};

// Replaces the port (start-up); returns the previous one.
SessionPort SetSessionPort(SessionPort port);

// The session of the UI context whose work runs now, or null.
CInstrumentSession* CurrentSession();
// True for the session of the main context (the one that drives the live
// instrument); setups of other contexts never send.
bool IsMainSession(const CInstrumentSession* session);

// Appends the setup to the session's list (no recount).
void LinkSetup(CInstrumentSession* session, CInstrumentSetup* setup);
// Takes the setup out of the session's list; the session recounts its shots.
void UnlinkSetup(CInstrumentSession* session, CInstrumentSetup* setup);
// The session totals the shots of its enabled setups (and tells the
// instrument when it is connected).
void RecountSessionShots(CInstrumentSession* session);
void SendSessionShotSetups(CInstrumentSession* session);
void SendSessionShotLengths(CInstrumentSession* session);

} // namespace setup
