#pragma once

#include "platform/RegistryStore.h"

namespace platform {

// An open key of the registry store, as the program uses a registry key
// handle: open for reading (fails when the key is missing) or create for
// writing, query typed values, write values, close.
//
//     platform::RegKey key;
//     if (key.open(u"Software\\TARVEN")) {
//         QString name;
//         if (key.queryString(u"LangName", name) == platform::RegStatus::Ok) ...
//     }
//
//     platform::RegKey w;
//     if (w.create(u"Software\\TARVEN\\Kelmora"))
//         w.setDWord(u"MeasUnit", 1);   // written to disk by close()/destructor
//
// The key is held by its path: a key deleted while open makes its queries
// return KeyMissing and its writes fail (they never recreate it).
// Not thread-safe itself; the store it works on is.
class RegKey
{
public:
    enum class Access { Read, Write };

    // A closed key on RegistryStore::current() / on the given store.
    RegKey();
    explicit RegKey(RegistryStore& store);
    ~RegKey();
    RegKey(RegKey&& other) noexcept;
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Opens an existing key; false (and closed) when it does not exist.
    bool open(QStringView path, Access access = Access::Read);
    // Opens the key for writing, creating it and its parents when missing.
    bool create(QStringView path);
    // Closes the key; when it wrote anything the store is flushed to disk.
    // Returns false only when that flush failed.
    bool close();

    bool isOpen() const { return m_open; }
    bool isWritable() const { return m_open && m_access == Access::Write; }
    const QString& path() const { return m_path; }
    bool exists() const;

    // Typed queries: out is changed only when the result is Ok, so a caller
    // can keep its current value for a missing one.
    RegStatus queryString(QStringView name, QString& out) const;
    RegStatus queryDWord(QStringView name, DWORD& out) const;
    RegStatus queryBinary(QStringView name, QByteArray& out) const;
    RegStatus queryValue(QStringView name, RegValue& out) const;
    bool hasValue(QStringView name) const;

    // Writes; need write access. False when closed, opened for reading or
    // when the key no longer exists.
    bool setString(QStringView name, const QString& value);
    bool setDWord(QStringView name, DWORD value);
    bool setBinary(QStringView name, const QByteArray& value);
    bool setValue(QStringView name, const RegValue& value);
    bool deleteValue(QStringView name);
    // Deletes the sub-key (relative path) with everything below it.
    bool deleteSubTree(QStringView subKey);

    QStringList subKeyNames() const;
    QStringList valueNames() const;

private:
    RegistryStore* m_store;
    QString m_path;
    Access m_access = Access::Read;
    bool m_open = false;
    bool m_wrote = false;
};

} // namespace platform
