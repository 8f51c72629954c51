/*
 * Holds the state behind a palette editor: steppers, slider and file loading change a working
 * copy, which the preview is built from, and Apply moves the result into the palette and the
 * registry. A custom table is set with PresetCustomTable before Start, which carries it over and
 * locks the colour controls while it is in use. Some changes reach the palette before Apply: Start
 * stores the kind, Default clears the custom flag and count, and opening a file may change the
 * custom count. Cancel takes back that last one.
 */
#include "palette/PaletteEditorModel.h"

#include "palette/BuildColorTable.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace palette {

namespace {

long roundAway(float v)
{
    return std::lround(v);
}

} // namespace

// Full height, a = 1, is 40 dB and 0.01 is 0 dB; 1.3 would give about 42.3 and is cut to 42. The
// negated test also sends NaN to 0, before the logarithm.
float AmplitudeDb(float a)
{
    if (!(a > 0.0f))
        return 0.0f;
    const float db = 20.0f * std::log10(a) + 40.0f;
    return std::clamp(db, 0.0f, 42.0f);
}

PaletteEditorModel::PaletteEditorModel(CColorRepresentation& palette, int dacSet, int kind, bool keepFileTitle)
    : m_palette(palette), m_keepFileTitle(keepFileTitle), m_folder(paletteFolder())
{
    m_work.dacSet = dacSet != 0 ? 1 : 0;
    m_work.kind = kind;
}

void PaletteEditorModel::PresetCustomTable(int inUse, int numColors, const std::array<COLORREF, 256>& colors)
{
    m_work.useCustom = inUse;
    m_work.numCustomColors = numColors;
    m_work.customColors = colors;
}

// fromPalette replaces the whole working copy, so the custom flag, count and table set beforehand
// are saved and put back around it.
void PaletteEditorModel::Start()
{
    const int useCustom = m_work.useCustom;
    const int numCustom = m_work.numCustomColors;
    const auto colors = m_work.customColors;
    m_work = PaletteWorkingCopy::fromPalette(m_palette, m_work.dacSet, m_work.kind);
    m_work.useCustom = useCustom;
    m_work.numCustomColors = numCustom;
    m_work.customColors = colors;
    if (isPaletteKind(m_work.kind))
        m_palette.ColorPaletteNum = m_work.kind;
    m_customLocked = m_work.useCustom != 0;
    // While locked, the display shows the custom table's count, and the working copy's own
    // numColors stays untouched underneath.
    m_shownNumColors = m_customLocked ? std::clamp(m_work.numCustomColors, 2, 255) : m_work.numColors;
}

// Returns a reference into the active set, so that LimitStep can change the limit in place.
float& PaletteEditorModel::upper()
{
    return m_work.dacSet ? m_work.maxDBDAC : m_work.maxDB;
}

float& PaletteEditorModel::lower()
{
    return m_work.dacSet ? m_work.minDBDAC : m_work.minDB;
}

void PaletteEditorModel::setNumColors(int n)
{
    m_work.numColors = std::clamp(n, 2, 255);
    m_shownNumColors = m_work.numColors;
}

void PaletteEditorModel::ColorsStep(int delta)
{
    if (m_customLocked)
        return;
    setNumColors(m_shownNumColors + delta);
}

// Only the sign of delta counts; the step is one. Origin plus interval may not exceed 253: with
// origin 250 and interval 3, a step up comes back to 250.
void PaletteEditorModel::OriginStep(int delta)
{
    if (m_customLocked)
        return;
    if (delta > 0) {
        m_work.origin += 1;
        if (m_work.origin + m_work.interval > 253)
            m_work.origin = 253 - m_work.interval;
    } else {
        m_work.origin = std::max(1, m_work.origin - 1);
    }
}

void PaletteEditorModel::IntervalStep(int delta)
{
    if (m_customLocked)
        return;
    if (delta > 0) {
        m_work.interval += 1;
        if (m_work.origin + m_work.interval > 253)
            m_work.interval = 253 - m_work.origin;
    } else {
        m_work.interval = std::max(1, m_work.interval - 1);
    }
}

// The position matters only for the thumb and end codes; the others move from the shown count.
// setNumColors bounds the result, so a page left from 8 gives 2.
void PaletteEditorModel::Slider(SliderCode code, int position)
{
    if (m_customLocked)
        return;
    int n = m_shownNumColors;
    switch (code) {
    case SliderCode::LineLeft: n -= 1; break;
    case SliderCode::LineRight: n += 1; break;
    case SliderCode::PageLeft: n -= 10; break;
    case SliderCode::PageRight: n += 10; break;
    case SliderCode::LeftEnd: n = 2; break;
    case SliderCode::RightEnd: n = 255; break;
    case SliderCode::ThumbPosition:
    case SliderCode::ThumbTrack:
    case SliderCode::EndScroll: n = position; break;
    }
    setNumColors(n);
}

// Each step stops at the outer limit or at the smallest gap to the other limit, 0.2 dB or 0.01 of
// height. With limits 10.3 and 10.0, a repeated step down of 0.5 gives 10.2. A custom table does
// not lock these limits.
void PaletteEditorModel::LimitStep(int id, bool repeat)
{
    if (!IsEnabled(id))
        return;
    float& up = upper();
    float& low = lower();
    if (m_work.dacSet) {
        const float step = repeat ? 0.5f : 0.1f;
        switch (id) {
        case IdMaxUp: up = std::min(up + step, CColorRepresentation::HighestMaxDBDAC); break;
        case IdMaxDown: up = std::max(up - step, low + 0.2f); break;
        case IdMinUp: low = std::min(low + step, up - 0.2f); break;
        case IdMinDown: low = std::max(low - step, CColorRepresentation::LowestMinDBDAC); break;
        default: return;
        }
    } else {
        const float step = 0.01f;
        switch (id) {
        case IdMaxUp: up = std::min(up + step, CColorRepresentation::HighestMaxDB); break;
        case IdMaxDown: up = std::max(up - step, low + 0.01f); break;
        case IdMinUp: low = std::min(low + step, up - 0.01f); break;
        case IdMinDown: low = std::max(low - step, CColorRepresentation::LowestMinDB); break;
        default: return;
        }
    }
    titleRule();
}

bool PaletteEditorModel::IsEnabled(int id) const
{
    const bool dac = m_work.dacSet != 0;
    const float up = dac ? m_work.maxDBDAC : m_work.maxDB;
    const float low = dac ? m_work.minDBDAC : m_work.minDB;
    // Repeated float steps drift, so the gap is compared in rounded hundredths or thousandths. An
    // exact comparison could miss the moment when the limits meet.
    const bool limitsMeet = dac ? roundAway(up * 100.0f) == roundAway((low + 0.2f) * 100.0f)
                                : roundAway(up * 1000.0f) == roundAway((low + 0.01f) * 1000.0f);
    switch (id) {
    // An exact comparison works here because LimitStep's std::min stores the constant itself once
    // the limit is reached.
    case IdMaxUp: return dac ? up != CColorRepresentation::HighestMaxDBDAC : up != CColorRepresentation::HighestMaxDB;
    case IdMaxDown:
    case IdMinUp: return !limitsMeet;
    case IdMinDown: return dac ? low != CColorRepresentation::LowestMinDBDAC : low > CColorRepresentation::LowestMinDB;
    case IdColorsUp: return !m_customLocked && m_shownNumColors < 255;
    case IdColorsDown: return !m_customLocked && m_shownNumColors != 2;
    case IdOriginDown: return !m_customLocked && m_work.origin != 1;
    case IdIntervalDown: return !m_customLocked && m_work.interval != 1;
    case IdOriginUp:
    case IdIntervalUp: return !m_customLocked && m_work.origin + m_work.interval < 253;
    case IdSlider:
    case IdSave: return !m_customLocked;
    default: return true;
    }
}

// A changed limit or a reset means the values no longer match the opened file, so its name leaves
// the title unless the editor was told to keep it.
void PaletteEditorModel::titleRule()
{
    if (m_titleShowsFile && !m_keepFileTitle) {
        m_titleShowsFile = false;
        m_fileTitle.clear();
    }
}

void PaletteEditorModel::Default()
{
    m_work.useCustom = 0;
    if (m_work.dacSet) {
        m_palette.UseCustomColorsDAC = 0;
        m_palette.NumOfCustomColorsDAC = 255;
    } else {
        m_palette.UseCustomColors = 0;
        m_palette.NumOfCustomColors = 255;
    }
    // Forgetting the remembered count keeps a later Cancel from undoing the 255 just set.
    m_customCountBeforeOpen.reset();
    m_customLocked = false;
    titleRule();
    m_work.numColors = 255;
    m_work.origin = 1;
    m_work.interval = 1;
    if (m_work.dacSet) {
        m_work.minDBDAC = CColorRepresentation::LowestMinDBDAC;
        m_work.maxDBDAC = CColorRepresentation::HighestMaxDBDAC;
    } else {
        m_work.minDB = CColorRepresentation::LowestMinDB;
        m_work.maxDB = CColorRepresentation::HighestMaxDB;
    }
    m_work.minDistance = 0.0f;
    m_work.maxDistance = 5.0f;
    m_shownNumColors = 255;
}

void PaletteEditorModel::limitSanity()
{
    // A file may carry values the steppers never make; the preview and the
    // steppers rely on these.
    m_work.numColors = std::clamp(m_work.numColors, 2, 255);
    // The origin must be limited first, since it sets the interval's upper bound. At most 252
    // leaves room for an interval of 1; at 253 the bounds of the next clamp would be reversed,
    // which is undefined.
    m_work.origin = std::clamp(m_work.origin, 1, 252);
    m_work.interval = std::clamp(m_work.interval, 1, 253 - m_work.origin);
}

int PaletteEditorModel::OpenFile(const QString& path)
{
    if (path.isEmpty())
        return PaletteFileReadError;
    return OpenRead(path, ReadPaletteFileBytes(path));
}

int PaletteEditorModel::OpenRead(const QString& path, const FileBytes& read)
{
    if (path.isEmpty())
        return PaletteFileReadError;
    // The folder is remembered even if the read turns out to have failed.
    m_folder = QFileInfo(path).absolutePath();
    const int32_t countBefore = m_work.dacSet ? m_palette.NumOfCustomColorsDAC : m_palette.NumOfCustomColors;
    const int result =
        read.code == LoadAccepted ? ReadPaletteBytes(path, read.data, m_work, m_palette) : int(read.code);
    const int32_t countAfter = m_work.dacSet ? m_palette.NumOfCustomColorsDAC : m_palette.NumOfCustomColors;
    // Only the first count is kept. If files change it from 255 to 64 and then to 32, Cancel still
    // returns to 255.
    if (countAfter != countBefore && !m_customCountBeforeOpen)
        m_customCountBeforeOpen = countBefore;
    limitSanity();
    if (result == PaletteFileOk) {
        m_titleShowsFile = true;
        m_fileTitle = QFileInfo(path).fileName();
        if (!m_work.useCustom)
            m_shownNumColors = m_work.numColors;
    }
    return result;
}

void PaletteEditorModel::Cancel()
{
    if (m_customCountBeforeOpen) {
        (m_work.dacSet ? m_palette.NumOfCustomColorsDAC : m_palette.NumOfCustomColors) = *m_customCountBeforeOpen;
        m_customCountBeforeOpen.reset();
    }
}

bool PaletteEditorModel::Apply(const QString& registryKey)
{
    if (m_work.dacSet) {
        m_palette.UseCustomColorsDAC = m_work.useCustom;
        // The palette's stored table is replaced only when a custom one is in use, so switching it
        // off does not erase the colours.
        if (m_work.useCustom)
            m_palette.CustomColorsDAC = m_work.customColors;
    } else {
        m_palette.UseCustomColors = m_work.useCustom;
        if (m_work.useCustom)
            m_palette.CustomColors = m_work.customColors;
    }
    // StoreParams
    const int n = std::clamp(m_work.numColors, 0, 255);
    const int origin = std::clamp(m_work.origin, 0, 253);
    const int interval = std::clamp(m_work.interval, 0, 253);
    if (m_work.dacSet) {
        m_palette.NumOfColorsDAC = n;
        m_palette.OriginColorDAC = origin;
        m_palette.IntervalDAC = interval;
    } else {
        m_palette.NumOfColors = n;
        m_palette.OriginColor = origin;
        m_palette.Interval = interval;
    }
    // The amplitude limits of both sets are stored, unlike the count, origin and interval above,
    // which go to the active set alone.
    m_palette.MinDB = atLeast(m_work.minDB, CColorRepresentation::LowestMinDB);
    m_palette.MaxDB = atMost(m_work.maxDB, CColorRepresentation::HighestMaxDB);
    m_palette.MinDBDAC = atLeast(m_work.minDBDAC, CColorRepresentation::LowestMinDBDAC);
    m_palette.MaxDBDAC = atMost(m_work.maxDBDAC, CColorRepresentation::HighestMaxDBDAC);
    // From here on the custom count is accepted, and Cancel has nothing left to restore.
    m_customCountBeforeOpen.reset();
    // False reports a failed registry write; the palette in memory has already taken the new
    // values.
    return m_palette.SaveToRegistry(registryKey);
}

std::array<COLORREF, 256> PaletteEditorModel::PreviewTable() const
{
    if (m_work.useCustom)
        return m_work.customColors;
    std::array<COLORREF, 256> table{};
    BuildColorTable(m_work.kind, m_work.numColors, m_work.origin, m_work.interval, table);
    return table;
}

namespace preview {

// k runs from 0 at the upper limit to 12 at the lower. For -40 to 42 dB, k = 6 gives 1.0. The
// linear set interpolates the height first and converts afterwards, so its labels are not evenly
// spaced in dB.
QString AmplitudeLabel(const PaletteWorkingCopy& work, int k)
{
    float value;
    if (work.dacSet)
        value = work.maxDBDAC - (work.maxDBDAC - work.minDBDAC) / 12.0f * static_cast<float>(k);
    else
        value = AmplitudeDb(work.minDB + (work.maxDB - work.minDB) * static_cast<float>(48 - 4 * k) / 48.0f);
    return QString::asprintf("%2.1f", static_cast<double>(value));
}

// k counts twelfths of the span: start 0, span 5 and k = 6 give "2.5", or "2.50" for inches.
QString DistanceLabel(float start, float span, int k, bool inches)
{
    const float value = start + span * static_cast<float>(k) / 12.0f;
    return QString::asprintf(inches ? "%1.2f" : "%1.1f", static_cast<double>(value));
}

} // namespace preview

} // namespace palette
