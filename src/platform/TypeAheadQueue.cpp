#include "platform/TypeAheadQueue.h"

namespace platform {

bool TypeAheadQueue::OnTypedKey(const RawKey& key, bool deliverable, Clock::time_point now)
{
    expireFlight(now);
    if (deliverable && m_inFlight == 0 && !Holding())
        return false;
    keep(m_kept, key);
    return true;
}

bool TypeAheadQueue::OnReturnedKey(const RawKey& key, bool deliverable, Clock::time_point now)
{
    (void)now;
    if (m_inFlight > 0)
        --m_inFlight;
    // A key that came back before this one and was kept again goes first.
    if (deliverable && m_returnedKept.empty())
        return false;
    keep(m_returnedKept, key);
    return true;
}

std::vector<TypeAheadQueue::RawKey> TypeAheadQueue::TakeForSending(Clock::time_point now)
{
    expireFlight(now);
    if (m_inFlight > 0)
        return {};
    std::vector<RawKey> keys(m_returnedKept.begin(), m_returnedKept.end());
    keys.insert(keys.end(), m_kept.begin(), m_kept.end());
    m_returnedKept.clear();
    m_kept.clear();
    m_inFlight = int(keys.size());
    m_sentAt = now;
    return keys;
}

void TypeAheadQueue::expireFlight(Clock::time_point now)
{
    if (m_inFlight > 0 && now - m_sentAt > FlightLimit)
        m_inFlight = 0;
}

void TypeAheadQueue::keep(std::deque<RawKey>& into, const RawKey& key)
{
    into.push_back(key);
    while (m_kept.size() + m_returnedKept.size() > MaxKept) {
        if (!m_returnedKept.empty())
            m_returnedKept.pop_front();
        else
            m_kept.pop_front();
    }
}

} // namespace platform
