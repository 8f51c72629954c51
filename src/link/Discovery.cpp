/*
 * Supplies the building blocks of instrument discovery: where requests go, which model a port
 * stands for, how a reply is decoded, and the list of instruments found. Parsing checks every
 * offset against the payload length before it reads, and filters the name for display. The list
 * owns its linked nodes until Age hands expired ones to the caller; Append and Unlink keep head,
 * tail and count in step.
 */
#include "link/Discovery.h"

#include "link/InstrumentEntry.h"

#include <QStringList>

namespace lnk {

std::vector<QHostAddress> DiscoveryTargets()
{
    const QByteArray listed = qgetenv("KELMORA_DISCOVERY_TARGETS");
    // Only an unset variable means broadcast. One that is set but holds no readable IPv4 address
    // gives an empty list, and then nothing is sent.
    if (listed.isNull())
        return {QHostAddress(QHostAddress::Broadcast)};
    std::vector<QHostAddress> out;
    for (const QString& part : QString::fromLatin1(listed).split(u',', Qt::SkipEmptyParts)) {
        const QHostAddress a(part.trimmed());
        if (!a.isNull() && a.protocol() == QAbstractSocket::IPv4Protocol)
            out.push_back(a);
    }
    return out;
}

int ModelFromPort(std::uint16_t port, const DiscoveryPortSet& ports)
{
    for (int m = 0; m < ModelCount; ++m)
        if (ports.models[static_cast<std::size_t>(m)] == port)
            return m;
    return -1;
}

QString ModelText(int model)
{
    static const char* const Names[ModelCount] = {"4100", "4200", "5300", "5300T"};
    return model >= 0 && model < ModelCount ? QString::fromLatin1(Names[model]) : QString();
}

short ModelChannelCount(int model)
{
    return model == 0 ? 64 : 32;
}

bool IsShownInName(char16_t c)
{
    // Control characters and line breaks would split the name's row; the
    // bidirectional controls (embeddings, overrides, isolates, marks) would
    // reorder it and whatever is drawn after it.
    switch (QChar::category(char32_t(c))) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    // These are format characters, which the switch lets through, so they are tested by value.
    // Others of that category, such as the zero-width joiner U+200D, are kept.
    return !(c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
             || (c >= 0x2066 && c <= 0x2069));
}

bool ParseDiscoveryReply(const BYTE* payload, DWORD length, DiscoveryReply& reply)
{
    if (!payload || length < 2)
        return false;
    const int n = static_cast<std::int16_t>(GetU16(payload));
    // The status byte must be there too.
    if (n < 0 || static_cast<DWORD>(n) + 3 > length)
        return false;
    QString name;
    const BYTE* text = payload + 2;
    // An odd last byte is ignored, and the length limit counts kept characters only.
    for (int i = 0; i + 1 < n && name.size() < MaxInstrumentNameChars; i += 2) {
        const char16_t c = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
        if (c == 0)
            break;
        if (!IsShownInName(c))
            continue;
        name.append(QChar(c));
    }
    reply.name = name;
    reply.status = payload[n + 2];
    reply.hasListingFlags = length > static_cast<DWORD>(n) + 3;
    reply.listingFlags = reply.hasListingFlags ? payload[n + 3] : 0;
    reply.hasOptionBits = length > static_cast<DWORD>(n) + 4;
    reply.optionBits = reply.hasOptionBits ? payload[n + 4] : 0;
    return true;
}

InstrumentList::~InstrumentList()
{
    Clear();
}

InstrumentEntry* InstrumentList::Find(const QString& address) const
{
    for (InstrumentEntry* e = m_head; e; e = e->next)
        if (e->address == address)
            return e;
    return nullptr;
}

void InstrumentList::Append(InstrumentEntry* entry)
{
    // The entry must not be in a list already, since both its links are overwritten.
    if (!entry)
        return;
    entry->next = nullptr;
    entry->previous = m_tail;
    if (m_tail)
        m_tail->next = entry;
    else
        m_head = entry;
    m_tail = entry;
    ++m_count;
}

// The entry must belong to this list: one without neighbours is taken for both head and tail. It
// is not freed here.
void InstrumentList::Unlink(InstrumentEntry* entry)
{
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        m_head = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        m_tail = entry->previous;
    entry->next = entry->previous = nullptr;
    --m_count;
}

std::vector<InstrumentEntry*> InstrumentList::Age()
{
    std::vector<InstrumentEntry*> expired;
    for (InstrumentEntry* e = m_head; e;) {
        // Read first, because Unlink clears the entry's links. An age left alone from 0 expires on
        // the fifth call.
        InstrumentEntry* next = e->next;
        if (++e->age >= MaxAge) {
            Unlink(e);
            expired.push_back(e);
        }
        e = next;
    }
    return expired;
}

void InstrumentList::Clear()
{
    while (m_head) {
        InstrumentEntry* e = m_head;
        Unlink(e);
        delete e;
    }
}

} // namespace lnk
