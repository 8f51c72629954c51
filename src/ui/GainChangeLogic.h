#pragma once

class CPulrecParam;

// The C-scan gain change without its window: the dialog's own gain
// parameter within 6 dB of the recorded gain, its step index kept under
// HKCU "Software\TARVEN\Kelmora", and the APPLY decision.
namespace gainchange {

inline constexpr int IdGain = 1037;

// The local gain parameter: id 1037, "CScanGain", recordedGain as default
// and first value, range max(0, g - 6) .. min(100, g + 6), one decimal,
// steps 0.5, 1, 2 and 6 dB (1 dB first), never sent to the instrument.
void CreateGainParam(CPulrecParam& param, float recordedGain);
// Value and step index from the registry key (the value is then replaced
// by the pulser's gain, so only the step index takes effect).
void LoadStep(CPulrecParam& param);
void SaveStep(const CPulrecParam& param);
// APPLY: the step is saved; when the local value differs from the pulser's
// gain by at least the single-precision 0.1 (compared in double) the gain
// takes it and the result is IDOK, else IDCANCEL and the gain is untouched.
int Apply(const CPulrecParam& local, CPulrecParam& gain);

} // namespace gainchange
