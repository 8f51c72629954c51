// Feeds arbitrary bytes to the common body of a parameter section and then
// works the loaded records: every value and step index that comes out must
// be usable (stepping, formatting, the registry text) without faults.

#include "platform/BinaryReader.h"
#include "setup/CParamCollection.h"
#include "setup/CParamDef.h"
#include "setup/FixedFormat.h"

#include <cstddef>
#include <cstdint>

namespace {

// Store and Load pass straight to the common body and the hooks around a step are empty, so what a
// record does after loading comes from the base class alone.
class FuzzSet : public CParamCollection
{
public:
    std::uint16_t GetVersion() const override { return 1; }
    void Store(int withSteps, platform::BinaryWriter& file) override { StoreCommonBody(withSteps, file); }
    bool Load(platform::BinaryReader& file, int) override { return LoadCommonBody(file); }
    void Init() override
    {
        // CParamDef takes the steps as a bare pointer and a count, so static storage keeps the
        // array valid after Init returns.
        static const float steps[] = {0.1f, 1.0f, 10.0f, 100.0f};
        SetParamCount(5);
        CParamDef d;
        d.index = 0; d.id = 1000; d.kind = 0; d.min = 0; d.max = 360; d.steps = steps; d.stepCount = 2;
        d.decimals = 1; d.wrap = 1; d.defaultValue = 10;
        GetParam(0)->Init(d);
        // Copied from d, so kind, min, the step array and the default of 10 carry over; that
        // default lies under the threshold of 100.
        CParamDef dual = d;
        dual.index = 1; dual.id = 1001; dual.wrap = 0; dual.max = 5000; dual.stepCount = 4; dual.dualRange = 1;
        dual.threshold = 100; dual.thresholdStep = 1; dual.decimals = 0; dual.decimalsBelow = 2;
        GetParam(1)->Init(dual);
        CParamDef list;
        list.index = 2; list.id = 1002; list.kind = 1; list.labels = {"a", "b", "c"}; list.labelCount = 3;
        GetParam(2)->Init(list);
        // The case without a step table: stepping this record has to cope with a null pointer and
        // a count of 0.
        CParamDef bare = d;
        bare.index = 3; bare.id = 1003; bare.steps = nullptr; bare.stepCount = 0; bare.wrap = 0;
        GetParam(3)->Init(bare);
        // Record 4 stays inactive.
    }
    void SaveToRegistry(platform::RegKey&) override {}
    void LoadFromRegistry(platform::RegKey&) override {}
    void ResetToDefaults() override { ResetParamsToDefaults(); }
    void Apply() override {}
    void AfterDecrease(int, float) override {}
    void AfterIncrease(int, float) override {}
    void BeforeDecrease(int, bool&) override {}
    void BeforeIncrease(int, bool&) override {}
    void NotifyParam(int) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSet set;
    // Must run before Load, since it sets the record count and defines the records the body is
    // read into.
    set.Init();
    platform::BinaryReader reader(data, static_cast<qint64>(size));
    if (set.Load(reader, 1)) {
        for (int i = 0; i < set.GetParamCount(); ++i) {
            CPulrecParam* p = set.GetParam(i);
            (void)p->FormatValue();
            (void)p->GetStepText();
            // The step size changes between the two moves, so the decrease may use another step
            // than the increase and need not lead back to the loaded value.
            set.IncreaseParam(i);
            p->NextStepSize();
            set.DecreaseParam(i);
            (void)p->FormatNumber();
            (void)setup::ParseFixed(p->FormatNumber());
        }
    }
    (void)setup::ParseFixed(QString::fromLatin1(reinterpret_cast<const char*>(data),
                                                static_cast<qsizetype>(size)));
    return 0;
}
