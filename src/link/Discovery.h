#pragma once

#include "common/InstrumentProtocol.h"
#include "platform/WinTypes.h"

#include <QHostAddress>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct InstrumentEntry;

namespace lnk {

// Where a discovery request without an address goes: the addresses listed
// in KELMORA_DISCOVERY_TARGETS (comma-separated) when it is set, else the
// limited broadcast address. Unreadable entries are skipped.
std::vector<QHostAddress> DiscoveryTargets();

// Ports of discovery; tests use ports of their own.
struct DiscoveryPortSet
{
    std::uint16_t local = DiscoveryLocalPort;
    std::array<std::uint16_t, ModelCount> models{DiscoveryPorts[0], DiscoveryPorts[1], DiscoveryPorts[2],
                                                 DiscoveryPorts[3]};
};

// The model whose discovery port this is, else -1.
int ModelFromPort(std::uint16_t port, const DiscoveryPortSet& ports = {});
// "4100", "4200", "5300", "5300T"; empty for another value.
QString ModelText(int model);
// Channel count of a model: 64 for model 0, else 32.
short ModelChannelCount(int model);

// Longest instrument name taken from a reply (network names are far shorter).
constexpr int MaxInstrumentNameChars = 64;

// One CMD_DISCOVER_REPLY payload: i16 n, n bytes of UTF-16LE name, status
// byte, then the listing flags and the option bits when present.
struct DiscoveryReply
{
    QString name;
    int status = 0;
    bool hasListingFlags = false;
    int listingFlags = 0;
    bool hasOptionBits = false;
    int optionBits = 0;

    // Listed when the page connects for encoder settings.
    bool ListedForEncoders() const { return hasListingFlags && (listingFlags & 1); }
};

// Whether a character of a reply's name is kept: control characters, line
// and paragraph separators and bidirectional controls are left out.
bool IsShownInName(char16_t c);

// False for a negative n or a payload without room for the name and the
// status byte. The name keeps only the characters IsShownInName() allows.
bool ParseDiscoveryReply(const BYTE* payload, DWORD length, DiscoveryReply& reply);

// The connect page's instruments in the order of first reply: a doubly
// linked list of InstrumentEntry nodes that it owns.
class InstrumentList
{
public:
    // Replies age entries out after this many discovery ticks without one.
    static constexpr int MaxAge = 5;

    InstrumentList() = default;
    ~InstrumentList();
    InstrumentList(const InstrumentList&) = delete;
    InstrumentList& operator=(const InstrumentList&) = delete;

    InstrumentEntry* Head() const { return m_head; }
    int Count() const { return m_count; }
    // The entry with exactly this address text.
    InstrumentEntry* Find(const QString& address) const;
    // Takes the entry and appends it at the tail.
    void Append(InstrumentEntry* entry);
    // Adds 1 to every age and unlinks the entries that reach MaxAge; the
    // caller frees them.
    std::vector<InstrumentEntry*> Age();
    void Clear();

private:
    void Unlink(InstrumentEntry* entry);

    InstrumentEntry* m_head = nullptr;
    InstrumentEntry* m_tail = nullptr;
    int m_count = 0;
};

} // namespace lnk
