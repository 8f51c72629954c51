#include "palette/CGainCorrManager.h"

#include "common/VersionHeader.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// A damaged store could hold infinities or NaNs; the live page adds the
// offsets to the gain it sends, so only finite offsets are kept.
float finiteOr0(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

CGainCorrManager::CGainCorrManager()
{
    SetCount(DefaultCount);
}

void CGainCorrManager::Copy(const CGainCorrManager* other)
{
    if (!other || other == this)
        return;
    m_mode = other->m_mode;
    m_count = other->m_count;
    m_values = other->m_values;
}

void CGainCorrManager::SetCount(int16_t n)
{
    if (n <= 0) {
        m_count = 0;
        m_values.clear();
        m_values.shrink_to_fit();
        return;
    }
    m_count = n;
    m_values.assign(static_cast<size_t>(n), 0.0f);
}

float CGainCorrManager::ValueAt(int16_t index) const
{
    if (index < 0 || index >= m_count)
        return 0.0f;
    return m_values[static_cast<size_t>(index)];
}

void CGainCorrManager::SetValue(int16_t index, float dB)
{
    if (index >= 0 && index < m_count)
        m_values[static_cast<size_t>(index)] = dB;
}

void CGainCorrManager::ZeroValues()
{
    std::fill(m_values.begin(), m_values.end(), 0.0f);
}

bool CGainCorrManager::SaveToRegistry(platform::RegKey& key) const
{
    bool ok = key.setDWord(u"GainCorrMode", static_cast<DWORD>(static_cast<int32_t>(m_mode)));
    ok &= key.setDWord(u"GainCorrCount", static_cast<DWORD>(static_cast<int32_t>(m_count)));
    if (m_count > 0) {
        QByteArray bytes(static_cast<qsizetype>(m_count) * 4, Qt::Uninitialized);
        for (int16_t i = 0; i < m_count; ++i)
            qToLittleEndian(m_values[static_cast<size_t>(i)], bytes.data() + 4 * i);
        ok &= key.setBinary(u"GainCorrValues", bytes);
    }
    return ok;
}

void CGainCorrManager::LoadFromRegistry(const platform::RegKey& key)
{
    using platform::RegStatus;
    DWORD stored = 0;
    key.queryDWord(u"GainCorrMode", stored);   // every table stays per element

    int16_t count = m_count;
    if (key.queryDWord(u"GainCorrCount", stored) == RegStatus::Ok) {
        // A negative count is never written; such a value counts as missing.
        const auto low = static_cast<int16_t>(stored & 0xFFFF);
        if (low >= 0)
            count = low;
    }
    if (count != m_count)
        SetCount(count);
    if (m_count <= 0)
        return;

    QByteArray bytes;
    const qsizetype capacity = static_cast<qsizetype>(m_count) * 4;
    if (key.queryBinary(u"GainCorrValues", bytes) != RegStatus::Ok || bytes.size() > capacity) {
        ZeroValues();
        return;
    }
    // A shorter value replaces the positions it covers (whole floats only).
    const qsizetype covered = bytes.size() / 4;
    for (qsizetype i = 0; i < covered; ++i)
        m_values[static_cast<size_t>(i)] = finiteOr0(qFromLittleEndian<float>(bytes.constData() + 4 * i));
}

void CGainCorrManager::WriteToFile(platform::BinaryWriter& file) const
{
    WriteVersionHeaderW(u"GainC", file, BlockVersion);
    file.i16(m_mode);
    file.i16(m_count);
    for (float v : m_values)
        file.f32(v);
    file.i32(m_flag);
}

bool CGainCorrManager::ReadFromFile(platform::BinaryReader& file)
{
    int found = 0;
    int version = BlockVersion;
    ReadVersionHeader(file, found, version, {});   // its block name is not examined
    if (!file.ok())
        return false;
    if (found && version < 0) {
        // A newer layout than this program knows: reading on would misplace
        // every field after the header.
        file.setError();
        return false;
    }

    file.i16();   // the stored mode is read and ignored
    const qint64 count = file.readCount<int16_t>(INT16_MAX, 4);
    if (count < 0)
        return false;
    std::vector<float> values(static_cast<size_t>(count));
    for (float& v : values)
        v = finiteOr0(file.f32());
    const int32_t flag = found ? file.i32() : 1;
    if (!file.ok())
        return false;

    if (count != m_count)
        SetCount(static_cast<int16_t>(count));
    if (count > 0)
        m_values = std::move(values);
    m_flag = flag;
    return true;
}
