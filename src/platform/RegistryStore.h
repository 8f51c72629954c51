#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// The program's settings store: a typed, hierarchical registry of the
// current user (what HKEY_CURRENT_USER is to the Windows program).
//
// Key paths are relative to the current user's root and use "\" between
// names ("Software\TARVEN\Kelmora"); names of keys and of values compare
// case-insensitively and keep the case they were created with. Empty path
// segments are ignored. The empty value name is the key's unnamed value.
//
// The process-wide store, current(), is persisted as one JSON file
// ($XDG_CONFIG_HOME/TARVEN/registry.json, ~/.config when unset), replaced
// atomically on every flush, so a crash never leaves a half-written file.
// RegKey flushes when a key it wrote is closed; changes made directly on the
// store are written by flush() (and at exit). All members are thread-safe.
//
// Most code uses RegKey (RegKey.h) rather than the store itself.

// The value types of the store; the numbers are the Windows type codes.
enum class RegType : DWORD {
    String = 1,  // REG_SZ
    Binary = 3,  // REG_BINARY
    DWord = 4,   // REG_DWORD
};

struct RegValue
{
    RegType type = RegType::String;
    QString string;     // RegType::String
    DWORD dword = 0;    // RegType::DWord
    QByteArray binary;  // RegType::Binary

    static RegValue fromString(const QString& s) { RegValue v; v.type = RegType::String; v.string = s; return v; }
    static RegValue fromDWord(DWORD d) { RegValue v; v.type = RegType::DWord; v.dword = d; return v; }
    static RegValue fromBinary(const QByteArray& b) { RegValue v; v.type = RegType::Binary; v.binary = b; return v; }
    bool operator==(const RegValue& o) const;
};

enum class RegStatus {
    Ok,
    KeyMissing,    // the key does not exist (or was deleted while open)
    ValueMissing,  // the key exists, the value does not
    WrongType,     // the value exists with another type
    AccessDenied,  // a write through a key opened for reading, or a closed key
};

class RegistryStore
{
public:
    // A memory-only store (nothing is persisted).
    RegistryStore();
    // A store persisted in filePath, loaded at once (a missing file is an
    // empty store; a damaged one is kept aside as "<file>.damaged").
    explicit RegistryStore(const QString& filePath);
    ~RegistryStore();  // flushes
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The process-wide store, backed by defaultFilePath() from its first use.
    static RegistryStore& current();
    static QString defaultFilePath();

    // Empties the store and stops persisting it (tests call this in SetUp).
    void resetToMemory();
    // Persists to filePath from now on, replacing the contents with that
    // file's (empty when it does not exist). False when it was damaged.
    bool attachFile(const QString& filePath);
    QString filePath() const;
    // The last load or write problem, empty when none.
    QString lastError() const;
    // Whether the last load found a damaged file that nobody was told of
    // yet; true once per such load, with the path the damaged file was kept
    // as (empty when keeping it failed too).
    bool takeDamagedNotice(QString* keptAs);

    bool keyExists(QStringView path) const;
    // Creates the key and its missing parents; true when it exists afterwards.
    bool createKey(QStringView path);
    // Deletes the key with all its sub-keys and values; false when missing.
    // The root cannot be deleted.
    bool deleteTree(QStringView path);
    // Names of the direct sub-keys / values, sorted case-insensitively.
    QStringList subKeyNames(QStringView path) const;
    QStringList valueNames(QStringView path) const;

    // out is changed only when the result is Ok.
    RegStatus value(QStringView path, QStringView name, RegValue& out) const;
    // KeyMissing when the key does not exist (it is not created).
    RegStatus setValue(QStringView path, QStringView name, const RegValue& v);
    RegStatus deleteValue(QStringView path, QStringView name);

    // Writes pending changes (atomic replace of the file). True when nothing
    // was pending, the store is memory-only, or the write succeeded; on a
    // failure the previous file stays and the changes remain pending.
    bool flush();
    bool hasPendingChanges() const;

    // Called with lastError() when a write fails after the previous one
    // succeeded (once per run of failures), so that the program can tell
    // the operator; the changes stay pending and the next flush tries
    // again. Called with the store locked: the hook must not use the store.
    using WriteFailureHook = std::function<void(const QString& error)>;
    void setWriteFailureHook(WriteFailureHook hook);

    struct Node;

private:
    Node* find(QStringView path) const;
    bool loadLocked(const QString& filePath);
    bool flushLocked();

    mutable std::mutex m_mutex;
    std::unique_ptr<Node> m_root;
    QString m_filePath;
    QString m_lastError;
    QString m_damagedCopy;
    bool m_damagedNoticePending = false;
    bool m_writeFailing = false;
    WriteFailureHook m_writeFailureHook;
    bool m_dirty = false;
};

} // namespace platform
