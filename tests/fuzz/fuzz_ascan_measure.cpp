// Feeds arbitrary bytes to the gate set's file section (the first byte
// picks the section version) and works the loaded set: stepping every
// parameter, the gate windows, an evaluation and every measured value must
// run without faults and never show a non-finite number.

#include "measure/CMeasureStraight.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    CMeasureStraight set(nullptr);
    set.Init();
    set.SetDistanceFormat(QStringLiteral("%3.1f mm"));
    platform::BinaryReader reader(data + 1, static_cast<qint64>(size - 1));
    if (!set.Load(reader, data[0] % 6))
        return 0;
    set.Apply();
    for (int i = 0; i < set.GetParamCount(); ++i) {
        set.IncreaseParam(i);
        set.DecreaseParam(i);
    }
    set.UpdateGates(3);
    std::vector<std::int16_t> samples(400);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i < size ? data[i] * 4 : 0);
    set.EvaluateGates(samples.data(), 400);
    for (int kind = 0; kind <= CBaseMeasure::MaxMeasKind; ++kind) {
        float value = 0;
        QString text;
        set.FormatMeasValue(value, text, kind, 0);
        if (!std::isfinite(value) || text.contains(QLatin1String("nan")) || text.contains(QLatin1String("inf")))
            std::abort();
    }
    platform::BinaryWriter out;
    set.Store(0, out);
    if (out.data().size() != 88)
        std::abort();
    return 0;
}
