#pragma once

#include <array>
#include <cstdint>

class CColorRepresentation;

namespace defects {

// The amplitude of a colour index on the scale the C-scan view shows: in DAC
// mode dB against the DAC curve, in linear mode 20 log10 of the fraction of
// screen height, +40, never above 42. Both in 32-bit floating point from
// a = 253 - v, as the view computes them.
class AmplitudeScale
{
public:
    // Defaults of the palette: DAC -40..42 dB, linear 0.01..1.3.
    AmplitudeScale() : AmplitudeScale(true, -40.0f, 42.0f, 0.01f, 1.3f) {}
    AmplitudeScale(bool dacMode, float minDBDAC, float maxDBDAC, float minDB, float maxDB);
    static AmplitudeScale FromPalette(bool dacMode, const CColorRepresentation& palette);

    bool dacMode() const { return m_dacMode; }
    float Amplitude(std::uint8_t v) const { return m_table[v]; }
    // What a defect's maximum starts from: -40 in DAC mode, 0 in linear mode.
    float StartValue() const { return m_dacMode ? -40.0f : 0.0f; }

    static float DacAmplitude(int v, float minDBDAC, float maxDBDAC);
    static float LinearAmplitude(int v, float minDB, float maxDB);

private:
    bool m_dacMode;
    std::array<float, 256> m_table{};
};

} // namespace defects
