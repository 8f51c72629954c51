/*
 * Reads the measurement unit and the encoder step from the registry, with defaults for missing or
 * out-of-range values, and clears the sub-keys of the same product key. Nothing is cached: each
 * read opens the key again.
 */
#include "common/MeasUnit.h"

#include "platform/RegKey.h"

namespace app {

const char16_t* ProductKeyPath()
{
    return u"Software\\TARVEN\\Kelmora";
}

float EncoderIncrementFor(int unit, DWORD storedIndex, bool stored)
{
    static constexpr float Millimetres[4] = {0.5f, 1.0f, 2.0f, 4.0f};
    static constexpr float Inches[4] = {0.02f, 0.04f, 0.08f, 0.16f};
    const float* table = unit == 1 ? Inches : Millimetres;
    // The index is unsigned, so one upper test keeps it inside the table.
    if (!stored || storedIndex > 3)
        return table[1];
    return table[storedIndex];
}

} // namespace app

int ReadMeasUnit()
{
    platform::RegKey key;
    if (!key.open(app::ProductKeyPath()))
        return 0;
    DWORD unit = 0;
    if (key.queryDWord(u"MeasUnit", unit) != platform::RegStatus::Ok || unit > 1)
        return 0;
    return static_cast<int>(unit);
}

float ReadEncoderIncrement()
{
    // The stored index carries no unit: an index of 2 means 2 mm or 0.08 in, depending on the unit
    // read here.
    const int unit = ReadMeasUnit();
    platform::RegKey key;
    DWORD index = 0;
    const bool stored = key.open(app::ProductKeyPath())
        && key.queryDWord(u"EncIncrement", index) == platform::RegStatus::Ok;
    return app::EncoderIncrementFor(unit, index, stored);
}

void DeleteProductSubkeys()
{
    platform::RegKey key;
    if (!key.open(app::ProductKeyPath(), platform::RegKey::Access::Write))
        return;
    // Listed first: deleting while walking the list would skip names.
    const QStringList names = key.subKeyNames();
    for (const QString& name : names)
        key.deleteSubTree(name);
}
