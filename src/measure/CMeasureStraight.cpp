/*
 * Converts a gate's sound path into surface distance and depth from a single beam angle, and fills
 * the list of values a gate can report. Both conversions go through GetBeamAngle, which works the
 * angle out on each call, so no angle is cached here. The distance methods clear the
 * invalid-geometry flag and none of them sets it; the check of emit side against receive side is
 * separate and matters only in pitch-catch.
 */
#include "measure/CMeasureStraight.h"

#include "measure/GateDisplay.h"
#include "measure/SetupParamIds.h"
#include "setup/CBaseFocalLaw2D.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/ParamTexts.h"

#include <cmath>

using namespace ascan;

namespace {

// pi as the focal law takes it.
constexpr double Pi = 3.1415925;

double radians(double degrees)
{
    return degrees * Pi / 180.0;
}

} // namespace

CMeasureStraight::CMeasureStraight(CInstrumentSetup* setup)
    : CBaseMeasure(setup)
{
}

void CMeasureStraight::Init()
{
    CBaseMeasure::Init();
    AddMeasValueParam();
}

void CMeasureStraight::AddMeasValueParam()
{
    const QString delta = QString(QChar(0x0394));
    QStringList items;
    // The position in this list is the MeasValue number that SelectPoint tests: 0 is this text, 1
    // to 8 belong to gate A, 9 to 16 to gate B and 17 to 23 are the differences. Inserting or
    // moving an item shifts those ranges.
    items << setup::ParamText(78);
    for (const char* gate : {"A", "B"}) {
        for (const char* v : {"T", "s", "Tt", "St", "t", "a", "V", "H"})
            items << QStringLiteral("%1(%2)").arg(QLatin1String(v), QLatin1String(gate));
    }
    for (const char* v : {"T", "s", "t", "a", "V", "VC(A)", "VC(B)"})
        items << delta + QLatin1String(v);

    CParamDef def;
    def.index = IndexMeasValue;
    def.id = IdMeasValue;
    def.kind = 1;
    def.labelTextId = 58;
    def.labels = items;
    def.labelCount = static_cast<int>(items.size());
    def.wrap = 1;
    def.enabled = 0;
    def.defaultValue = 0.0f;
    def.name = QStringLiteral("MeasValue");
    CPulrecParam* p = GetParam(IndexMeasValue);
    if (!p)
        return;
    p->Init(def);
    if (GetSetup())
        GetSetup()->RegisterParam(this, *p);
    BuildMeasValueAvailability();
}

double CMeasureStraight::GetBeamAngle() const
{
    const double emitAngle = FocalLawValue(IdEmitIncidence, 0.0f);
    if (std::lround(FocalLawValue(IdPulserMode, 0.0f)) == 0)
        return emitAngle;
    return (emitAngle + FocalLawValue(IdRcvIncidence, 0.0f)) / 2.0;
}

float CMeasureStraight::GetSurfaceDistance(float soundPath, int)
{
    SetGeometryInvalid(false);
    return static_cast<float>(soundPath * std::sin(radians(GetBeamAngle())));
}

float CMeasureStraight::GetDepth(float soundPath, int)
{
    SetGeometryInvalid(false);
    const double c = std::cos(radians(GetBeamAngle()));
    const double d = soundPath * c;
    if (std::lround(FocalLawValue(IdUseThickness, 1.0f)) == 0)
        return static_cast<float>(d);
    const double thickness = FocalLawValue(IdThickness, IsInchSetup() ? 0.5f : 10.0f);
    // Sound path of one crossing of the plate: thickness 10 at 60 degrees gives 10 / 0.5 = 20.
    const double leg = thickness / c;
    // Without a positive, finite leg there is nothing to fold by, so the plain depth is returned.
    if (!(thickness > 0.0) || !(leg > 0.0) || !std::isfinite(leg))
        return static_cast<float>(std::max(0.0, d));
    // Each leg runs between the surfaces: down on even legs, up on odd ones.
    const double n = std::floor(soundPath / leg);
    // With leg 20, path 30 gives d = 15, n = 1 and rest = 5; the leg is odd, so the depth is 10 -
    // 5 = 5. Path 50 gives d = 25, n = 2, rest = 5, and the even leg keeps 5.
    const double rest = d - n * thickness;
    const bool even = std::fmod(n, 2.0) == 0.0;
    const double depth = even ? rest : thickness - rest;
    return static_cast<float>(std::max(0.0, depth));
}

float CMeasureStraight::GetReducedDistance(float, int)
{
    SetGeometryInvalid(false);
    return 0.0f;
}

int CMeasureStraight::IsGeometryConsistent()
{
    if (std::lround(FocalLawValue(IdPulserMode, 0.0f)) == 0)
        return 1;
    if (FocalLawValue(IdEmitSkip, 1.0f) != FocalLawValue(IdRcvSkip, 1.0f))
        return 0;
    const float emitAngle = FocalLawValue(IdEmitIncidence, 0.0f);
    const float rcvAngle = FocalLawValue(IdRcvIncidence, 0.0f);
    if (emitAngle == rcvAngle)
        return 1;
    const auto* law = dynamic_cast<const CBaseFocalLaw2D*>(FocalLawSet());
    if (!law)
        return 0;
    const RayPoint* emitRay = law->GetCentralRayPoints(1);
    const RayPoint* rcvRay = law->GetCentralRayPoints(0);
    // The second ray point is where the beam enters the part.
    if (!emitRay || !rcvRay || law->GetPointCount(1) < 2 || law->GetPointCount(0) < 2)
        return 0;
    // The side with the larger angle must enter at the same x or a larger one: emit 60 and receive
    // 45 pass with entry points 12 and 10, and fail with 8 and 10.
    if (emitAngle > rcvAngle)
        return emitRay[1].x >= rcvRay[1].x ? 1 : 0;
    return emitRay[1].x <= rcvRay[1].x ? 1 : 0;
}
