/*
 * Owns the parameter sets of one instrument setup together with its shots, palette and gain
 * correction, and ties them to the registry. BuildComponents creates the sets for a type, attaches
 * them, initialises them and then loads and applies their stored values. The sets find each other
 * through the setup's slots and through a directory of parameter ids, so both must be filled and
 * emptied together. Shot selection and shot count are passed to the ray and shot stores in
 * parallel. The software gain curve is applied in place to the samples of each shot.
 */
#include "setup/CInstrumentSetup.h"

#include "common/IncomingData.h"
#include "common/Units.h"
#include "palette/CColorRepresentation.h"
#include "palette/CGainCorrManager.h"
#include "platform/RegKey.h"
#include "setup/CParamCollection.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "setup/SetupComponents.h"
#include "setup/SessionPort.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int DacModeIndex = 2;     // pulser/receiver DACMode
constexpr int DisplayIndex = 6;     // pulser/receiver Display
constexpr int DacModeTcg = 2;
constexpr int DisplayRf = 3;
// Each gain curve used below must hold at least this many factors, since the index runs up to 399.
constexpr int GainCurvePoints = 400;

struct TypeKeys
{
    const char16_t* key;
    const char16_t* olderKey;
};

// The keys are relative to the product key. The two general types share one main key, so settings
// saved by one are loaded by the other.
TypeKeys keysOfType(int type)
{
    switch (type) {
    case CInstrumentSetup::TypeGeneral: return {u"Straight\\General", u"Straight\\HLX4-6"};
    case CInstrumentSetup::TypeGeneral49: return {u"Straight\\General", u""};
    case CInstrumentSetup::TypeKrt: return {u"Straight\\KRTScan", u""};
    case CInstrumentSetup::TypeKrtLinear: return {u"Straight\\MatrixLinearKRT", u""};
    default: return {u"", u""};
    }
}

// Type 0, the empty setup, counts as supported, so an empty setup is not reported as a foreign
// type.
bool isSupportedType(int type)
{
    return type == 0 || type == 5 || type == 6 || type == 49 || type == 60;
}

// "MeasUnit" under the product key: 1 = inches.
bool readInchUnit()
{
    platform::RegKey key;
    // A missing key or value, or any value other than 1, means millimetres.
    if (!key.open(CInstrumentSetup::ProductKey()))
        return false;
    DWORD unit = 0;
    return key.queryDWord(u"MeasUnit", unit) == platform::RegStatus::Ok && unit == 1;
}

int paramValueRounded(const CParamCollection* set, int index)
{
    return set ? set->GetIntValue(index) : 0;
}

// Scales with rounding and saturates at the 16-bit limits instead of wrapping: 20000 times 2 gives
// 32767, not a negative sample.
std::int16_t scaledSample(std::int16_t s, float factor)
{
    const double v = std::round(static_cast<double>(s) * static_cast<double>(factor));
    if (!(v == v))   // NaN factor: leave the sample
        return s;
    return static_cast<std::int16_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int16_t>::min()),
                                                 static_cast<double>(std::numeric_limits<std::int16_t>::max())));
}

} // namespace

const char16_t* CInstrumentSetup::ProductKey()
{
    return u"Software\\TARVEN\\Kelmora";
}

CInstrumentSetup::CInstrumentSetup(int type, int submode, int storedScan, bool linkToSession)
    : m_storedScan(storedScan)
{
    // Linking comes first, so the setup is already known to the session while its components are
    // built.
    if (linkToSession) {
        m_session = setup::CurrentSession();
        setup::LinkSetup(m_session, this);
    }
    // The unit has to be known before BuildComponents, because the sets choose their limits,
    // defaults and step tables by it in Init.
    m_inch = readInchUnit() ? 1 : 0;
    m_unitFactor = static_cast<float>(units::MmPerUnit(m_inch != 0));
    BuildComponents(type, submode);
}

CInstrumentSetup::~CInstrumentSetup()
{
    // Must run while the pulser/receiver still exists, so before the components are deleted.
    if (auto* services = dynamic_cast<setup::IPulrecServices*>(GetPulrec()))
        services->FreeFftData();
    deleteComponents();
    m_gainCorrection.reset();
    m_shots.reset();
    // For a stored scan that asks for it, the palette alone is written back. This needs both the
    // main key and the palette, hence its place before the reset.
    if (m_storedScan && m_writesSettingsAtEnd && !m_mainKey.isEmpty() && m_palette)
        m_palette->SaveToRegistry(m_mainKey);
    m_palette.reset();
    extraParam.reset();
    m_directory.Clear();
    if (m_session) {
        // The member is cleared before unlinking, so the setup no longer refers to the session
        // while that call runs.
        CInstrumentSession* session = m_session;
        m_session = nullptr;
        setup::UnlinkSetup(session, this);
    }
}

// Slots are nulled as they are freed, so the setup can be built again. The directory is cleared
// with them, since its entries resolve to parameters of the deleted sets.
void CInstrumentSetup::deleteComponents()
{
    for (CParamCollection*& c : m_components) {
        delete c;
        c = nullptr;
    }
    m_directory.Clear();
}

// A slot number outside the range gives null, just like an empty slot.
CParamCollection* CInstrumentSetup::GetComponent(int slot) const
{
    return slot >= 0 && slot < SlotCount ? m_components[static_cast<std::size_t>(slot)] : nullptr;
}

// The typed getters return null both for an empty slot and for a component of another class, so
// callers need only one test.
CProbeStraight* CInstrumentSetup::GetProbe() const
{
    return dynamic_cast<CProbeStraight*>(GetComponent(SlotProbe));
}

CScanParamsKrt* CInstrumentSetup::GetScanParams() const
{
    return dynamic_cast<CScanParamsKrt*>(GetComponent(SlotScanParams));
}

CRaysManager* CInstrumentSetup::GetRays() const
{
    return dynamic_cast<CRaysManager*>(GetComponent(SlotRays));
}

bool CInstrumentSetup::IsOtherType() const
{
    return !isSupportedType(m_type);
}

// Live means linked to the main session and not showing a stored scan; a setup built without a
// session is never live.
bool CInstrumentSetup::IsLive() const
{
    return m_session && setup::IsMainSession(m_session) && !m_storedScan;
}

// Can be called again on an existing setup: the old components go first, then everything is built
// for the new type. The shot store and palette are created even for an empty or unsupported type,
// so code that needs only those still works.
void CInstrumentSetup::BuildComponents(int type, int submode)
{
    m_type = type;
    m_submode = submode;
    m_unsupported = 0;
    deleteComponents();
    m_gainCorrection.reset();

    m_shots = std::make_unique<CShotsManager>(this);
    m_shots->SetShotCount(1);
    m_palette = std::make_unique<CColorRepresentation>();

    if (type == TypeEmpty)
        return;
    if (!isSupportedType(type)) {
        // An unsupported type keeps its number and sets this flag, but gets no components and no
        // registry access.
        m_unsupported = 1;
        return;
    }

    const setup::ComponentFactory& factory = setup::GetComponentFactory();
    // A factory that is not installed yields null. The slot then stays empty, which the rest of
    // the class tolerates.
    CParamCollection* focalLaw = factory.focalLaw ? factory.focalLaw(*this) : nullptr;
    CParamCollection* measure = factory.measure ? factory.measure(*this) : nullptr;
    auto* probe = new CProbeStraight(this);
    CParamCollection* pulrec = factory.pulrec ? factory.pulrec(*this) : nullptr;
    AttachComponents(pulrec, probe, measure, focalLaw);

    if (type == TypeKrt || type == TypeKrtLinear) {
        m_gainCorrection = std::make_unique<CGainCorrManager>();
        // Rays and scan parameters are placed and initialised by hand, because AttachComponents
        // covers only the first four slots.
        auto* rays = new CRaysManager(this);
        m_components[SlotRays] = rays;
        rays->Init();
        if (type == TypeKrt) {
            auto* krt = new CScanParamsKrt(this);
            m_components[SlotScanParams] = krt;
            krt->Init();
        }
    }
    const TypeKeys keys = keysOfType(type);
    // Comes last, as loading and applying reach every component, including the rays, the scan
    // parameters and the gain correction.
    LoadFromRegistry(QString::fromUtf16(keys.key), QString::fromUtf16(keys.olderKey), true);
}

// Takes ownership of the sets passed in; they are deleted when replaced or when the setup ends.
// Passing the pointer that a slot already holds keeps the object, but initialises it again.
void CInstrumentSetup::AttachComponents(CParamCollection* pulrec, CParamCollection* probe,
                                        CParamCollection* measure, CParamCollection* focalLaw)
{
    // The order here is the slot numbering from 0 to 3 and must stay in line with the slot
    // constants.
    CParamCollection* parts[] = {pulrec, probe, measure, focalLaw};
    for (int slot = 0; slot < 4; ++slot) {
        CParamCollection*& current = m_components[static_cast<std::size_t>(slot)];
        if (current != parts[slot])
            delete current;
        current = parts[slot];
        if (current)
            current->SetSetup(this);
    }
    // Init runs in a second loop, once all four slots are filled, so that a set can already find
    // its siblings through the setup.
    for (CParamCollection* part : parts) {
        if (part)
            part->Init();
    }
}

int CInstrumentSetup::RegisterParam(CParamCollection* set, const CPulrecParam& record)
{
    return m_directory.Register(set, record);
}

// Null when no parameter with this id has been registered, which depends on the components of the
// current type.
CPulrecParam* CInstrumentSetup::FindParam(int id) const
{
    const ParamDirectoryEntry* entry = m_directory.Find(id);
    return entry ? setup::ParamDirectory::Resolve(*entry) : nullptr;
}

// ---------------------------------------------------------------- registry

void CInstrumentSetup::LoadFromRegistry(const QString& keyIn, const QString& olderKey, bool prefix)
{
    const QString product = QString::fromUtf16(ProductKey());
    QString key = keyIn;
    // With prefix the key is relative and becomes product key, type key and, when coupling is set,
    // a Coupling subkey. Without it the caller's path is used unchanged.
    if (prefix) {
        key = product + u'\\' + key;
        if (coupling)
            key += QStringLiteral("\\Coupling");
    }
    // Kept as the target for later saves, even if the values are read from an older place below.
    m_mainKey = key;
    m_loadedKey = key;

    platform::RegKey none;
    // The probe gets its load call with an unopened key before a source is chosen. The defaults
    // branch below skips its slot, so what is set up here stays.
    if (CParamCollection* probe = GetComponent(SlotProbe))
        probe->LoadFromRegistry(none);

    bool rewrite = true;
    QString source;
    {
        platform::RegKey main;
        DWORD updated = 0;
        // SaveToRegistry writes this mark. Only a key that carries it counts as current and needs
        // no rewriting.
        if (main.open(key) && main.queryDWord(u"UpdatedData", updated) == platform::RegStatus::Ok && updated == 1) {
            source = key;
            rewrite = false;
        }
    }
    // Without a marked key, older locations are tried in turn, first a subkey of the main key,
    // then the type's older key. The first one that opens is used.
    if (source.isEmpty()) {
        const QString legacy = key + QStringLiteral("\\HLX4-6");
        const QString older = olderKey.isEmpty() ? QString() : product + u'\\' + olderKey;
        if (platform::RegKey().open(legacy))
            source = legacy;
        else if (!older.isEmpty() && platform::RegKey().open(older))
            source = older;
    }

    if (!source.isEmpty()) {
        m_loadedKey = source;
        readFromKey(source);
    } else {
        // Nothing was stored anywhere, so the sets start from their defaults and the gain
        // correction from zero.
        m_loadedKey.clear();
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (slot != SlotProbe && m_components[static_cast<std::size_t>(slot)])
                m_components[static_cast<std::size_t>(slot)]->ResetToDefaults();
        }
        if (m_gainCorrection)
            m_gainCorrection->ZeroValues();
    }
    // Loading and resetting only store values; this step derives the rest from them. It must come
    // before the save, so that corrected values are written.
    applyComponents();
    // Values from an older key or from the defaults are written to the main key with the mark, so
    // the next load finds them there directly.
    if (rewrite)
        SaveToRegistry(QString(), false);
}

void CInstrumentSetup::readFromKey(const QString& path)
{
    platform::RegKey key;
    if (!key.open(path))
        return;
    DWORD v = 0;
    // A flag that is absent from the key keeps its current value instead of being cleared.
    if (key.queryDWord(u"Fliped", v) == platform::RegStatus::Ok)
        flipped = static_cast<std::int32_t>(v);
    if (key.queryDWord(u"VerFliped", v) == platform::RegStatus::Ok)
        verticallyFlipped = static_cast<std::int32_t>(v);
    if (key.queryDWord(u"Rotated", v) == platform::RegStatus::Ok)
        rotated = static_cast<std::int32_t>(v);
    for (CParamCollection* c : m_components) {
        if (c)
            c->LoadFromRegistry(key);
    }
    if (m_gainCorrection)
        m_gainCorrection->LoadFromRegistry(key);
    key.close();
    if (m_palette)
        m_palette->LoadFromRegistry(path);
}

// Runs in slot order, which applies the probe before the focal law. The focal law needs that,
// because it fits its apertures to the probe's element count.
void CInstrumentSetup::applyComponents()
{
    for (CParamCollection* c : m_components) {
        if (c)
            c->Apply();
    }
}

void CInstrumentSetup::SaveToRegistry(const QString& subKeyIn, bool makeLoadedKeyMain)
{
    // An empty name means the main key chosen by the last load. If there is none either, nothing
    // is written.
    const QString subKey = subKeyIn.isEmpty() ? m_mainKey : subKeyIn;
    if (subKey.isEmpty())
        return;
    platform::RegKey key;
    if (key.create(subKey)) {
        key.setDWord(u"UpdatedData", 1);
        key.setDWord(u"Fliped", static_cast<DWORD>(flipped));
        key.setDWord(u"VerFliped", static_cast<DWORD>(verticallyFlipped));
        key.setDWord(u"Rotated", static_cast<DWORD>(rotated));
        for (CParamCollection* c : m_components) {
            if (c)
                c->SaveToRegistry(key);
        }
        if (m_gainCorrection)
            m_gainCorrection->SaveToRegistry(key);
        key.close();
        // The palette takes the path and not the open key, so it is saved after the key has been
        // closed, just as it is loaded.
        if (m_palette)
            m_palette->SaveToRegistry(subKey);
    }
    if (makeLoadedKeyMain)
        m_loadedKey = m_mainKey;
}

// ---------------------------------------------------------------- files and shots

void CInstrumentSetup::SetFilePath(const QString& path, const QString& secondName)
{
    m_filePath = path;
    m_secondName = secondName;
}

QString CInstrumentSetup::GetFilePath(bool full) const
{
    if (full)
        return m_filePath;
    // Accepts both kinds of separator and cuts after the later one. Without any separator both
    // searches give -1, so the cut starts at 0 and the whole name is returned.
    const qsizetype cut = std::max(m_filePath.lastIndexOf(u'\\'), m_filePath.lastIndexOf(u'/'));
    return m_filePath.mid(cut + 1);
}

void CInstrumentSetup::SelectShot(int n)
{
    // Only negative numbers are corrected here. Rays and shots get the same index, so that ray n
    // keeps describing shot n.
    n = std::max(n, 0);
    if (CRaysManager* rays = GetRays())
        rays->SetCurrentRay(n);
    if (m_shots)
        m_shots->SetCurrentShot(n);
}

// Ray and shot stores must have equal counts, because a ray is looked up by its shot number when
// gains are applied.
void CInstrumentSetup::SetShotCount(int n)
{
    if (CRaysManager* rays = GetRays())
        rays->SetRayCount(n);
    if (m_shots)
        m_shots->SetShotCount(n);
}

int CInstrumentSetup::SessionShotCount() const
{
    return m_shots ? m_shots->GetShotCount() : 0;
}

const std::uint8_t* CInstrumentSetup::SessionShotRecords() const
{
    const ShotSetupRecord* records = m_shots ? m_shots->Records() : nullptr;
    // A plain byte view that starts at the first record, or null when there are no records.
    return records ? records->bytes.data() : nullptr;
}

const std::uint16_t* CInstrumentSetup::SessionShotLengths() const
{
    return m_shots ? m_shots->Lengths() : nullptr;
}

void CInstrumentSetup::SetPointTable(const std::int32_t* entries, int count)
{
    m_points.clear();
    if (!entries || count < 3)
        return;
    m_points.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_points[static_cast<std::size_t>(i)] = {entries[3 * i], entries[3 * i + 1], 0};
}

// ---------------------------------------------------------------- software TCG

void CInstrumentSetup::ApplyGainCurveToShots(std::int16_t* samples, int sampleCount)
{
    if (!samples || sampleCount <= 0 || !m_shots)
        return;
    if (paramValueRounded(GetPulrec(), DacModeIndex) != DacModeTcg)
        return;
    ApplyGainCurve(m_shots->GetShotCount(), m_shots->Lengths(), m_shots->Offsets(), samples, sampleCount);
}

void CInstrumentSetup::ApplyGainCurveToShots(INCOMING_DATA* frame)
{
    if (!frame)
        return;
    // The count stated in the frame is limited to what its buffer really holds, so a larger number
    // cannot lead past the end.
    const int count = std::min<std::int64_t>(frame->sampleCount, static_cast<std::int64_t>(frame->samples.size()));
    ApplyGainCurveToShots(frame->samples.data(), count);
}

void CInstrumentSetup::ApplyGainCurve(int shotCount, const std::uint16_t* lengths, const std::int32_t* offsets,
                                      std::int16_t* samples, int sampleCount)
{
    const CParamCollection* pulrec = GetPulrec();
    if (!pulrec || !samples || !lengths || !offsets || paramValueRounded(pulrec, DacModeIndex) != DacModeTcg)
        return;
    setup::EnsureTcgDisplay(ascanControl);
    const bool rf = paramValueRounded(pulrec, DisplayIndex) == DisplayRf;
    const CRaysManager* rays = GetRays();
    // In these two submodes each shot uses the curve of the ray with the same number; otherwise
    // one curve from the pulser/receiver serves all shots.
    const bool fromRays = rays && (m_submode == SubmodeLiveKrt || m_submode == SubmodeStoredScan);
    const auto* services = dynamic_cast<const setup::IPulrecServices*>(pulrec);
    const float* pulrecCurve = services ? services->GetTcgFactors() : nullptr;

    for (int i = 0; i < shotCount; ++i) {
        const float* curve = pulrecCurve;
        if (fromRays) {
            const RayRecord* ray = rays->GetRay(i);
            // A shot whose ray is missing or has no curve is left unscaled. It does not fall back
            // to the common curve.
            curve = ray && ray->HasGainCurve() ? ray->gainCurve.data() : nullptr;
        }
        if (!curve)
            continue;
        // Computed in 64 bits, so start + n cannot overflow before the comparison. A shot that
        // does not lie fully inside the buffer is skipped whole.
        const std::int64_t n = lengths[i];
        const std::int64_t start = offsets[i];
        if (n <= 0 || start < 0 || start + n > sampleCount)
            continue;
        std::int16_t* shot = samples + start;
        for (std::int64_t j = 0; j < n; ++j) {
            const std::int16_t s = shot[j];
            // Values up to 40 are left alone, so small samples are not amplified. Negative samples
            // are scaled only in RF display, and there only below -40.
            if (!(s > 40 || (rf && s < -40)))
                continue;
            // The curve's 400 points spread over the shot whatever its length.
            const std::int64_t k = n == 1 ? 0 : std::llround(static_cast<double>(j) * (GainCurvePoints - 1) / static_cast<double>(n - 1));
            // In a shot of 200 samples, sample 100 uses point 100 * 399 / 199, rounded to 201, and
            // the last sample uses point 399. A shot with a single sample takes point 0, which
            // avoids a division by zero.
            shot[j] = scaledSample(s, curve[std::clamp<std::int64_t>(k, 0, GainCurvePoints - 1)]);
        }
    }
}
