/*
 * Holds the settings as a tree of nodes in memory and saves it to one JSON file. Paths are split
 * at backslashes and walked down from m_root by case-folded name. The public methods that touch
 * the tree take m_mutex, while find(), loadLocked() and flushLocked() expect it to be held
 * already; the mutex is not recursive, so these helpers must not call the locking methods. Changes
 * set m_dirty, and flushLocked() writes the whole tree when that flag is set and a file is
 * attached. Loading builds a separate tree that replaces m_root only once it has been read
 * completely.
 */
#include "platform/RegistryStore.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace platform {

// One key of the tree. It owns its sub-keys, so erasing a map entry frees the whole branch. A Node
// pointer may be used just while the store's lock is held, as another thread could delete the key
// afterwards.
struct RegistryStore::Node
{
    QString name;
    // Keyed by the case-folded name; the entry keeps the original case.
    std::map<QString, std::unique_ptr<Node>> keys;
    // Folded name to original name and value: "MeasUnit" is filed under "measunit" with the pair
    // ("MeasUnit", value).
    std::map<QString, std::pair<QString, RegValue>> values;
};

namespace {

constexpr auto FileKind = "TARVEN registry";
constexpr int FileVersion = 1;
// Deeper nesting than any setting the program writes; bounds the recursion
// when a damaged file is read.
constexpr int MaxDepth = 64;

QString fold(QStringView s)
{
    return s.toString().toCaseFolded();
}

// Copies the segments into strings of their own. "\Software\\TARVEN\" gives "Software" and
// "TARVEN"; an empty path gives an empty list, which find() resolves to the root.
QStringList splitPath(QStringView path)
{
    QStringList parts;
    for (QStringView part : path.split(u'\\', Qt::SkipEmptyParts))
        parts.append(part.toString());
    return parts;
}

QString typeName(RegType t)
{
    switch (t) {
    case RegType::String: return QStringLiteral("REG_SZ");
    case RegType::DWord: return QStringLiteral("REG_DWORD");
    case RegType::Binary: return QStringLiteral("REG_BINARY");
    }
    return {};
}

// Recurses through the sub-keys. The maps iterate in folded-name order, so the arrays come out the
// same whatever order the entries were created in.
QJsonObject toJson(const RegistryStore::Node& node)
{
    QJsonArray values;
    for (const auto& [folded, entry] : node.values) {
        const RegValue& v = entry.second;
        QJsonObject o;
        o[QStringLiteral("name")] = entry.first;
        o[QStringLiteral("type")] = typeName(v.type);
        switch (v.type) {
        case RegType::String: o[QStringLiteral("data")] = v.string; break;
        // The wider signed type keeps the upper half of the range positive: 4294967295 is written
        // as such and passes the range check in fromJson().
        case RegType::DWord: o[QStringLiteral("data")] = qint64(v.dword); break;
        case RegType::Binary: o[QStringLiteral("data")] = QString::fromLatin1(v.binary.toHex()); break;
        }
        values.append(o);
    }
    QJsonArray keys;
    for (const auto& [folded, child] : node.keys)
        keys.append(toJson(*child));
    QJsonObject o;
    o[QStringLiteral("name")] = node.name;
    o[QStringLiteral("values")] = values;
    o[QStringLiteral("keys")] = keys;
    return o;
}

// Fills node and recurses with depth + 1; the root has depth 0, so keys up to 64 levels below it
// are accepted. One bad value or key fails the whole load and leaves node partly filled, so the
// caller must discard it on false.
bool fromJson(const QJsonObject& o, RegistryStore::Node& node, int depth)
{
    if (depth > MaxDepth)
        return false;
    node.name = o.value(QStringLiteral("name")).toString();
    for (const QJsonValue& jv : o.value(QStringLiteral("values")).toArray()) {
        const QJsonObject vo = jv.toObject();
        const QString name = vo.value(QStringLiteral("name")).toString();
        const QString type = vo.value(QStringLiteral("type")).toString();
        const QJsonValue data = vo.value(QStringLiteral("data"));
        RegValue v;
        if (type == QLatin1String("REG_SZ") && data.isString()) {
            v = RegValue::fromString(data.toString());
        } else if (type == QLatin1String("REG_DWORD") && data.isDouble()) {
            const double d = data.toDouble();
            // JSON numbers arrive as doubles. The range is tested before the cast to qint64, and
            // the round trip then rejects fractions: 4294967295 passes, 4294967296 and 1.5 do not.
            if (d < 0 || d > 4294967295.0 || d != double(qint64(d)))
                return false;
            v = RegValue::fromDWord(DWORD(qint64(d)));
        } else if (type == QLatin1String("REG_BINARY") && data.isString()) {
            const QByteArray hex = data.toString().toLatin1();
            const QByteArray bin = QByteArray::fromHex(hex);
            // fromHex() does not report bad input, so the lengths are compared: "ABC" decodes to 2
            // bytes, and 4 differs from 3.
            if (bin.size() * 2 != hex.size())
                return false;
            v = RegValue::fromBinary(bin);
        } else {
            return false;
        }
        // Names that differ just in case share one entry, so the last one in the file wins.
        node.values[fold(name)] = {name, v};
    }
    for (const QJsonValue& jk : o.value(QStringLiteral("keys")).toArray()) {
        auto child = std::make_unique<RegistryStore::Node>();
        // The child's name is tested here, not inside the recursion, because the root passes
        // through the same function and has an empty name. No path could reach a key whose name is
        // empty or contains a backslash.
        if (!fromJson(jk.toObject(), *child, depth + 1) || child->name.isEmpty()
            || child->name.contains(u'\\'))
            return false;
        const QString key = fold(child->name);
        node.keys[key] = std::move(child);
    }
    return true;
}

// Needs no sort of its own: the maps are already ordered by folded name.
QStringList sortedNames(const RegistryStore::Node& node, bool keys)
{
    QStringList out;
    if (keys) {
        for (const auto& [folded, child] : node.keys)
            out.append(child->name);
    } else {
        for (const auto& [folded, entry] : node.values)
            out.append(entry.first);
    }
    return out;
}

} // namespace

// Compares just the member that type selects. RegistryStore::setValue() relies on this to leave
// the store unmodified when the same value is set again.
bool RegValue::operator==(const RegValue& o) const
{
    if (type != o.type)
        return false;
    switch (type) {
    case RegType::String: return string == o.string;
    case RegType::DWord: return dword == o.dword;
    case RegType::Binary: return binary == o.binary;
    }
    return false;
}

RegistryStore::RegistryStore()
    : m_root(std::make_unique<Node>())
{
}

RegistryStore::RegistryStore(const QString& filePath)
    : m_root(std::make_unique<Node>())
{
    std::lock_guard lock(m_mutex);
    m_filePath = filePath;
    // The result can be dropped: after a damaged file the store is empty but usable, and
    // lastError() and takeDamagedNotice() carry the report.
    loadLocked(filePath);
}

RegistryStore::~RegistryStore()
{
    std::lock_guard lock(m_mutex);
    flushLocked();
}

RegistryStore& RegistryStore::current()
{
    // Built on the first call, which the language makes safe for concurrent callers; its
    // destructor does the flush at exit.
    static RegistryStore store(defaultFilePath());
    return store;
}

QString RegistryStore::defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/TARVEN/registry.json");
}

// Discards unflushed changes instead of writing them. With m_filePath empty, later flushes return
// true without touching the disk.
void RegistryStore::resetToMemory()
{
    std::lock_guard lock(m_mutex);
    m_root = std::make_unique<Node>();
    m_filePath.clear();
    m_lastError.clear();
    m_damagedCopy.clear();
    m_damagedNoticePending = false;
    m_dirty = false;
}

bool RegistryStore::attachFile(const QString& filePath)
{
    std::lock_guard lock(m_mutex);
    m_root = std::make_unique<Node>();
    m_filePath = filePath;
    m_lastError.clear();
    m_damagedCopy.clear();
    m_damagedNoticePending = false;
    // Pending changes went with the old tree; a flag left set would make the next flush rewrite
    // the newly attached file for nothing.
    m_dirty = false;
    return loadLocked(filePath);
}

QString RegistryStore::filePath() const
{
    std::lock_guard lock(m_mutex);
    return m_filePath;
}

QString RegistryStore::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool RegistryStore::takeDamagedNotice(QString* keptAs)
{
    std::lock_guard lock(m_mutex);
    if (!m_damagedNoticePending)
        return false;
    // Cleared even when keptAs is null, so asking without it still uses up the notice.
    m_damagedNoticePending = false;
    if (keptAs)
        *keptAs = m_damagedCopy;
    return true;
}

// Expects m_root to be a fresh, empty tree, since it is left alone when the file is missing or
// bad. A file that cannot be opened, or has another kind or version, is treated as damaged too.
bool RegistryStore::loadLocked(const QString& filePath)
{
    QFile f(filePath);
    if (!f.exists())
        return true;
    bool good = false;
    if (f.open(QIODevice::ReadOnly)) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        const QJsonObject top = doc.object();
        auto root = std::make_unique<Node>();
        if (err.error == QJsonParseError::NoError && doc.isObject()
            && top.value(QStringLiteral("kind")).toString() == QLatin1String(FileKind)
            && top.value(QStringLiteral("version")).toInt() == FileVersion
            && fromJson(top.value(QStringLiteral("root")).toObject(), *root, 0)) {
            root->name.clear();
            m_root = std::move(root);
            good = true;
        }
        f.close();
    }
    if (!good) {
        // Keep the damaged file for the user instead of overwriting it with
        // an empty store at the next flush.
        const QString aside = filePath + QStringLiteral(".damaged");
        QFile in(filePath);
        QString error;
        if (!in.open(QIODevice::ReadOnly))
            error = in.errorString();
        else
            WriteFileAtomically(aside, in.readAll(), &error);
        m_damagedCopy = error.isEmpty() ? aside : QString();
        m_damagedNoticePending = true;
        // The multi-argument arg() fills all markers in one pass, so a path that itself contains
        // "%2" is not substituted again.
        m_lastError = error.isEmpty()
            ? QStringLiteral("The settings file %1 is damaged; it was kept as %2 and the settings start empty.")
                  .arg(filePath, aside)
            : QStringLiteral("The settings file %1 is damaged and could not be kept as %2 (%3); the settings start empty.")
                  .arg(filePath, aside, error);
    }
    return good;
}

bool RegistryStore::flushLocked()
{
    if (!m_dirty || m_filePath.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QJsonObject top;
    top[QStringLiteral("kind")] = QLatin1String(FileKind);
    top[QStringLiteral("version")] = FileVersion;
    top[QStringLiteral("root")] = toJson(*m_root);
    QString error;
    if (!WriteFileAtomically(m_filePath, QJsonDocument(top).toJson(QJsonDocument::Indented), &error)) {
        m_lastError = error;
        // m_writeFailing still tells how the previous attempt ended, so three failures in a row
        // call the hook once; a successful write arms it again.
        if (!m_writeFailing && m_writeFailureHook)
            m_writeFailureHook(error);
        m_writeFailing = true;
        return false;
    }
    m_writeFailing = false;
    // Cleared only after the write succeeded, so a failed flush is retried by the next one.
    m_dirty = false;
    return true;
}

bool RegistryStore::flush()
{
    std::lock_guard lock(m_mutex);
    return flushLocked();
}

void RegistryStore::setWriteFailureHook(WriteFailureHook hook)
{
    std::lock_guard lock(m_mutex);
    m_writeFailureHook = std::move(hook);
}

bool RegistryStore::hasPendingChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_dirty;
}

// Returns null as soon as one segment is missing, and the root for an empty path. The caller must
// hold m_mutex for as long as it uses the pointer.
RegistryStore::Node* RegistryStore::find(QStringView path) const
{
    Node* node = m_root.get();
    for (const QString& part : splitPath(path)) {
        const auto it = node->keys.find(fold(part));
        if (it == node->keys.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

bool RegistryStore::keyExists(QStringView path) const
{
    std::lock_guard lock(m_mutex);
    return find(path) != nullptr;
}

bool RegistryStore::createKey(QStringView path)
{
    std::lock_guard lock(m_mutex);
    Node* node = m_root.get();
    for (const QString& part : splitPath(path)) {
        // operator[] adds an empty slot for a missing name, which is filled at once. Existing keys
        // keep their case: after "Software\TARVEN", creating "SOFTWARE\tarven\X" adds just X, and
        // m_dirty is set for that alone.
        auto& slot = node->keys[fold(part)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = part;
            m_dirty = true;
        }
        node = slot.get();
    }
    return true;
}

bool RegistryStore::deleteTree(QStringView path)
{
    std::lock_guard lock(m_mutex);
    QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return false;
    const QString last = parts.takeLast();
    // For a top-level key such as "Software" the remaining path is empty, and find() returns the
    // root as the parent.
    Node* parent = find(parts.join(u'\\'));
    if (!parent || parent->keys.erase(fold(last)) == 0)
        return false;
    m_dirty = true;
    return true;
}

QStringList RegistryStore::subKeyNames(QStringView path) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = find(path);
    return node ? sortedNames(*node, true) : QStringList();
}

QStringList RegistryStore::valueNames(QStringView path) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = find(path);
    return node ? sortedNames(*node, false) : QStringList();
}

RegStatus RegistryStore::value(QStringView path, QStringView name, RegValue& out) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = find(path);
    if (!node)
        return RegStatus::KeyMissing;
    const auto it = node->values.find(fold(name));
    if (it == node->values.end())
        return RegStatus::ValueMissing;
    out = it->second.second;
    return RegStatus::Ok;
}

RegStatus RegistryStore::setValue(QStringView path, QStringView name, const RegValue& v)
{
    std::lock_guard lock(m_mutex);
    Node* node = find(path);
    if (!node)
        return RegStatus::KeyMissing;
    const QString key = fold(name);
    const auto it = node->values.find(key);
    // The name's case is fixed by the first write; a later one under "measunit" changes the value
    // but still lists it as "MeasUnit". An equal value leaves m_dirty alone, so it causes no file
    // write.
    if (it == node->values.end()) {
        node->values.emplace(key, std::make_pair(name.toString(), v));
        m_dirty = true;
    } else if (!(it->second.second == v)) {
        it->second.second = v;
        m_dirty = true;
    }
    return RegStatus::Ok;
}

RegStatus RegistryStore::deleteValue(QStringView path, QStringView name)
{
    std::lock_guard lock(m_mutex);
    Node* node = find(path);
    if (!node)
        return RegStatus::KeyMissing;
    if (node->values.erase(fold(name)) == 0)
        return RegStatus::ValueMissing;
    m_dirty = true;
    return RegStatus::Ok;
}

} // namespace platform
