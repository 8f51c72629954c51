/*
 * Keeps one set of palette parameters within its limits and moves it between memory, the registry
 * and a versioned binary block. The small limit functions are shared by the clamped copy, the
 * registry load and the stream reader, so a value is bounded by the same rule whichever way it
 * arrives. Registry values are taken one by one, and an unusable one leaves its field alone. The
 * stream block is taken as a whole: it is read into a copy that replaces the object after the last
 * check has passed.
 */
#include "palette/CColorRepresentation.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace palette {

// Takes 64 bits and clamps before narrowing, so a large value cannot wrap into the range: 300
// gives 255 and -1 gives 0.
int32_t limitNumOfColors(int64_t n)
{
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, CColorRepresentation::MaxNumOfColors));
}

int32_t limitOrigin(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, CColorRepresentation::MaxOrigin));
}

// Any comparison with NaN is false, so NaN falls through to the limit. Writing this as std::max(v,
// lowest) would let NaN pass. Positive infinity still passes, as there is no upper bound here.
float atLeast(float v, float lowest)
{
    return v >= lowest ? v : lowest;
}

float atMost(float v, float highest)
{
    return v <= highest ? v : highest;
}

bool isPaletteKind(int64_t kind)
{
    return kind >= 0 && kind < CColorRepresentation::PaletteKindCount;
}

} // namespace palette

using namespace palette;

namespace {

using platform::RegKey;
using platform::RegStatus;

// A REG_SZ value holding a decimal number with a point; nothing when the
// value is missing, of another type or not a finite number.
std::optional<double> queryNumber(const RegKey& key, QStringView name)
{
    QString text;
    if (key.queryString(name, text) != RegStatus::Ok)
        return std::nullopt;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);   // C locale
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<float> queryFloat(const RegKey& key, QStringView name)
{
    const std::optional<double> v = queryNumber(key, name);
    // A number can be finite as a double and still too large for a float, for example 1e39; it
    // then counts as missing.
    if (!v || !std::isfinite(static_cast<float>(*v)))
        return std::nullopt;
    return static_cast<float>(*v);
}

// REG_DWORD values are read as signed 32-bit numbers.
std::optional<int32_t> queryInt(const RegKey& key, QStringView name)
{
    DWORD v = 0;
    if (key.queryDWord(name, v) != RegStatus::Ok)
        return std::nullopt;
    // 0xFFFFFFFF becomes -1 here, which limitOrigin turns into 0 rather than 253.
    return static_cast<int32_t>(v);
}

// A number of colours stored as text: rounded half away from zero, 0..255.
void loadNumOfColors(const RegKey& key, QStringView name, int32_t& field)
{
    // The clamp must come before the cast, because converting a double outside the int32_t range
    // is undefined. "254.5" gives 255 and "-3" gives 0.
    if (const std::optional<double> v = queryNumber(key, name))
        field = static_cast<int32_t>(std::clamp(std::round(*v), 0.0, double(CColorRepresentation::MaxNumOfColors)));
}

void loadOrigin(const RegKey& key, QStringView name, int32_t& field)
{
    if (const std::optional<int32_t> v = queryInt(key, name))
        field = limitOrigin(*v);
}

void loadAtLeast(const RegKey& key, QStringView name, float lowest, float& field)
{
    if (const std::optional<float> v = queryFloat(key, name))
        field = atLeast(*v, lowest);
}

void loadAtMost(const RegKey& key, QStringView name, float highest, float& field)
{
    if (const std::optional<float> v = queryFloat(key, name))
        field = atMost(*v, highest);
}

QString fixed2(float v)
{
    // Digits past the second decimal are lost in the registry: 0.014 is stored as "0.01", and 1.3
    // as "1.30".
    return QString::number(static_cast<double>(v), 'f', 2);   // "%2.2f", C locale
}

} // namespace

void CColorRepresentation::Copy(const CColorRepresentation* source)
{
    if (source && source != this)
        *this = *source;
}

void CColorRepresentation::CopyClamped(const CColorRepresentation* source)
{
    if (!source)
        return;
    NumOfColors = limitNumOfColors(source->NumOfColors);
    OriginColor = limitOrigin(source->OriginColor);
    Interval = limitOrigin(source->Interval);
    MinDB = atLeast(source->MinDB, LowestMinDB);
    MaxDB = atMost(source->MaxDB, HighestMaxDB);
    NumOfColorsDAC = limitNumOfColors(source->NumOfColorsDAC);
    OriginColorDAC = limitOrigin(source->OriginColorDAC);
    IntervalDAC = limitOrigin(source->IntervalDAC);
    MinDBDAC = atLeast(source->MinDBDAC, LowestMinDBDAC);
    MaxDBDAC = atMost(source->MaxDBDAC, HighestMaxDBDAC);
    MinDistanceDeltaX = atLeast(source->MinDistanceDeltaX, LowestMinDistance);
    MaxDistanceDeltaX = atMost(source->MaxDistanceDeltaX, HighestMaxDistance);
    // A kind is a choice and not a quantity, so it is not clamped: 9 would otherwise turn into
    // kind 5. The present kind stays instead.
    if (isPaletteKind(source->ColorPaletteNum))
        ColorPaletteNum = source->ColorPaletteNum;
    UseCustomColorsDAC = source->UseCustomColorsDAC;
    UseCustomColors = source->UseCustomColors;
    NumOfCustomColorsDAC = source->NumOfCustomColorsDAC;
    NumOfCustomColors = source->NumOfCustomColors;
    CustomColorsDAC = source->CustomColorsDAC;
    CustomColors = source->CustomColors;
}

bool CColorRepresentation::SaveToRegistry(const QString& subKey) const
{
    RegKey key;
    if (!key.create(subKey))
        return false;
    bool ok = key.setString(u"NumOfColors", QString::number(NumOfColors));
    // The &= evaluates its right side even after a failure, so one failed write does not keep the
    // later values from being written.
    ok &= key.setDWord(u"OriginColor", static_cast<DWORD>(OriginColor));
    ok &= key.setDWord(u"Interval", static_cast<DWORD>(Interval));
    ok &= key.setString(u"NumOfColorsDAC", QString::number(NumOfColorsDAC));
    ok &= key.setDWord(u"OriginColorDAC", static_cast<DWORD>(OriginColorDAC));
    ok &= key.setDWord(u"IntervalDAC", static_cast<DWORD>(IntervalDAC));
    ok &= key.setString(u"MinDB", fixed2(MinDB));
    ok &= key.setString(u"MaxDB", fixed2(MaxDB));
    ok &= key.setString(u"MinDBDAC", fixed2(MinDBDAC));
    ok &= key.setString(u"MaxDBDAC", fixed2(MaxDBDAC));
    ok &= key.setDWord(u"ColorPaletteNum", static_cast<DWORD>(ColorPaletteNum));
    ok &= key.setString(u"MinDistanceDeltaX", fixed2(MinDistanceDeltaX));
    ok &= key.setString(u"MaxDistanceDeltaX", fixed2(MaxDistanceDeltaX));
    // close() stands first because && would skip it when ok is already false; its own result
    // counts as well.
    return key.close() && ok;
}

bool CColorRepresentation::LoadFromRegistry(const QString& subKey)
{
    RegKey key;
    if (!key.open(subKey))
        return false;
    loadNumOfColors(key, u"NumOfColors", NumOfColors);
    loadOrigin(key, u"OriginColor", OriginColor);
    loadOrigin(key, u"Interval", Interval);
    loadNumOfColors(key, u"NumOfColorsDAC", NumOfColorsDAC);
    loadOrigin(key, u"OriginColorDAC", OriginColorDAC);
    loadOrigin(key, u"IntervalDAC", IntervalDAC);
    loadAtLeast(key, u"MinDB", LowestMinDB, MinDB);
    loadAtMost(key, u"MaxDB", HighestMaxDB, MaxDB);
    loadAtLeast(key, u"MinDBDAC", LowestMinDBDAC, MinDBDAC);
    loadAtMost(key, u"MaxDBDAC", HighestMaxDBDAC, MaxDBDAC);
    if (const std::optional<int32_t> kind = queryInt(key, u"ColorPaletteNum"); kind && isPaletteKind(*kind))
        ColorPaletteNum = *kind;
    loadAtLeast(key, u"MinDistanceDeltaX", LowestMinDistance, MinDistanceDeltaX);
    loadAtMost(key, u"MaxDistanceDeltaX", HighestMaxDistance, MaxDistanceDeltaX);
    // True means that the key was opened, even if not one value in it was usable.
    return true;
}

// The end position is known only after the body is written, so eight bytes are reserved first and
// filled in afterwards. The writer must therefore be able to seek backwards.
void CColorRepresentation::WriteToStream(platform::BinaryWriter& file, int submode) const
{
    file.i16(BlockVersion);
    const qint64 endField = file.pos();
    file.zeros(8);
    const bool present = submode == 4 || submode == 5;
    // An absent body leaves 2 + 8 + 4 = 14 bytes. A present one adds 13 parameters, 4 custom flags
    // and counts and 512 colours of 4 bytes each, 2116 more, or 2130 in total.
    file.i32(present ? 1 : 0);
    if (present) {
        file.i32(NumOfColors);
        file.i32(OriginColor);
        file.i32(Interval);
        file.f32(MinDB);
        file.f32(MaxDB);
        file.i32(NumOfColorsDAC);
        file.i32(OriginColorDAC);
        file.i32(IntervalDAC);
        file.f32(MinDBDAC);
        file.f32(MaxDBDAC);
        file.i32(ColorPaletteNum);
        file.i32(UseCustomColorsDAC);
        file.i32(NumOfCustomColorsDAC);
        for (COLORREF c : CustomColorsDAC)
            file.u32(c);
        file.i32(UseCustomColors);
        file.i32(NumOfCustomColors);
        for (COLORREF c : CustomColors)
            file.u32(c);
        file.f32(MinDistanceDeltaX);
        file.f32(MaxDistanceDeltaX);
    }
    const qint64 end = file.pos();
    file.seek(endField);
    file.i64(end);
    // Without this second seek, whatever is written next would overwrite the block from just
    // behind the end field.
    file.seek(end);
}

int CColorRepresentation::ReadFromStream(platform::BinaryReader& file)
{
    // Read into a copy: a block that turns out to be damaged changes nothing.
    CColorRepresentation read(*this);
    const int version = file.i16();
    // Version 1 has neither end position nor presence flag, so its parameters are taken as
    // present; version 2 added the flag and version 3 the end in front of it.
    const qint64 end = version >= 3 ? file.i64() : -1;
    const bool present = version >= 2 ? file.i32() != 0 : true;

    // A block without parameters still succeeds and leaves the fields at their present values,
    // because the copy started from them.
    if (present && file.ok()) {
        read.NumOfColors = limitNumOfColors(file.i32());
        read.OriginColor = limitOrigin(file.i32());
        read.Interval = limitOrigin(file.i32());
        read.MinDB = atLeast(file.f32(), LowestMinDB);
        read.MaxDB = atMost(file.f32(), HighestMaxDB);
        read.NumOfColorsDAC = limitNumOfColors(file.i32());
        read.OriginColorDAC = limitOrigin(file.i32());
        read.IntervalDAC = limitOrigin(file.i32());
        read.MinDBDAC = atLeast(file.f32(), LowestMinDBDAC);
        read.MaxDBDAC = atMost(file.f32(), HighestMaxDBDAC);
        // The kind is read before it is judged, so a rejected one still uses up its four bytes and
        // the next fields stay aligned.
        const int32_t kind = file.i32();
        if (isPaletteKind(kind))
            read.ColorPaletteNum = kind;

        // A version 1 block ends after the kind; the custom tables and the distance range then
        // keep what the object already held.
        if (version >= 2) {
            // Version 2 also has these four bytes, so they must be consumed although the flag is
            // cleared below.
            read.UseCustomColorsDAC = file.i32();
            read.NumOfCustomColorsDAC = file.i32();
            for (COLORREF& c : read.CustomColorsDAC)
                c = file.u32();
            if (version >= 3) {
                read.UseCustomColors = file.i32();
                read.NumOfCustomColors = file.i32();
                for (COLORREF& c : read.CustomColors)
                    c = file.u32();
            } else {
                // Version 2 kept one table whose use was not recorded.
                read.UseCustomColorsDAC = 0;
                read.UseCustomColors = 0;
            }
            if (version >= 4) {
                read.MinDistanceDeltaX = file.f32();
                read.MaxDistanceDeltaX = file.f32();
            } else {
                // Versions 2 and 3 store no distance range and get the same 0 to 5 as a new
                // object.
                read.MinDistanceDeltaX = 0.0f;
                read.MaxDistanceDeltaX = 5.0f;
            }
        }
    }
    if (!file.ok())
        return 0;

    if (version >= 3) {
        // A later version's longer block is skipped to its stored end. An end
        // inside what was just read can only come from a damaged file.
        if (end < file.pos()) {
            file.setError();
            return 0;
        }
        // An end beyond the file is not followed; the reader then stays just behind the fields it
        // has read.
        if (end <= file.size())
            file.seek(end);
    }
    *this = read;
    return 1;
}
