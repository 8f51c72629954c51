/*
 * Keeps keys and touches in order and lets one batch at a time be on its way: once OnTypedKey
 * passes a key or TakeNext gives a batch, nothing more is handed out until Delivered.
 */
#include "platform/TypeAheadQueue.h"

namespace platform {

bool TypeAheadQueue::OnTypedKey(const Key& key, bool taker)
{
    if (taker && !m_onTheirWay && m_kept.empty()) {
        m_onTheirWay = true;
        return false;
    }
    m_kept.push_back(key);
    if (m_kept.size() > MaxKept)
        m_kept.pop_front();
    return true;
}

void TypeAheadQueue::KeepTouch(const Key& touch)
{
    m_kept.push_back(touch);
    if (m_kept.size() > MaxKept)
        m_kept.pop_front();
}

void TypeAheadQueue::Delivered()
{
    m_onTheirWay = false;
}

void TypeAheadQueue::DropKeys()
{
    std::erase_if(m_kept, [](const Key& k) { return !k.pointer; });
}

std::vector<TypeAheadQueue::Key> TypeAheadQueue::TakeNext()
{
    if (m_onTheirWay || m_kept.empty())
        return {};
    std::vector<Key> keys{m_kept.front()};
    m_kept.pop_front();
    const Key& first = keys.front();
    // X repeats a held key as a release and a press with the same time. Up and down of code 38,
    // both at 5000, leave as one batch.
    if (first.up && !first.pointer && !m_kept.empty()) {
        const Key& next = m_kept.front();
        if (!next.up && next.code == first.code && next.time == first.time) {
            keys.push_back(next);
            m_kept.pop_front();
        }
    }
    m_onTheirWay = true;
    return keys;
}

} // namespace platform
