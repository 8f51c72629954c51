#pragma once

class CInstrumentSession;
class CInstrumentSetup;

// The setup model's few calls into the acquisition session of the link
// layer, kept in one place. Every function accepts a null session (a setup
// that is linked nowhere) and then does nothing.
namespace setup {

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
