#include "ImageModel.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TickUs = 0.01;        // the instrument's clock: 100 MHz
constexpr double BinUs = 0.0025;       // pair times are gathered at 2.5 ns
// Full screen in rectified samples, and the gain at which a focused echo of
// amplitude 1 reaches 80 % of it.
constexpr double FullScreen = 511.0;
constexpr double ReferenceGainDb = 30.0;

std::uint16_t BigEndian16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Byte offsets of element number e (1 ... 64) in the record: four blocks of
// 81 bytes, block 0 holding elements 64 down to 49.
int BlockOf(int e) { return (64 - e) / 16; }
int ReceiveOffset(int e) { return 81 * BlockOf(e) + 16 + 2 * ((64 - 16 * BlockOf(e)) - e); }
int EmitOffset(int e) { return 81 * BlockOf(e) + 49 + 2 * ((64 - 16 * BlockOf(e)) - e); }

} // namespace

ShotLaw ShotLaw::Decode(const std::uint8_t* r)
{
    ShotLaw law;
    for (int e = 1; e <= MaxElements; ++e) {
        const std::uint16_t rc = BigEndian16(r + ReceiveOffset(e));
        const std::uint16_t ec = BigEndian16(r + EmitOffset(e));
        // Code 0: the element is off; otherwise round(delay x 200) + 1.
        law.receiveOn[e - 1] = rc != 0;
        law.emitOn[e - 1] = ec != 0;
        law.receiveDelay[e - 1] = rc ? (rc - 1) / 200.0 : 0.0;
        law.emitDelay[e - 1] = ec ? (ec - 1) / 200.0 : 0.0;
    }
    // Gain: range byte, coarse byte, fine step.
    const bool high = (r[326] & 1) != 0;
    const bool coarse175 = r[327] == 175;
    const double base = high ? (coarse175 ? 55.0 : 40.0) : (coarse175 ? 15.0 : 0.0);
    law.gainDb = base + (static_cast<double>(r[328]) - 1.0) / 5.1;
    // Timing: the window starts delayCount ticks after the trigger and spans
    // pairCount pairs of ticksPerPairMinus1 + 1 ticks each plus the leftover
    // ticks, which the sampler spreads over the pairs: the samples cover
    // exactly the ticks of the range the host asked for.
    law.startUs = BigEndian16(r + 329) * TickUs;
    const int ticksPerPair = BigEndian16(r + 333) + 1;
    const int pairs = r[332];
    const int leftover = r[331];
    law.sampleStepUs = pairs > 0 ? (ticksPerPair * pairs + leftover) * TickUs / (2.0 * pairs)
                                 : ticksPerPair * TickUs / 2.0;
    return law;
}

std::uint64_t ShotLaw::EchoKey(const std::uint8_t* r, int samples)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 335; ++i) {
        if (i >= 326 && i <= 328)
            continue;   // gain bytes
        mix(r[i]);
    }
    for (int i = 0; i < 4; ++i)
        mix(static_cast<std::uint8_t>(samples >> (8 * i)));
    return h;
}

ImageModel::ImageModel(ProbeGeometry probe, PartModel part, std::vector<Reflector> reflectors, double centreMHz,
                       double noisePercent, std::uint32_t seed)
    : m_probe(probe)
    , m_part(part)
    , m_reflectors(std::move(reflectors))
    , m_centreMHz(centreMHz > 0.1 ? centreMHz : 5.0)
    , m_noise(noisePercent / 100.0 * FullScreen)
    , m_random(seed ? seed : 0x9E3779B9u)
{
    m_probe.elements = std::clamp(m_probe.elements, 1, ShotLaw::MaxElements);
    for (const Reflector& r : m_reflectors) {
        std::vector<double> t(static_cast<std::size_t>(m_probe.elements));
        for (int i = 0; i < m_probe.elements; ++i)
            t[static_cast<std::size_t>(i)] = OneWayTime(i, r.u, r.depth);
        m_oneWay.push_back(std::move(t));
    }
    for (int d = 0; d < m_probe.elements; ++d) {
        const double lateral = d * m_probe.pitch;
        m_backWallTime.push_back(PlaneTime(lateral, 2.0 * m_part.thickness));
        m_interfaceTime.push_back(PlaneTime(lateral, 0.0));
    }
    SetShots({std::array<std::uint8_t, 335>{}}, {400});
}

double ImageModel::OneWayTime(int element, double u, double depth) const
{
    const double ex = m_probe.ElementX(element);
    const double h = m_probe.delayLine;
    const double vdl = m_probe.delayVelocity / 1000.0;   // mm per microsecond
    const double vp = m_part.velocity / 1000.0;
    if (h <= 0.0)
        return std::hypot(u - ex, depth) / vp;
    // Fermat: the entry point minimises the travel time; the time is convex
    // in it, so a golden-section search between the two x finds it.
    auto time = [&](double x) { return std::hypot(ex - x, h) / vdl + std::hypot(u - x, depth) / vp; };
    double a = std::min(ex, u), b = std::max(ex, u);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = time(c), fd = time(d);
    for (int k = 0; k < 80 && b - a > 1e-7; ++k) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = time(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = time(d);
        }
    }
    return time((a + b) / 2.0);
}

double ImageModel::PlaneTime(double lateral, double partPath) const
{
    // A flat reflector seen by two elements `lateral` apart: the fastest path
    // down through the delay line, partPath through the part (twice the depth
    // of the plane) and up again. Snell's ray parameter p fixes the angles in
    // both media; bisection finds the p whose path covers the distance.
    const double h2 = 2.0 * m_probe.delayLine;
    const double vdl = m_probe.delayVelocity / 1000.0;
    const double vp = m_part.velocity / 1000.0;
    if (h2 <= 0.0 && partPath <= 0.0)
        return 0.0;
    auto spread = [&](double p, double* t) {
        const double s1 = std::min(p * vdl, 0.999999), s2 = std::min(p * vp, 0.999999);
        const double c1 = std::sqrt(1.0 - s1 * s1), c2 = std::sqrt(1.0 - s2 * s2);
        if (t)
            *t = h2 / (vdl * c1) + partPath / (vp * c2);
        return h2 * s1 / c1 + partPath * s2 / c2;
    };
    double lo = 0.0, hi = 1.0 / std::max(h2 > 0 ? vdl : 0.0, partPath > 0 ? vp : 0.0);
    for (int k = 0; k < 100; ++k) {
        const double mid = (lo + hi) / 2.0;
        (spread(mid, nullptr) < lateral ? lo : hi) = mid;
    }
    double t = 0.0;
    spread((lo + hi) / 2.0, &t);
    return t;
}

void ImageModel::SetShots(const std::vector<std::array<std::uint8_t, 335>>& records, const std::vector<int>& lengths)
{
    if (m_cache.size() > 4096)
        m_cache.clear();
    m_shots.clear();
    m_totalSamples = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        static const std::array<std::uint8_t, 335> none{};
        const std::uint8_t* record = s < records.size() ? records[s].data() : none.data();
        Shot shot;
        shot.law = ShotLaw::Decode(record);
        shot.samples = std::max(0, lengths[s]);
        const std::uint64_t key = ShotLaw::EchoKey(record, shot.samples);
        auto it = m_cache.find(key);
        if (it == m_cache.end())
            it = m_cache.emplace(key, Render(shot.law, shot.samples)).first;
        shot.echoes = &it->second;
        m_totalSamples += shot.samples;
        m_shots.push_back(shot);
    }
}

ImageModel::ShotEchoes ImageModel::Render(const ShotLaw& law, int samples) const
{
    ShotEchoes e;
    e.fixed.assign(static_cast<std::size_t>(samples), {});
    if (m_probe.delayLine > 0.0)
        AddPlane(law, samples, m_interfaceTime, m_part.interface, e.fixed);
    AddPlane(law, samples, m_backWallTime, m_part.backWall, e.fixed);
    for (std::size_t r = 0; r < m_reflectors.size(); ++r) {
        if (m_reflectors[r].bounded) {
            e.bounded.emplace_back(static_cast<std::size_t>(samples));
            AddPoint(law, samples, m_oneWay[r], m_reflectors[r].amplitude, e.bounded.back());
        } else {
            AddPoint(law, samples, m_oneWay[r], m_reflectors[r].amplitude, e.fixed);
        }
    }
    return e;
}

void ImageModel::AddPoint(const ShotLaw& law, int samples, const std::vector<double>& oneWay, double amplitude,
                          std::vector<std::complex<float>>& out) const
{
    std::vector<std::pair<double, float>> hits;
    std::vector<double> emit, receive;
    for (int i = 0; i < m_probe.elements; ++i) {
        if (law.emitOn[static_cast<std::size_t>(i)])
            emit.push_back(law.emitDelay[static_cast<std::size_t>(i)] + oneWay[static_cast<std::size_t>(i)]);
        if (law.receiveOn[static_cast<std::size_t>(i)])
            receive.push_back(law.receiveDelay[static_cast<std::size_t>(i)] + oneWay[static_cast<std::size_t>(i)]);
    }
    if (emit.empty() || receive.empty())
        return;
    const float w = static_cast<float>(amplitude / (emit.size() * receive.size()));
    for (double a : emit)
        for (double b : receive)
            hits.emplace_back(a + b, w);
    AddHistogram(law, samples, hits, out);
}

void ImageModel::AddPlane(const ShotLaw& law, int samples, const std::vector<double>& pairTime, double amplitude,
                          std::vector<std::complex<float>>& out) const
{
    std::vector<int> emit, receive;
    for (int i = 0; i < m_probe.elements; ++i) {
        if (law.emitOn[static_cast<std::size_t>(i)])
            emit.push_back(i);
        if (law.receiveOn[static_cast<std::size_t>(i)])
            receive.push_back(i);
    }
    if (emit.empty() || receive.empty())
        return;
    std::vector<std::pair<double, float>> hits;
    const float w = static_cast<float>(amplitude / (emit.size() * receive.size()));
    for (int i : emit)
        for (int j : receive)
            hits.emplace_back(law.emitDelay[static_cast<std::size_t>(i)] + law.receiveDelay[static_cast<std::size_t>(j)]
                                  + pairTime[static_cast<std::size_t>(std::abs(i - j))],
                              w);
    AddHistogram(law, samples, hits, out);
}

void ImageModel::AddHistogram(const ShotLaw& law, int samples, std::vector<std::pair<double, float>>& hits,
                              std::vector<std::complex<float>>& out) const
{
    // The clock starts at the trigger; the protective layer's round trip
    // comes on top of every path.
    const double shift = m_probe.protector;

    // The pulse: a Gaussian-windowed carrier of about two cycles.
    const double f = m_centreMHz;
    const double sigma = 0.6 / f;
    const double support = 4.0 * sigma;
    const double windowEnd = law.startUs + samples * law.sampleStepUs;

    // Gather the pair times into bins, then lay one pulse per occupied bin.
    std::unordered_map<long long, float> bins;
    for (const auto& [t, w] : hits) {
        const double at = t + shift;
        if (at < law.startUs - support || at > windowEnd + support)
            continue;
        bins[std::llround(at / BinUs)] += w;
    }
    for (const auto& [bin, weight] : bins) {
        const double at = bin * BinUs;
        const int first = std::max(0, static_cast<int>(std::ceil((at - support - law.startUs) / law.sampleStepUs)));
        const int last = std::min(samples - 1, static_cast<int>(std::floor((at + support - law.startUs) / law.sampleStepUs)));
        for (int k = first; k <= last; ++k) {
            const double dt = law.startUs + k * law.sampleStepUs - at;
            const double env = std::exp(-0.5 * (dt / sigma) * (dt / sigma));
            const double phase = 2.0 * Pi * f * dt;
            out[static_cast<std::size_t>(k)] += std::complex<float>(static_cast<float>(weight * env * std::cos(phase)),
                                                                    static_cast<float>(weight * env * std::sin(phase)));
        }
    }
}

void ImageModel::RenderFrame(double scanXmm, double scanYmm, bool rf, std::vector<std::int16_t>& out)
{
    out.resize(static_cast<std::size_t>(m_totalSamples));
    // How much of each bounded reflector the probe sees: 1 over it, with a
    // soft edge of 2 mm.
    std::vector<float> seen;
    for (const Reflector& r : m_reflectors) {
        if (!r.bounded)
            continue;
        auto edge = [](double p, double from, double to) {
            const double soft = 2.0;
            if (p < from - soft || p > to + soft)
                return 0.0;
            if (p >= from && p <= to)
                return 1.0;
            const double d = p < from ? from - p : p - to;
            return 0.5 * (1.0 + std::cos(Pi * d / soft));
        };
        seen.push_back(static_cast<float>(edge(scanXmm, r.scanX, r.scanX + r.length)
                                          * edge(scanYmm, r.scanY, r.scanY + r.width)));
    }
    std::size_t at = 0;
    for (const Shot& shot : m_shots) {
        const double gain = 0.8 * FullScreen * std::pow(10.0, (shot.law.gainDb - ReferenceGainDb) / 20.0);
        const ShotEchoes& e = *shot.echoes;
        for (int k = 0; k < shot.samples; ++k) {
            std::complex<float> v = e.fixed[static_cast<std::size_t>(k)];
            for (std::size_t r = 0; r < e.bounded.size(); ++r) {
                if (seen[r] > 0.0f)
                    v += seen[r] * e.bounded[r][static_cast<std::size_t>(k)];
            }
            // Noise before the receiver: two uniform draws, roughly normal.
            auto uniform = [this] {
                m_random ^= m_random << 13;
                m_random ^= m_random >> 17;
                m_random ^= m_random << 5;
                return static_cast<double>(m_random) / 4294967296.0 - 0.5;
            };
            const double noise = m_noise * (uniform() + uniform());
            double s;
            if (rf) {
                s = std::clamp(static_cast<double>(v.real()) * gain + noise, -511.0, 512.0);
            } else {
                s = std::clamp(std::abs(v) * gain + std::abs(noise), 0.0, 1023.0);
            }
            out[at++] = static_cast<std::int16_t>(std::lround(s));
        }
    }
}

} // namespace sim
