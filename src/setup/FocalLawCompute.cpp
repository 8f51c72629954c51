// Delay laws and ray tracing of the straight focal law: per element the
// time of flight from the element through the delay line into the part to
// the focal point (the interface point found by bisection on Snell's law),
// the delays that make all elements' waves meet there, the probe delay, the
// rays drawn in the images and the central ray of the current shot.

#include "setup/CFocalLawStraight.h"

#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/FocalLawHooks.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Pi = 3.1415925;
// Lies just under the true pi/2, so that std::asin(1.0) passes the >= test for the critical angle
// in computeAperture.
constexpr double HalfPi = 1.5707963;
constexpr double Down = 4.712389;   // 3 pi / 2: straight into the part
constexpr int MaxHalvings = 10000;

// Zero has a sign of its own, so a bracket end that lies exactly on the wanted ratio still differs
// from the other end and entryPoint accepts the bracket.
int signOf(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

double distance(double xa, double za, double xb, double zb)
{
    return std::sqrt((xa - xb) * (xa - xb) + (za - zb) * (za - zb));
}

// Where the path from element (ex, ez) to the target (fx, fz) crosses the
// surface z = 0 so that sin(delay line) / sin(part) = r0. Answers 1 with
// xi, 0 when the bracket holds no such point, -1 when the halvings ran out.
int entryPoint(double ex, double ez, double fx, double fz, double vdl, double vp, double r0, double& xi)
{
    // Crossing of the unrefracted straight line with z = 0. Elements lie above the surface (z > 0)
    // and targets below: from (0, 10) to (-10, -10) it is 0 - 10 * (-10) / (-20) = -5. An almost
    // vertical path takes the target's x.
    const double xs = std::fabs(fx - ex) < 0.001 ? fx : ex - ez * (fx - ex) / (fz - ez);
    // Equal velocities bend nothing, so the straight crossing is the answer.
    if (std::fabs(vdl - vp) < 0.001) {
        xi = xs;
        return 1;
    }
    double a = 0.0;
    double b = 0.0;
    // In a faster part the ray runs flatter below the surface than above it, so the crossing lies
    // between the element's x and the straight crossing. In a slower part it lies between the
    // straight crossing and the target's x.
    if (vp > vdl) {
        a = std::min(ex, xs);
        b = std::max(ex, xs);
    } else {
        // Stops a hair short of the target's x, on the element's side, because the part's sine is
        // zero there and ratio divides by it.
        const double nearF = ex >= fx ? fx + 0.000001 : fx - 0.000001;
        a = std::min(xs, nearF);
        b = std::max(xs, nearF);
    }
    // A bracket this narrow is already within the tolerance of the search below, so its middle
    // serves.
    if (b - a <= 0.001) {
        xi = (a + b) / 2.0;
        return 1;
    }
    auto sdl = [&](double x) { return std::fabs(ex - x) / std::sqrt((x - ex) * (x - ex) + ez * ez); };
    auto sp = [&](double x) { return std::fabs(x - fx) / std::sqrt((x - fx) * (x - fx) + fz * fz); };
    auto ratio = [&](double x) { return sdl(x) / sp(x); };

    // An end (almost) directly above the target is moved into the bracket, again to keep the
    // divisor in ratio away from zero.
    if (sp(a) < 0.00001)
        a += 0.0001;
    if (sp(b) < 0.00001)
        b -= 0.0001;
    double ra = ratio(a);
    double rb = ratio(b);
    // Bisection needs the wanted ratio between the two ends; with both on the same side there is
    // nothing to halve towards.
    if (signOf(ra - r0) == signOf(rb - r0))
        return 0;
    int halvings = 0;
    // Each halving keeps the ends on different sides of r0. The search stops on whichever comes
    // first: a bracket of 0.001 or an end whose sine ratio is within 0.001 of r0. A 100 mm bracket
    // needs at most 17 halvings.
    while (b - a > 0.001 && halvings < MaxHalvings && std::fabs(ra - r0) > 0.001 && std::fabs(rb - r0) > 0.001) {
        const double m = (a + b) / 2.0;
        const double rm = ratio(m);
        if (signOf(ra - r0) == signOf(rm - r0)) {
            a = m;
            ra = rm;
        } else {
            b = m;
            rb = rm;
        }
        ++halvings;
    }
    // An end that meets the ratio is preferred to the middle of the bracket, whose ratio was never
    // evaluated.
    if (std::fabs(ra - r0) <= 0.001)
        xi = a;
    else if (std::fabs(rb - r0) <= 0.001)
        xi = b;
    else if (b - a <= 0.001)
        xi = (a + b) / 2.0;
    else
        return -1;
    return 1;
}

RayPoint point(double x, double z)
{
    RayPoint p;
    p.x = static_cast<float>(x);
    p.z = static_cast<float>(z);
    return p;
}

} // namespace

// What one aperture's computation reads.
struct CFocalLawStraight::ApertureInput
{
    // Counts from 1, while the probe's element functions and the delay tables count from 0.
    int start = 1;
    int aperture = 0;
    double focalDepth = 0.1;   // mm, at least 0.1
    double incidence = 0.0;    // degrees
    // Cosine and sine of the angle in the part, not in the delay line; computeAperture derives the
    // latter by Snell's law.
    double cosE = 1.0;
    double sinE = 0.0;
    // Passes through the plate, one per half skip; read only in thickness mode.
    int legs = 1;
    bool thicknessMode = false;
    double thickness = 0.0;    // mm
};

// What it gives beside rays and delays.
struct CFocalLawStraight::ApertureResult
{
    // Also set when the computation fails later, so that the callers can still store the probe
    // delay found so far.
    bool reachedProbeDelay = false;   // the delay-line time is known
    double delayLineTime = 0.0;       // microseconds, central ray
    double pathLength = 0.0;          // mm, central ray in the part
    double spread = 0.0;              // tmax - tmin, microseconds
};

// Serves emission and reception alike. It places the central ray from the angle, takes the focal
// point from it, and then times each element of the aperture to that point. Delays are written
// only at the very end, so a failure leaves the table as the caller prepared it, whereas the rays
// may be partly filled and are freed by the callers. Entries outside the aperture are not touched.
bool CFocalLawStraight::computeAperture(const ApertureInput& in, ApertureRays& out, ApertureResult& result,
                                        std::array<float, MaxElements>& delays,
                                        std::vector<float>* segments) const
{
    const CProbeStraight* probe = GetSetup() ? GetSetup()->GetProbe() : nullptr;
    if (!probe)
        return false;
    // Elements beyond the probe (or the tables) are never used: the
    // aperture ends at the last element there is.
    const int elements = std::min(probe->GetElementCount(), MaxElements);
    const int s = in.start;
    // With 64 elements, start 60 and aperture 16 only elements 60 to 64 remain, so A = min(16, 5)
    // = 5.
    const int A = std::min(in.aperture, elements - s + 1);
    if (s < 1 || A < 1)
        return false;

    // The scaled velocities are for times: mm * 1000 / (m/s) gives microseconds, so 5.9 mm at 5900
    // m/s take 1. Snell's law below uses the unscaled pair, since the factor cancels in their
    // quotient.
    const double uf = unitFactor();
    const bool delayLine = probe->GetDelayLineHeight() > 0.0f;
    const double vdl = probe->GetDelayLineVelocity();
    const double vp = GetUSVelocity();
    const double Vdl = vdl * uf;
    const double Vp = vp * uf;
    if (!(vp > 0.0) || (delayLine && !(vdl > 0.0)))
        return false;
    const double fd = in.focalDepth;
    const double T = in.thickness;
    const int k = in.legs;

    // Rays and the aperture's centre.
    const int P = in.thicknessMode ? k + 2 : 3;
    // Points of a ray are aperture centre or element, entry into the part, one reflection between
    // each two legs, and the focal point. Without thickness mode that is 3; with two legs it is 4.
    out.central.assign(static_cast<std::size_t>(P), RayPoint{});
    out.first.assign(static_cast<std::size_t>(P), RayPoint{});
    out.last.assign(static_cast<std::size_t>(P), RayPoint{});
    out.count = P;
    if (segments)
        segments->assign(static_cast<std::size_t>(P), 0.0f);

    const int firstIndex = s - 1;
    const int lastIndex = s + A - 2;
    // The centre is the middle between the outermost elements, which for an even aperture is no
    // element's position.
    const double x0 = (static_cast<double>(probe->GetElementX(firstIndex)) + probe->GetElementX(lastIndex)) / 2.0;
    const double z0 = (static_cast<double>(probe->GetElementZ(firstIndex)) + probe->GetElementZ(lastIndex)) / 2.0;
    out.central[0] = point(x0, z0);

    // Entry of the central ray into the part.
    double x1 = x0;
    bool critical = false;
    if (delayLine) {
        // Snell's law from the part back into the delay line: 2330 m/s against 3230 m/s at 45
        // degrees gives 0.510, about 30.7 degrees. The clamp keeps asin defined when the quotient
        // exceeds 1, and the result then counts as critical.
        const double q = std::clamp(vdl * in.sinE / vp, -1.0, 1.0);
        const double a = std::asin(q);
        critical = std::fabs(a) >= HalfPi;
        x1 = x0 - z0 * std::tan(a);
    }
    out.central[1] = point(x1, 0.0);
    // At the critical angle no sound enters the part: the probe delay is
    // left at the protector's.
    result.delayLineTime = Vdl > 0.0 && !critical ? distance(x0, z0, x1, 0.0) * 1000.0 / Vdl : 0.0;
    result.reachedProbeDelay = true;
    out.first[0] = point(probe->GetElementX(firstIndex), probe->GetElementZ(firstIndex));
    out.last[0] = point(probe->GetElementX(lastIndex), probe->GetElementZ(lastIndex));
    if (critical)
        return false;

    // Focal point, and the target the delays aim at: the focal point
    // unfolded through the reflections at the plate's surfaces.
    double L = fd;
    double fz = 0.0;
    if (in.thicknessMode) {
        // g is the distance left on the last leg. Odd legs run downwards, even ones upwards. With
        // T = 10 and fd = 4, one leg covers 10 - 6 = 4 of depth and two legs cover 20 - 4 = 16,
        // that is 10 down and 6 up again.
        const double g = k % 2 ? T - fd : fd;
        L = (k * T - g) / in.cosE;
        // Each leg moves the ray sideways by T times the tangent of the angle, and the reflections
        // alternate between the bottom (-T) and the surface (0).
        for (int j = 1; j <= k - 1; ++j)
            out.central[static_cast<std::size_t>(1 + j)] = point(x1 - j * (T / in.cosE) * in.sinE, j % 2 ? -T : 0.0);
        const RayPoint focus = point(x1 - L * in.sinE, -fd);
        out.central[static_cast<std::size_t>(P - 1)] = focus;
        out.first[static_cast<std::size_t>(P - 1)] = focus;
        out.last[static_cast<std::size_t>(P - 1)] = focus;
        // The drawn focus stays at its real depth -fd, but the delays aim at the unfolded depth
        // (-16 in the two-leg case above), where the reflected path becomes one straight line and
        // a plain distance gives its length.
        fz = -(k * T - g);
    } else {
        const RayPoint focus = point(x1 - fd * in.sinE, -fd * in.cosE);
        out.central[2] = focus;
        out.first[2] = focus;
        out.last[2] = focus;
        fz = -fd * in.cosE;
    }
    result.pathLength = L;
    const double fx = x1 - L * in.sinE;
    const bool beyond = out.central[static_cast<std::size_t>(P - 1)].x < -100000.0f;

    // Time of flight of every element.
    const double r0 = delayLine ? vdl / vp : 1.0;
    double tmax = 0.0;
    double tmin = 1000.0;
    std::array<double, MaxElements> times{};
    for (int i = 0; i < A; ++i) {
        const int e = s - 1 + i;
        const double ex = probe->GetElementX(e);
        const double ez = probe->GetElementZ(e);
        // Without a delay line the sound enters the part at the element's own x.
        double xi = ex;
        bool straightDown = false;
        if (delayLine) {
            const int found = entryPoint(ex, ez, fx, fz, vdl, vp, r0, xi);
            if (found == 0)
                return false;
            if (found < 0) {
                // When the halvings run out, only the middle element of an odd aperture at
                // practically zero incidence is rescued: its path is the vertical one through the
                // centre, so no search is needed. Elsewhere the whole law fails.
                if (A % 2 == 1 && i == (A - 1) / 2 && std::fabs(in.incidence) < 0.01) {
                    xi = x0;
                    straightDown = true;
                } else {
                    return false;
                }
            }
        }
        // Only the outermost elements' rays are kept for drawing. With an aperture of one element
        // just out.first gets its inner points here.
        if (i == 0 || i == A - 1) {
            std::vector<RayPoint>& ray = i == 0 ? out.first : out.last;
            ray[1] = point(xi, 0.0);
            if (in.thicknessMode && k > 1) {
                // Angle of the unfolded path in the part. Folding it back puts reflection j at j *
                // T * tan(b) from the entry, as for the central ray.
                const double b = straightDown ? 0.0 : std::asin((xi - fx) / distance(fx, fz, xi, 0.0));
                for (int j = 1; j <= k - 1; ++j)
                    ray[static_cast<std::size_t>(1 + j)] = point(xi - j * T * std::tan(b), j % 2 ? -T : 0.0);
            }
        }
        const double tdl = delayLine ? distance(ex, ez, xi, 0.0) * 1000.0 / Vdl : 0.0;
        const double tp = distance(fx, fz, xi, 0.0) * 1000.0 / Vp;
        const double t = tdl + tp;
        times[static_cast<std::size_t>(e)] = t;
        tmax = std::max(tmax, t);
        tmin = std::min(tmin, t);
    }
    if (beyond)
        return false;
    // Entry j is the length from point j - 1 to point j. Entries 0 and 1 stay 0, which leaves the
    // delay line out of the path in the part.
    if (segments) {
        for (int j = 2; j < P; ++j) {
            const RayPoint& a = out.central[static_cast<std::size_t>(j - 1)];
            const RayPoint& b = out.central[static_cast<std::size_t>(j)];
            (*segments)[static_cast<std::size_t>(j)] = static_cast<float>(distance(a.x, a.z, b.x, b.z));
        }
    }
    // The element with the longest way fires first, at delay 0, and the others wait for it: times
    // of 10.4, 10.0 and 10.4 give delays of 0, 0.4 and 0.
    for (int i = 0; i < A; ++i) {
        const auto e = static_cast<std::size_t>(s - 1 + i);
        delays[e] = static_cast<float>(tmax - times[e]);
    }
    result.spread = tmax - tmin;
    return true;
}

// A computed delay is never negative, so -1 can mark an element that takes no part.
void CFocalLawStraight::allElementsOff()
{
    m_emitDelays.fill(-1.0f);
    m_rcvDelays.fill(-1.0f);
}

// Must run after the delays are settled, because the shot record is built from them. Mask 3
// re-places both gates; ComputeReceiveLaw passes false and leaves that to the final call in
// ComputeEmitLaw.
void CFocalLawStraight::finishLaw(bool gates)
{
    if (setup::IFocalLawPulrec* p = pulrec()) {
        p->ComputeTiming();
        p->BuildShotRecord();
    }
    if (gates) {
        if (setup::IFocalLawMeasure* m = measure())
            m->UpdateGates(3);
    }
}

// Drops rays and segments so that no half-built geometry is drawn, and still runs finishLaw, so
// the shot record follows with all elements off.
void CFocalLawStraight::failEmitLaw()
{
    // The probe delay keeps what the computation wrote so far.
    setValue(ProbeDelay, GetProbeDelay());
    allElementsOff();
    m_emitRays.Free();
    m_segmentLengths.clear();
    finishLaw(true);
}

// Computes emission first, then either reuses its delays for reception (pulse echo) or runs
// ComputeReceiveLaw, which adds its share to the probe delay left here. Nothing happens until the
// set holds its full number of parameters.
void CFocalLawStraight::ComputeEmitLaw()
{
    if (GetParamCount() != ParamTotal)
        return;
    const double uf = unitFactor();
    const CProbeStraight* probe = GetSetup() ? GetSetup()->GetProbe() : nullptr;
    const double protector = probe ? probe->GetProtectorDelay() : 0.0;

    allElementsOff();
    m_emitRays.Free();
    m_rcvRays.Free();
    m_segmentLengths.clear();

    ApertureInput in;
    in.start = GetEmitStart();
    in.aperture = GetEmitAperture();
    in.focalDepth = std::max(static_cast<double>(GetEmitFocalDepth()) * uf, 0.1);
    in.incidence = GetEmitIncidence();
    in.cosE = m_emitCos;
    in.sinE = m_emitSin;
    // Skips become legs, rounded and at least one: 0.5 gives 1, 1.0 gives 2, and 0 still gives 1.
    in.legs = std::max(1, static_cast<int>(std::lround(2.0 * GetEmitSkip())));
    in.thicknessMode = GetUseThickness() != 0;
    in.thickness = static_cast<double>(GetThickness()) * uf;

    const bool pulseEcho = IsPulseEcho() != 0;
    // An empty emission aperture is a failure only in pulse echo. With a separate receiver the
    // probe delay restarts from 0 and reception alone fills it.
    if (in.aperture < 1) {
        if (pulseEcho) {
            failEmitLaw();
            return;
        }
        setValue(ProbeDelay, 0.0f);
    } else {
        ApertureResult r;
        const bool ok = computeAperture(in, m_emitRays, r, m_emitDelays, &m_segmentLengths);
        // Stored before ok is examined, because failEmitLaw keeps the probe delay it finds.
        if (r.reachedProbeDelay)
            setValue(ProbeDelay, static_cast<float>(protector + r.delayLineTime));
        if (r.pathLength > 0.0)
            m_centralPathLength = static_cast<float>(r.pathLength);
        if (!ok) {
            failEmitLaw();
            return;
        }
        // Half the spread between slowest and fastest element is added to the central ray's time,
        // here and again for reception.
        setValue(ProbeDelay, static_cast<float>(GetProbeDelay() + r.spread * 0.5));
    }

    setup::IFocalLawPulrec* p = pulrec();
    if (pulseEcho) {
        // So far pd holds the protector delay and one way through the delay line. The way back
        // doubles all but the protector: with protector 1 and pd 4 the result is 2 * 4 - 1 = 7.
        const double pd = GetProbeDelay();
        if (setupType() == CInstrumentSetup::TypeKrtLinear) {
            const double angle = probe ? probe->GetVPathAngle() : 0.0;
            setValue(ProbeDelay, static_cast<float>(protector + 2.0 * (pd - protector) / std::cos(angle * Pi / 180.0)));
            // Reception uses the elements half a probe further on: with 128 elements index i goes
            // to 64 + i. The wrap at MaxElements gives every receive entry exactly one value.
            const int half = (probe ? probe->GetElementCount() : MaxElements) / 2;
            for (int i = 0; i < MaxElements; ++i)
                m_rcvDelays[static_cast<std::size_t>((half + i) % MaxElements)] = m_emitDelays[static_cast<std::size_t>(i)];
        } else {
            setValue(ProbeDelay, static_cast<float>(2.0 * pd - protector));
            m_rcvDelays = m_emitDelays;
        }
        if (p && p->GetAttDisp())
            p->SetDisplayDelay(GetProbeDelay(), false);
    } else {
        ComputeReceiveLaw();
        if (m_rcvRays.count == 0)
            m_rcvDelays.fill(-1.0f);
    }
    finishLaw(true);
}

// Adds to ProbeDelay and m_centralPathLength instead of setting them, so both must already hold
// the emission's share; repeating the call alone would add reception twice.
void CFocalLawStraight::ComputeReceiveLaw()
{
    m_rcvDelays.fill(-1.0f);
    m_rcvRays.Free();
    const double uf = unitFactor();

    ApertureInput in;
    in.start = GetRcvStart();
    in.aperture = GetRcvAperture();
    in.focalDepth = std::max(static_cast<double>(GetRcvFocalDepth()) * uf, 0.1);
    in.incidence = GetRcvIncidence();
    in.cosE = m_rcvCos;
    in.sinE = m_rcvSin;
    in.legs = std::max(1, static_cast<int>(std::lround(2.0 * GetRcvSkip())));
    in.thicknessMode = GetUseThickness() != 0;
    in.thickness = static_cast<double>(GetThickness()) * uf;

    ApertureResult r;
    // An empty aperture counts as a failure without a computation, and r then keeps its defaults,
    // so the probe delay is not changed.
    const bool ok = in.aperture >= 1 && computeAperture(in, m_rcvRays, r, m_rcvDelays, nullptr);
    if (r.reachedProbeDelay)
        setValue(ProbeDelay, static_cast<float>(GetProbeDelay() + r.delayLineTime));
    // ComputeEmitLaw reads the ray count afterwards to learn whether reception succeeded, so
    // failed rays must not stay behind.
    if (!ok) {
        m_rcvDelays.fill(-1.0f);
        m_rcvRays.Free();
        finishLaw(false);
        return;
    }
    m_centralPathLength += static_cast<float>(r.pathLength);
    setValue(ProbeDelay, static_cast<float>(GetProbeDelay() + r.spread * 0.5));
    setup::IFocalLawPulrec* p = pulrec();
    if (p && p->GetAttDisp())
        p->SetDisplayDelay(GetProbeDelay(), false);
    finishLaw(false);
}

// The plate is two horizontal lines, at z = 0 and z = -t, scaled like the ray points that are
// traced against them.
void CFocalLawStraight::BuildProfile(CPartProfile& profile)
{
    const float t = static_cast<float>(static_cast<double>(GetThickness()) * unitFactor());
    profile.AddSurfaceLine(0.0f, 0.0f, 1.0f, 0.0f);
    profile.AddSurfaceLine(0.0f, -t, 1.0f, -t);
}

// Follows the angle alone, without focal point or delays: one straight line of the range's length,
// or up to k legs traced through the profile. The result replaces the current ray record's points
// and lengths. With rebuildProfile 0 the trace uses the profile as it last stood.
void CFocalLawStraight::ComputeCentralRay(int rebuildProfile)
{
    if (GetParamCount() != ParamTotal)
        return;
    const double uf = unitFactor();
    const CProbeStraight* probe = GetSetup() ? GetSetup()->GetProbe() : nullptr;
    setup::IFocalLawPulrec* p = pulrec();
    const double D = (p ? p->GetRange() : 0.0f) * uf;
    setIncidence(EmitIncidence, GetEmitIncidence());

    const bool pulseEcho = IsPulseEcho() != 0;
    // With separate receiver the ray stands for both sides: angles of 40 and 50 degrees give 45,
    // and the start is the middle of the two aperture centres.
    const double a = pulseEcho ? GetEmitIncidence() : (GetEmitIncidence() + GetRcvIncidence()) / 2.0;
    const bool thicknessMode = GetUseThickness() != 0;
    const int k = std::max(1, static_cast<int>(std::lround(2.0 * GetEmitSkip())));
    int P = thicknessMode ? k + 2 : 3;
    std::vector<RayPoint> pts(static_cast<std::size_t>(P));

    // Centre of an aperture, limited to the elements there are.
    const int elements = probe ? std::min(probe->GetElementCount(), MaxElements) : 0;
    // Both ends are clamped to existing elements: start 60 with aperture 16 on 64 elements
    // averages elements 60 and 64. Without a probe the centre is the origin.
    auto centre = [&](int s, int A) {
        s = std::clamp(s, 1, std::max(elements, 1));
        const int last = std::clamp(s + A - 1, s, std::max(elements, 1));
        const double x = probe ? (static_cast<double>(probe->GetElementX(s - 1)) + probe->GetElementX(last - 1)) / 2.0 : 0.0;
        const double z = probe ? (static_cast<double>(probe->GetElementZ(s - 1)) + probe->GetElementZ(last - 1)) / 2.0 : 0.0;
        return std::pair{x, z};
    };
    auto [x0, z0] = centre(GetEmitStart(), GetEmitAperture());
    if (!pulseEcho) {
        const auto [xr, zr] = centre(GetRcvStart(), GetRcvAperture());
        x0 = (x0 + xr) / 2.0;
        z0 = (z0 + zr) / 2.0;
    }
    pts[0] = point(x0, z0);
    double x1 = x0;
    if (probe && probe->GetDelayLineHeight() > 0.0f && GetUSVelocity() > 0.0f) {
        const double sinA = pulseEcho ? m_emitSin : std::sin(a * Pi / 180.0);
        const double q = std::clamp(probe->GetDelayLineVelocity() * sinA / GetUSVelocity(), -1.0, 1.0);
        x1 = x0 - z0 * std::tan(std::asin(q));
    }
    pts[1] = point(x1, 0.0);

    if (rebuildProfile) {
        m_profile.SetCount(0);
        BuildProfile(m_profile);
    }

    // Subtracting the angle leans a positive incidence towards negative x, as in computeAperture:
    // 45 degrees and a length of 10 give an offset of about (-7.07, -7.07).
    double d = Down - a * Pi / 180.0;
    if (!thicknessMode) {
        pts[2] = point(x1 + D * std::cos(d), D * std::sin(d));
    } else {
        for (int i = 1; i <= k; ++i) {
            const int id = m_profile.TraceRay(i, pts[static_cast<std::size_t>(i)], d, pts[static_cast<std::size_t>(i + 1)]);
            // These answers end the ray at point i and drop the new one, whereas answer 1 below
            // ends it too but keeps point i + 1. The resize after the loop cuts the unused points.
            if (id == -1 || id == 2) {
                P = i + 1;
                break;
            }
            if (id == 1) {
                P = i + 2;
                break;
            }
        }
        pts.resize(static_cast<std::size_t>(P));
    }

    // Indexed like the segments of computeAperture, so the total again leaves out the delay line.
    std::vector<float> lengths(static_cast<std::size_t>(P), 0.0f);
    double total = 0.0;
    for (int j = 2; j < P; ++j) {
        const RayPoint& pa = pts[static_cast<std::size_t>(j - 1)];
        const RayPoint& pb = pts[static_cast<std::size_t>(j)];
        const double len = distance(pa.x, pa.z, pb.x, pb.z);
        lengths[static_cast<std::size_t>(j)] = static_cast<float>(len);
        total += len;
    }

    CRaysManager* store = GetSetup() ? GetSetup()->GetRays() : nullptr;
    RayRecord* ray = store ? store->GetCurrentRayRecord() : nullptr;
    // Without a current record the ray is dropped, though a requested profile rebuild has already
    // taken place.
    if (!ray)
        return;
    ray->points = std::move(pts);
    ray->length = static_cast<float>(total);
    ray->segmentLengths = std::move(lengths);
}
