/*
 * Lets a gain be tried on a local parameter and copied to the real one only on a noticeable
 * change. The registry carries the step from one use to the next.
 */
#include "ui/GainChangeLogic.h"

#include "platform/RegKey.h"
#include "platform/WinTypes.h"
#include "setup/CParamDef.h"
#include "setup/CPulrecParam.h"

#include <algorithm>
#include <cmath>

namespace gainchange {

namespace {

constexpr float kSteps[] = {0.5f, 1.0f, 2.0f, 6.0f};
constexpr auto kKey = u"Software\\TARVEN\\Kelmora";

} // namespace

void CreateGainParam(CPulrecParam& param, float recordedGain)
{
    CParamDef def;
    def.index = 1;
    // The ends are clamped to 0 and 100: a recorded gain of 3 gives 0 to 9, one of 97 gives 91 to
    // 100.
    def.id = IdGain;
    setup::SetNumericDef(def, 32, std::max(0.0f, recordedGain - 6.0f), std::min(100.0f, recordedGain + 6.0f),
                         recordedGain, 21, 1, kSteps, 4, 1);
    def.enabled = 1;
    def.wrap = 0;
    def.sendToInstrument = 0;
    def.name = QStringLiteral("CScanGain");
    param.Init(def);
}

void LoadStep(CPulrecParam& param)
{
    platform::RegKey key;
    if (key.open(kKey))
        param.LoadFromRegistry(key);
}

void SaveStep(const CPulrecParam& param)
{
    platform::RegKey key;
    if (key.create(kKey))
        param.SaveToRegistry(key);
}

int Apply(const CPulrecParam& local, CPulrecParam& gain)
{
    // Saved before the comparison, so a new step is kept even when the result is IDCANCEL.
    SaveStep(local);
    const float g = gain.GetValue();
    const float v = local.GetValue();
    if (std::fabs(static_cast<double>(g) - static_cast<double>(v)) < static_cast<double>(0.1f))
        return IDCANCEL;
    gain.SetValue(v);
    return IDOK;
}

} // namespace gainchange
