#pragma once

// Ids of the pulser/receiver and focal-law parameters the gate set reads.

namespace ascan {

// Pulser/receiver (component 0).
constexpr int IdDacMode = 1013;        // 0 off, 1 DAC, 2 TCG, 3 DAC recording
constexpr int IdDacPoints = 1014;
constexpr int IdDbmm = 1015;           // attenuation, dB per length unit
constexpr int IdDisplayDelay = 1018;   // microseconds
constexpr int IdDisplay = 1019;        // 0-2 rectified, 3 RF, 4 spectrum
constexpr int IdRange = 1062;          // length unit

// Focal law (component 3).
constexpr int IdEmitIncidence = 1024;  // degrees
constexpr int IdEmitSkip = 1027;
constexpr int IdProbeDelay = 1049;     // microseconds
constexpr int IdPulserMode = 1060;     // 0 pulse-echo, else pitch-catch
constexpr int IdRcvIncidence = 1067;
constexpr int IdRcvSkip = 1070;
constexpr int IdThickness = 1078;
constexpr int IdUseThickness = 1080;
constexpr int IdUSVelocity = 1081;     // m/s (inch setups: in/ms)

} // namespace ascan
