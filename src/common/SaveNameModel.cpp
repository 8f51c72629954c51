/*
 * Keeps the save dialog's file name as one string and finds its parts again whenever an operation
 * needs them. composeName replaces the name with a free numbered one, while the suffix toggles and
 * StepIndex edit the existing name in place. m_extLength, the number of characters at the end that
 * count as extension with the dot, is shared by these operations and decides where suffix and
 * digits are looked for. Loading settings changes no name by itself; they take effect at the next
 * composing.
 */
#include "common/SaveNameModel.h"

#include "common/FileHelpers.h"
#include "common/RoundHalfAway.h"
#include "platform/Folders.h"
#include "platform/RegKey.h"

#include <QRegularExpression>

namespace common {

namespace {

const QString SettingsKey = QStringLiteral("Software\\TARVEN");
const QString WestSuffix = QStringLiteral("_West");
const QString EastSuffix = QStringLiteral("_East");
// Holds for both suffixes. The code chops this many characters after matching either one, so a
// suffix of another length would need its own value.
constexpr int SuffixLength = 5;
constexpr UINT VkBack = 8;
constexpr UINT VkDelete = 46;

// A stored minimum as a number within 0..MinIndexLimit; false when the text
// is not a whole decimal number.
bool parseMinIndex(const QString& text, int& out)
{
    // The zeros are matched apart from the digits, so "007" gives "7", while "000" still leaves
    // one "0" for the second group.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?)0*(\\d+)\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return false;
    const QString digits = m.captured(2);
    if (m.captured(1) == u"-") {
        out = 0;
        return true;
    }
    // Leading zeros are gone, so more than ten digits is above the limit for certain. Ten digits
    // fit the 64-bit conversion below, and qMin then cuts them to the limit.
    if (digits.size() > 10) {
        out = SaveNameModel::MinIndexLimit;
        return true;
    }
    out = int(qMin<qint64>(digits.toLongLong(), SaveNameModel::MinIndexLimit));
    return true;
}

} // namespace

QString StepDigits(const QString& digits, bool up)
{
    QString d = digits.isEmpty() ? QStringLiteral("0000") : digits;
    if (up) {
        int i = int(d.size()) - 1;
        // Carries from the right: in "0199" both nines become 0 and the 1 becomes 2, giving
        // "0200".
        for (; i >= 0; --i) {
            if (d[i] != u'9') {
                d[i] = QChar(d[i].unicode() + 1);
                return d;
            }
            d[i] = u'0';
        }
        return u'1' + d;  // all nines: one digit more
    }
    // Without this test the borrow loop would find no digit to lower and turn "0000" into "9999".
    if (!d.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        return d;  // zero stays zero, with its width
    // Borrows from the right: "1000" becomes "0999", with the width kept.
    for (int i = int(d.size()) - 1; i >= 0; --i) {
        if (d[i] != u'0') {
            d[i] = QChar(d[i].unicode() - 1);
            break;
        }
        d[i] = u'9';
    }
    return d;
}

// The extension length includes the dot, so "dat" counts 4. The current and shown prefixes are
// copied from m_initialPrefix, which therefore has to stay declared before them.
SaveNameModel::SaveNameModel(const QString& defaultExtension, const QString& proposedName)
    : m_defaultExtension(defaultExtension)
    , m_proposedName(proposedName)
    , m_initialPrefix(InitialPrefixOf(proposedName))
    , m_currentPrefix(m_initialPrefix)
    , m_shownPrefix(m_initialPrefix)
    , m_name(proposedName)
    , m_extLength(int(defaultExtension.size()) + 1)
{
}

QString SaveNameModel::InitialPrefixOf(const QString& proposedName)
{
    // The first zero counts even inside a larger number: "R2024_0001" gives "R2".
    const qsizetype zero = proposedName.indexOf(u'0');
    return zero < 0 ? proposedName : proposedName.left(zero);
}

QString SaveNameModel::Compose(const QString& prefix) const
{
    QString safe = prefix;
    safe.remove(u'/');
    safe.remove(u'\\');
    safe.remove(QChar(0));
    return platform::Folders::fileNameOf(FindFreeFileName(m_folder, safe, m_defaultExtension, startIndex()));
}

void SaveNameModel::composeName(const QString& prefix)
{
    m_name = Compose(prefix);
    // Stores the prefix as given; separators that Compose left out of the file name are still in
    // it.
    m_shownPrefix = prefix;
}

// Has to run before the first composing if the stored values are to shape the first name. When the
// key cannot be opened, all settings stay as they are.
void SaveNameModel::LoadNameSettings(platform::RegistryStore& store)
{
    platform::RegKey key(store);
    if (!key.open(SettingsKey, platform::RegKey::Access::Read))
        return;
    QString text;
    m_customPrefixChosen = key.queryString(u"CustomPrefix", text) == platform::RegStatus::Ok;
    m_customPrefixText = m_customPrefixChosen ? text : m_currentPrefix;
    DWORD value = 0;
    m_customPrefixOn = key.queryDWord(u"CustomPrefixOn", value) == platform::RegStatus::Ok && value != 0;
    // A missing minimum or a missing switch for it leaves the present value, whereas a missing
    // "CustomPrefixOn" above switches the custom prefix off.
    if (key.queryDWord(u"UseMinIndex", value) == platform::RegStatus::Ok)
        m_useMinIndex = value != 0;
    int minIndex = 1;
    if (key.queryString(u"MinIndex", text) == platform::RegStatus::Ok && parseMinIndex(text, minIndex))
        m_minIndex = minIndex;
}

void SaveNameModel::SaveNameSettings(platform::RegistryStore& store) const
{
    platform::RegKey key(store);
    if (!key.open(SettingsKey, platform::RegKey::Access::Write))
        return;
    if (m_customPrefixChosen)
        key.setString(u"CustomPrefix", m_customPrefixText);
    key.setDWord(u"CustomPrefixOn", m_customPrefixOn ? 1 : 0);
    key.setDWord(u"UseMinIndex", m_useMinIndex ? 1 : 0);
    // Stored as text, the form parseMinIndex reads back.
    key.setString(u"MinIndex", MinIndexText());
}

QString SaveNameModel::activeSuffix() const
{
    return m_west ? WestSuffix : m_east ? EastSuffix : QString();
}

void SaveNameModel::splitExtension(const QString& name, QString& base, QString& ext) const
{
    // The tracked length never reaches before the name's first "." (a name
    // typed on the physical keyboard may have lost its extension).
    const qsizetype dot = name.indexOf(u'.');
    // Limits the length to what follows the first dot, dot included. For "a.dat" with a tracked
    // length of 6 the extension is ".dat"; without a dot it is empty and the whole name is the
    // base.
    const int extLength = dot < 0 ? 0 : qBound(0, m_extLength, int(name.size() - dot));
    base = name.left(name.size() - extLength);
    ext = name.right(extLength);
}

void SaveNameModel::OnFolderChange(const QString& folder)
{
    m_folder = folder;
    if (m_customPrefixOn) {
        // The first folder change leaves the current prefix alone although the name already uses
        // the custom one; OnFirstPaint brings the current prefix up to date.
        if (!m_firstFolderChange)
            m_currentPrefix = m_customPrefixText;
        composeName(m_customPrefixText);
    } else {
        composeName(m_standardPrefix);
    }
    m_firstFolderChange = false;
    // A toggle that stays on keeps its suffix on the new name, so that the
    // button and the name never disagree.
    m_extLength = int(m_defaultExtension.size()) + 1;
    // Relies on the composed name ending in the default extension: "scan0001.dat" with West on
    // becomes "scan0001_West.dat".
    if (!activeSuffix().isEmpty())
        m_name = m_name.left(m_name.size() - m_extLength) + activeSuffix() + m_name.right(m_extLength);
}

void SaveNameModel::OnFirstPaint()
{
    if (!m_firstPaint)
        return;
    m_firstPaint = false;
    if (m_customPrefixOn)
        m_currentPrefix = m_customPrefixText;
    // Composes with the current prefix, not the standard one that folder changes and RecomposeName
    // use while the custom prefix is off.
    composeName(m_currentPrefix);
}

void SaveNameModel::RecomposeName()
{
    // The suffix and extension are taken from the old name first, because composing overwrites it.
    QString suffixPart;
    const QString suffix = activeSuffix();
    if (!suffix.isEmpty()) {
        QString base, ext;
        splitExtension(m_name, base, ext);
        // The name keeps its own extension only when it still carries the
        // suffix there; otherwise the suffix goes before the default one.
        if (base.endsWith(suffix))
            suffixPart = suffix + ext;
        else
            suffixPart = suffix + u'.' + m_defaultExtension;
    }
    if (m_customPrefixOn) {
        m_currentPrefix = m_customPrefixText;
        composeName(m_currentPrefix);
    } else {
        composeName(m_standardPrefix);
    }
    if (!suffixPart.isEmpty()) {
        // Swaps the default extension for the saved part. With default "dat", an old
        // "a0001_West.txt" saves "_West.txt", so a new "b0001.dat" becomes "b0001_West.txt" and
        // the extension length is 9 - 5 = 4.
        m_name = m_name.left(m_name.size() - m_defaultExtension.size() - 1) + suffixPart;
        m_extLength = int(suffixPart.size()) - SuffixLength;
    } else {
        m_extLength = int(m_defaultExtension.size()) + 1;
    }
}

void SaveNameModel::ToggleCustomPrefix()
{
    m_customPrefixOn = !m_customPrefixOn;
    // Stays set once the prefix has been on, so that SaveNameSettings stores its text even if it
    // is switched off again.
    m_customPrefixChosen = m_customPrefixChosen || m_customPrefixOn;
    if (!m_customPrefixOn)
        m_currentPrefix = m_initialPrefix;
    else if (m_currentPrefix == m_initialPrefix)
        m_currentPrefix = m_customPrefixText;
    RecomposeName();
}

void SaveNameModel::EnterCustomPrefix(const QString& prefix)
{
    m_customPrefixText = prefix;
    m_customPrefixChosen = true;
    RecomposeName();
}

void SaveNameModel::SetUseMinIndex(bool on)
{
    m_useMinIndex = on;
    RecomposeName();
}

void SaveNameModel::SetMinIndex(double value)
{
    // RoundHalfAway already turns NaN into 0 and limits huge values to the int range, so the bound
    // mainly lifts negatives to 0: 2.5 gives 3, -4 gives 0.
    m_minIndex = qBound(0, RoundHalfAway<int>(value), MinIndexLimit);
    RecomposeName();
}

// Changes the name in place without composing, so the index stays the same. The flag flips even
// when the suffix is no longer in the name.
void SaveNameModel::toggleSuffix(bool& flag, const QString& suffix)
{
    const bool wasOn = flag;
    flag = !flag;
    QString base, ext;
    splitExtension(m_name, base, ext);
    if (wasOn) {
        // Only a suffix the name still carries is taken away.
        if (base.endsWith(suffix))
            base.chop(SuffixLength);
    } else {
        base += suffix;
    }
    m_name = base + ext;
}

void SaveNameModel::ToggleWest()
{
    // Keeps at most one toggle on. The nested call cannot come back here, since m_west is off
    // whenever m_east is on. "a0001_East.dat" goes through "a0001.dat" to "a0001_West.dat".
    if (m_east)
        ToggleEast();
    toggleSuffix(m_west, WestSuffix);
}

void SaveNameModel::ToggleEast()
{
    if (m_west)
        ToggleWest();
    toggleSuffix(m_east, EastSuffix);
}

void SaveNameModel::StepIndex(bool up)
{
    QString base, ext;
    splitExtension(m_name, base, ext);
    QString suffix;
    const QString active = activeSuffix();
    // The suffix is set aside so that the digits stand at the end of the base: "scan0009_West.dat"
    // stepped up gives "scan0010_West.dat".
    if (!active.isEmpty() && base.endsWith(active)) {
        suffix = active;
        base.chop(SuffixLength);
    }
    qsizetype start = base.size();
    // isDigit also accepts digits of other scripts, which StepDigits cannot count; the test for
    // below 128 stops the run at them.
    while (start > 0 && base[start - 1].isDigit() && base[start - 1].unicode() < 128)
        --start;
    const QString digits = base.mid(start);
    base.truncate(start);
    // A name without digits gets some: "scan.dat" becomes "scan0001.dat" upwards and
    // "scan0000.dat" downwards. The result is not checked against the folder.
    m_name = base + StepDigits(digits, up) + suffix + ext;
}

void SaveNameModel::OnKey(UINT vk, const QString& textBefore, int selectionEnd)
{
    const int n = int(textBefore.size());
    const int p = selectionEnd;
    const qsizetype dot = textBefore.indexOf(u'.');
    // Works out the length the extension will have after the stroke. In "a0001.dat" (n = 9, dot at
    // 5, length 4) a letter typed at 8 gives 5 and Backspace there gives 3; a stroke at 5 or
    // before leaves 4.
    if (dot < 0) {
        m_extLength = 0;
    } else if (p > n - m_extLength) {
        m_extLength = int(n - dot) + ((vk == VkBack || vk == VkDelete) ? -1 : 1);
    } else {
        m_extLength = int(n - dot);
    }
    m_extLength = qMax(0, m_extLength);

    // In "a0001_West.dat" (n = 14, extension 4) positions 6 to 10 count as on the suffix. Position
    // 5, just before it, belongs to the digits and leaves the toggle on.
    if ((m_west || m_east) && n - m_extLength - SuffixLength < p && p <= n - m_extLength) {
        // The stroke falls on the suffix: it stays in the name as text.
        m_west = false;
        m_east = false;
    }
    // A stroke inside the prefix means the name no longer follows the custom one. Just the flag
    // changes; composing here would overwrite what is being typed.
    if (m_customPrefixOn && p < m_currentPrefix.size())
        m_customPrefixOn = false;
}

} // namespace common
