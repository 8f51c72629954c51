/*
 * Gives callers a handle-like view of one registry key while holding just a store pointer, a path
 * and a few flags. Queries and writes pass that path to the store, which looks it up afresh under
 * its own lock. Successful writes and deletions set m_wrote, and close() turns that flag into a
 * single flush, so a batch of writes is saved together. open() and create() close the previous key
 * first, even if they then fail.
 */
#include "platform/RegKey.h"

#include <utility>

namespace platform {

RegKey::RegKey()
    : m_store(&RegistryStore::current())
{
}

RegKey::RegKey(RegistryStore& store)
    : m_store(&store)
{
}

RegKey::~RegKey()
{
    // A failed flush goes unreported here; call close() beforehand to learn of it.
    close();
}

// Clearing the source's flags leaves the duty to flush with one object, so the source's destructor
// has nothing to write.
RegKey::RegKey(RegKey&& other) noexcept
    : m_store(other.m_store)
    , m_path(std::move(other.m_path))
    , m_access(other.m_access)
    , m_open(std::exchange(other.m_open, false))
    , m_wrote(std::exchange(other.m_wrote, false))
{
}

RegKey& RegKey::operator=(RegKey&& other) noexcept
{
    // Without this test, self-assignment would close the key and leave it closed.
    if (this != &other) {
        close();
        m_store = other.m_store;
        m_path = std::move(other.m_path);
        m_access = other.m_access;
        m_open = std::exchange(other.m_open, false);
        m_wrote = std::exchange(other.m_wrote, false);
    }
    return *this;
}

bool RegKey::open(QStringView path, Access access)
{
    close();
    if (!m_store->keyExists(path))
        return false;
    m_path = path.toString();
    m_access = access;
    m_open = true;
    return true;
}

bool RegKey::create(QStringView path)
{
    close();
    // Asked before createKey(), since afterwards the key is there either way. A newly made key
    // counts as written, so it is flushed even if no value follows.
    const bool existed = m_store->keyExists(path);
    if (!m_store->createKey(path))
        return false;
    m_path = path.toString();
    m_access = Access::Write;
    m_open = true;
    m_wrote = !existed;
    return true;
}

bool RegKey::close()
{
    if (!m_open)
        return true;
    m_open = false;
    // Reset before the flush, so a second close() returns true even after a failed one; the store
    // still holds the changes as pending.
    const bool wrote = std::exchange(m_wrote, false);
    return wrote ? m_store->flush() : true;
}

bool RegKey::exists() const
{
    return m_open && m_store->keyExists(m_path);
}

RegStatus RegKey::queryValue(QStringView name, RegValue& out) const
{
    if (!m_open)
        return RegStatus::AccessDenied;
    return m_store->value(m_path, name, out);
}

RegStatus RegKey::queryString(QStringView name, QString& out) const
{
    // Read into a local first, so that a value of the wrong type leaves out untouched.
    RegValue v;
    const RegStatus s = queryValue(name, v);
    if (s != RegStatus::Ok)
        return s;
    if (v.type != RegType::String)
        return RegStatus::WrongType;
    out = v.string;
    return RegStatus::Ok;
}

RegStatus RegKey::queryDWord(QStringView name, DWORD& out) const
{
    RegValue v;
    const RegStatus s = queryValue(name, v);
    if (s != RegStatus::Ok)
        return s;
    if (v.type != RegType::DWord)
        return RegStatus::WrongType;
    out = v.dword;
    return RegStatus::Ok;
}

RegStatus RegKey::queryBinary(QStringView name, QByteArray& out) const
{
    RegValue v;
    const RegStatus s = queryValue(name, v);
    if (s != RegStatus::Ok)
        return s;
    if (v.type != RegType::Binary)
        return RegStatus::WrongType;
    out = v.binary;
    return RegStatus::Ok;
}

bool RegKey::hasValue(QStringView name) const
{
    RegValue v;
    return queryValue(name, v) == RegStatus::Ok;
}

bool RegKey::setValue(QStringView name, const RegValue& value)
{
    if (!isWritable())
        return false;
    if (m_store->setValue(m_path, name, value) != RegStatus::Ok)
        return false;
    m_wrote = true;
    return true;
}

bool RegKey::setString(QStringView name, const QString& value)
{
    return setValue(name, RegValue::fromString(value));
}

bool RegKey::setDWord(QStringView name, DWORD value)
{
    return setValue(name, RegValue::fromDWord(value));
}

bool RegKey::setBinary(QStringView name, const QByteArray& value)
{
    return setValue(name, RegValue::fromBinary(value));
}

bool RegKey::deleteValue(QStringView name)
{
    if (!isWritable())
        return false;
    if (m_store->deleteValue(m_path, name) != RegStatus::Ok)
        return false;
    m_wrote = true;
    return true;
}

bool RegKey::deleteSubTree(QStringView subKey)
{
    // The store ignores empty path segments, so a subKey of "" or "\" would name this key itself:
    // "Software\TARVEN" plus "\" would delete TARVEN. At least one real segment is therefore
    // required.
    if (!isWritable() || subKey.split(u'\\', Qt::SkipEmptyParts).isEmpty())
        return false;
    if (!m_store->deleteTree(m_path + QLatin1Char('\\') + subKey.toString()))
        return false;
    m_wrote = true;
    return true;
}

QStringList RegKey::subKeyNames() const
{
    return m_open ? m_store->subKeyNames(m_path) : QStringList();
}

QStringList RegKey::valueNames() const
{
    return m_open ? m_store->valueNames(m_path) : QStringList();
}

} // namespace platform
