#pragma once

// The simulated instrument's picture of the world: a linear array on a delay
// line over a part with a back wall and a few point reflectors. For every
// shot the echoes are delay-and-summed over the elements with exactly the
// delays the shot record carries, so a focal law that matches the geometry
// focuses (one sharp, strong echo) and a wrong one blurs (a smeared, weaker
// echo).
//
// Time model. The instrument's clock starts at the trigger. Element i fires
// its emit delay after it; the echo of a reflector P reaches element j after
// the one-way times T_i(P) + T_j(P) (Fermat paths refracted at the
// delay-line/part surface); the receiver adds its receive delay and sums; the
// protective layer adds its round trip. For pair (i, j)
//
//     t = protector + dE_i + T_i + T_j + dR_j
//
// With the program's delay laws (delay = t_max - t_element) every pair of a
// focused law meets at protector + 2 t_max. The probe delay the program puts
// in front of the window (protector + 2 x (delay-line time + spread / 2))
// is shorter than that by about the law's spread, so a focused point shows a
// little deep: a few tenths of a millimetre with 16 elements, more with 32.
//
// Sampling. The window starts delayCount ticks (10 ns) after the trigger and
// covers pairCount pairs of ticksPerPairMinus1 + 1 ticks plus the leftover
// ticks, spread evenly over the samples: exactly the ticks of the range the
// host asked for.
//
// Units: millimetres, metres per second, microseconds.

#include <array>
#include <complex>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sim {

struct ProbeGeometry
{
    int elements = 64;
    double pitch = 0.8;
    double width = 62.46;
    double offset = 4.85;
    double delayLine = 20.0;        // height of the delay line (0: none)
    double delayVelocity = 2772.0;
    double protector = 0.3;         // round-trip time in the protective layer

    // x of element index i (element number i + 1); x falls with the number.
    double ElementX(int i) const { return width - (offset + pitch * i); }
};

struct PartModel
{
    double velocity = 5890.0;
    double thickness = 40.0;
    double backWall = 1.0;          // reflectivity of the back wall
    double interface = 0.6;         // of the delay-line/part surface
};

struct Reflector
{
    double u = 0.0;                 // position along the array (element x frame)
    double depth = 10.0;            // below the surface
    double amplitude = 0.5;
    // A reflector with an extent is seen only while the probe's scan
    // position (X, Y in mm) lies over it.
    bool bounded = false;
    double scanX = 0.0, scanY = 0.0, length = 0.0, width = 0.0;
};

// The part of a 335-byte shot record the simulator uses.
struct ShotLaw
{
    static constexpr int MaxElements = 64;
    std::array<double, MaxElements> emitDelay{};      // microseconds, by element index
    std::array<double, MaxElements> receiveDelay{};
    std::array<bool, MaxElements> emitOn{};
    std::array<bool, MaxElements> receiveOn{};
    double startUs = 0.0;           // first sample (delayCount ticks of 10 ns)
    double sampleStepUs = 0.005;    // the ticks of the window over its samples
    double gainDb = 0.0;

    static ShotLaw Decode(const std::uint8_t* record);
    // Key of everything but the gain (the echoes do not depend on it).
    static std::uint64_t EchoKey(const std::uint8_t* record, int samples);
};

class ImageModel
{
public:
    ImageModel(ProbeGeometry probe, PartModel part, std::vector<Reflector> reflectors, double centreMHz,
               double noisePercent, std::uint32_t seed);

    // The shot table the host uploaded: one record (335 bytes) and one sample
    // count per shot. Echoes are worked out here, once per distinct shot.
    void SetShots(const std::vector<std::array<std::uint8_t, 335>>& records, const std::vector<int>& lengths);

    int TotalSamples() const { return m_totalSamples; }

    // One frame at the probe's scan position: all shots, one after another,
    // rectified (0 ... 1023, 511 = full screen) or RF (-511 ... 512).
    void RenderFrame(double scanXmm, double scanYmm, bool rf, std::vector<std::int16_t>& out);

    const ProbeGeometry& Probe() const { return m_probe; }

private:
    struct ShotEchoes
    {
        std::vector<std::complex<float>> fixed;                    // always seen
        std::vector<std::vector<std::complex<float>>> bounded;     // per bounded reflector
    };
    struct Shot
    {
        ShotLaw law;
        int samples = 0;
        const ShotEchoes* echoes = nullptr;
    };

    ShotEchoes Render(const ShotLaw& law, int samples) const;
    // Adds the delay-and-sum of one reflector, given its one-way time per
    // element, or (for a plane) its pair time by element distance.
    void AddPoint(const ShotLaw& law, int samples, const std::vector<double>& oneWay, double amplitude,
                  std::vector<std::complex<float>>& out) const;
    void AddPlane(const ShotLaw& law, int samples, const std::vector<double>& pairTime, double amplitude,
                  std::vector<std::complex<float>>& out) const;
    void AddHistogram(const ShotLaw& law, int samples, std::vector<std::pair<double, float>>& hits,
                      std::vector<std::complex<float>>& out) const;

    double OneWayTime(int element, double u, double depth) const;
    double PlaneTime(double lateral, double partPath) const;

    ProbeGeometry m_probe;
    PartModel m_part;
    std::vector<Reflector> m_reflectors;
    double m_centreMHz;
    double m_noise;                 // in sample units
    std::uint32_t m_random;

    std::vector<std::vector<double>> m_oneWay;   // per reflector, per element
    std::vector<double> m_backWallTime;          // pair time by element distance
    std::vector<double> m_interfaceTime;

    std::unordered_map<std::uint64_t, ShotEchoes> m_cache;
    std::vector<Shot> m_shots;
    int m_totalSamples = 0;
};

} // namespace sim
