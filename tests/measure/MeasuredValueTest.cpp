// Measured values: value and text of every kind from the last gate results.

#include "MeasureTestSupport.h"

#include "measure/PrintfFormat.h"

#include <cmath>
#include <vector>

using namespace measuretest;
using M = CBaseMeasure;

namespace {

constexpr int N = 101;

struct Value
{
    int ok;
    float value;
    QString text;
};

} // namespace

class MeasuredValueTest : public MeasureTest
{
protected:
    Value format(int kind, int check = 0, const std::int16_t* curve = nullptr)
    {
        Value v{0, -12345.0f, QStringLiteral("untouched")};
        v.ok = measure()->FormatMeasValue(v.value, v.text, kind, check, curve);
        return v;
    }
    // Gate A over samples 10 ... 30 and gate B over 40 ... 60, both at 20 %.
    void gates()
    {
        gate(0, 10, 20, 20);
        gate(1, 40, 20, 20);
    }
    void evaluate(std::vector<std::int16_t>& s) { measure()->EvaluateGates(s.data(), N); }
};

TEST_F(MeasuredValueTest, TimesAndDistances)
{
    gates();
    setPulrec(CPulrec::IdDisplayDelay, 2.0f);
    setLaw(CFocalLawStraight::IdProbeDelay, 0.5f);
    std::vector<std::int16_t> s(N, 0);
    s[20] = 300;   // crossing at 19.34 (threshold 102 between 0 and 300)
    s[45] = 300;   // crossing at 44.34
    evaluate(s);
    const double xA = (102.0 + 300.0 * 19) / 300.0 / 100.0;
    const double xB = (102.0 + 300.0 * 44) / 300.0 / 100.0;
    const double p = 2.96;

    struct Case { int kind; double value; const char* text; };
    const Case cases[] = {
        {M::MeasTA, 100 * xA / p + 1.5, nullptr},
        {M::MeasSA, 100 * xA + 1.5 * p, nullptr},
        {M::MeasTtA, (100 * xA - 10) / (2 * p) + 1.5, nullptr},
        {M::MeasStA, 100 * xA + 2 * 1.5 * p - 10, nullptr},
        {M::MeasTB, 100 * xB / p + 1.5, nullptr},
        {M::MeasStB, 100 * xB + 2 * 1.5 * p - 40, nullptr},
        {M::MeasDeltaT, 100 * (xB - xA) / p, "8.45 us"},
        {M::MeasDeltaS, 100 * (xB - xA), "25.0 mm"},
        {M::MeasDepthA, 100 * xA + 1.5 * p, nullptr},          // 0 degrees, no folding
        {M::MeasDeltaDepth, 100 * (xB - xA), "25.0 mm"},
        {M::MeasSurfaceA, 0.0, "0.0 mm"},
        {M::MeasReducedDistance, 0.0, "0.0 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Value v = format(c.kind);
        EXPECT_EQ(v.ok, 1);
        EXPECT_NEAR(v.value, c.value, 1e-4);
        if (c.text) {
            EXPECT_EQ(v.text, QString::fromLatin1(c.text));
        }
    }
    EXPECT_EQ(format(M::MeasTA).text, QStringLiteral("8.03 us"));   // 6.5338 + 1.5
    EXPECT_EQ(format(M::MeasSA).text, QStringLiteral("23.8 mm"));

    // B before A: the difference is negative (gate A now covers samples
    // 6 ... 26 and gate B 1 ... 21 after the delays).
    gate(1, 5, 20, 20);
    s[20] = 0;
    s[45] = 0;
    s[15] = 300;
    s[3] = 300;
    evaluate(s);
    EXPECT_LT(format(M::MeasDeltaT).value, 0.0f);
    EXPECT_TRUE(format(M::MeasDeltaS).text.startsWith(u'-'));
    // Nothing before the probe: times and paths never go below 0.
    setLaw(CFocalLawStraight::IdProbeDelay, 60.0f);
    EXPECT_EQ(format(M::MeasTA).value, 0.0f);
    EXPECT_EQ(format(M::MeasSA).text, QStringLiteral("0.0 mm"));
}

TEST_F(MeasuredValueTest, AmplitudesInPercentAndDb)
{
    gates();
    std::vector<std::int16_t> s(N, 0);
    s[20] = 511;   // 100 %
    s[50] = 102;   // exactly the threshold
    evaluate(s);
    EXPECT_EQ(format(M::MeasHA).text, QStringLiteral("100.0%"));
    EXPECT_NEAR(format(M::MeasHA).value, 100.0, 1e-4);
    EXPECT_NEAR(format(M::MeasVA).value, 20 * std::log10(5.0), 1e-4);   // 100 % over 20 %
    EXPECT_EQ(format(M::MeasVA).text, QStringLiteral("14.0 dB"));
    const Value vb = format(M::MeasVB);   // 102 / 511 against 20 %
    EXPECT_NEAR(vb.value, 0.0, 0.02);
    EXPECT_EQ(vb.text, QStringLiteral("0.0 dB"));
    EXPECT_NEAR(format(M::MeasDeltaV).value, 20 * std::log10(102.0 / 511.0), 1e-4);

    // VC against the DAC curve (or a curve of the caller for gate A).
    setDacCurve(511);
    EXPECT_NEAR(format(M::MeasVCA).value, 0.0, 1e-4);
    std::vector<std::int16_t> half(400, 255);
    EXPECT_NEAR(format(M::MeasVCA, 0, half.data()).value, 20 * std::log10(511.0 / 255.0), 1e-4);
    // A curve point of 0 has no value rather than an infinite one.
    const std::vector<std::int16_t> zero(400, 0);
    EXPECT_EQ(format(M::MeasVCA, 0, zero.data()).text, QStringLiteral("---"));

    // An empty gate B: dB against nothing has no value.
    s[50] = 0;
    param(M::IndexBThreshold)->SetValue(1);
    param(M::IndexMeasMode)->SetValue(0);
    evaluate(s);
    EXPECT_EQ(format(M::MeasDeltaV).text, QStringLiteral("---"));
    EXPECT_EQ(format(M::MeasVB).text, QStringLiteral("0.0 dB"));
}

TEST_F(MeasuredValueTest, SaturationAndSoftwareGain)
{
    gates();
    param(M::IndexMeasMode)->SetValue(1);   // everything at the maximum
    std::vector<std::int16_t> s(N, 0);
    s[19] = 60;
    s[20] = 1023;
    evaluate(s);
    // The time is taken at the crossing, the amplitude is saturated.
    const double xA = (102.0 - 60.0) / (1023.0 - 60.0) / 100.0 + 0.19;
    EXPECT_NEAR(format(M::MeasTA).value, 100 * xA / 2.96, 1e-4);
    Value h = format(M::MeasHA);
    EXPECT_EQ(h.value, 1000.0f);
    EXPECT_EQ(h.text, QStringLiteral("> 200%"));
    EXPECT_EQ(format(M::MeasVA).value, 1000.0f);
    EXPECT_NEAR(measure()->GetSaturationLimit(), 1.99, 1e-9);

    // 6 dB of software gain: "> 400%", limit 3.98; 2.5 is a value.
    setupObject->extraParam = std::make_unique<CPulrecParam>();
    setupObject->extraParam->Init(numeric(0, 1300, 0, 40, 6.0f, 1));
    s[20] = 640;   // 2.5 after the gain (1277)
    evaluate(s);
    h = format(M::MeasHA);
    EXPECT_EQ(measure()->GetSaturationText(), QStringLiteral("> 400%"));
    EXPECT_NEAR(measure()->GetSaturationLimit(), 2 * std::pow(10.0, 0.3) - 0.01, 1e-9);
    EXPECT_NEAR(h.value, 250.0, 0.1);
    // Switched off, the correction no longer counts.
    setupObject->extraParam->SetEnabled(false);
    format(M::MeasHA);
    EXPECT_EQ(measure()->GetSaturationText(), QStringLiteral("> 200%"));
}

TEST_F(MeasuredValueTest, MissingResultsShowNoValue)
{
    gate(0, 10, 20, 20);
    param(M::IndexMeasMode)->SetValue(2);   // amplitudes at the first peak
    std::vector<std::int16_t> s(N, 0);
    for (int i = 20; i < N; ++i)
        s[std::size_t(i)] = static_cast<std::int16_t>(100 + i * 5);   // rising: no first peak
    evaluate(s);
    for (int kind : {int(M::MeasVA), int(M::MeasHA), int(M::MeasTB), int(M::MeasVB), int(M::MeasDeltaT),
                     int(M::MeasVCB)}) {
        SCOPED_TRACE(kind);
        const Value v = format(kind);
        EXPECT_EQ(v.ok, 1);
        EXPECT_EQ(v.value, -1.0f);
        EXPECT_EQ(v.text, QStringLiteral("---"));
    }
    EXPECT_GT(format(M::MeasTA).value, 0.0f);   // the crossing is there

    // Off: 0 and no text; kinds beyond 24 leave the outputs alone.
    const Value off = format(M::MeasOff);
    EXPECT_EQ(off.value, 0.0f);
    EXPECT_TRUE(off.text.isEmpty());
    for (int kind : {25, 26, -1}) {
        const Value v = format(kind);
        EXPECT_EQ(v.ok, 0);
        EXPECT_EQ(v.value, -12345.0f);
        EXPECT_EQ(v.text, QStringLiteral("untouched"));
    }

    // An inconsistent pitch-catch geometry: depth and surface distance have
    // no value unless the caller skips the check.
    param(M::IndexMeasMode)->SetValue(0);
    setLaw(CFocalLawStraight::IdPulserMode, 1);
    setLaw(CFocalLawStraight::IdEmitIncidence, 30);
    law()->SetRays({}, {});
    EXPECT_EQ(format(M::MeasDepthA).text, QStringLiteral("---"));
    EXPECT_NE(format(M::MeasDepthA, 1).text, QStringLiteral("---"));
    EXPECT_NE(format(M::MeasSA).text, QStringLiteral("---"));
}

TEST_F(MeasuredValueTest, RfAmplitudesCountInTheGateDirection)
{
    setRf();
    gates();
    param(M::IndexAThreshold)->SetValue(-20);
    std::vector<std::int16_t> s(N, 0);
    s[20] = -128;   // 50 % downwards
    s[50] = -128;   // against gate B's positive threshold
    evaluate(s);
    EXPECT_EQ(format(M::MeasHA).text, QStringLiteral("-50.0%"));
    EXPECT_NEAR(format(M::MeasVA).value, 20 * std::log10(2.5), 1e-4);
    EXPECT_EQ(format(M::MeasHB).text, QStringLiteral("50.0%"));
}

TEST_F(MeasuredValueTest, RelativeVAUsesTheHeldAScanAndTheDisplayCurve)
{
    gate(0, 10, 20, 20);
    measure()->SetRelativeGateState(1);
    setDacCurve(50);   // low relative thresholds
    display.dac.fill(1024);        // round(1024 x 0.1953125) = 200
    std::vector<std::int16_t> s(N, 0);
    s[20] = 511;
    evaluate(s);
    EXPECT_NEAR(format(M::MeasVA).value, 20 * std::log10(100.0 / 200.0), 1e-4);
    display.dac.fill(0);
    EXPECT_EQ(format(M::MeasVA).text, QStringLiteral("---"));
    displayOn = false;
    EXPECT_EQ(format(M::MeasVA).text, QStringLiteral("---"));
}

TEST(PrintfFormat, FormatsOneFixedConversion)
{
    struct Case { const char* format; double value; const char* text; };
    const Case cases[] = {
        {"%4.2f ", 3.14159, "3.14 "},
        {"%4.2f ", 0.5, "0.50 "},
        {"%3.1f%%", 12.25, "12.3%"},
        {"%3.1f mm", 5.0, "5.0 mm"},
        {"%5.3f in", 1.5, "1.500 in"},
        {"%6.1f", -2.0, "  -2.0"},
        {"%-6.1f|", 2.0, "2.0   |"},
        {"%06.1f", -2.0, "-002.0"},
        {"> %1.0f", 3.99, "> 4"},
        {"%3.1f ", -0.04, "0.0 "},
        {"no number", 1.0, "no number"},
        {"", 1.0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ascan::FormatPrintf(QString::fromLatin1(c.format), c.value), QString::fromLatin1(c.text)) << c.format;
}

// Every kind from one evaluation, in millimetres with both measuring points
// and in inches: gate A's echo crosses the threshold, peaks, falls back and
// peaks higher; gate B's likewise, later.
TEST_F(MeasuredValueTest, EveryKindInMillimetresAndInches)
{
    struct Unit { bool inch; float range; float velocity; const char* format; };
    const Unit mm{false, 100.0f, 5920.0f, "%3.1f mm"};
    const Unit inch{true, 4.0f, 233.0f, "%5.3f in"};
    std::vector<std::int16_t> s(N, 0);
    s[18] = 60;   s[19] = 300; s[20] = 200; s[21] = 450; s[22] = 100;
    s[47] = 210;  s[48] = 350; s[49] = 250; s[50] = 500; s[51] = 0;

    auto evaluateIn = [&](const Unit& u, int measMode) {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        ASSERT_TRUE(key.setDWord(u"MeasUnit", u.inch ? 1 : 0));
        makeSetup();
        setPulrec(CPulrec::IdRange, u.range);
        setPulrec(CPulrec::IdDisplayDelay, 2.0f);
        setLaw(CFocalLawStraight::IdProbeDelay, 0.5f);
        setLaw(CFocalLawStraight::IdUSVelocity, u.velocity);
        measure()->SetDistanceFormat(QString::fromLatin1(u.format));
        // Gates over 10 ... 30 % and 40 ... 60 % of the trace, at 20 %.
        gate(0, u.range * 0.1f, u.range * 0.2f, 20);
        gate(1, u.range * 0.4f, u.range * 0.2f, 20);
        param(M::IndexMeasMode)->SetValue(static_cast<float>(measMode));
        setDacCurve(255);
        evaluate(s);
    };

    struct Case { int kind; const char* flank; const char* firstPeak; const char* inch; };
    const Case cases[] = {
        {M::MeasOff, "", "", ""},
        {M::MeasTA, "7.64 us", "7.92 us", "7.74 us"},
        {M::MeasSA, "22.6 mm", "23.4 mm", "0.902 in"},
        {M::MeasTtA, "2.88 us", "3.02 us", "2.90 us"},
        {M::MeasStA, "17.1 mm", "17.9 mm", "0.676 in"},
        {M::MeasDepthA, "22.6 mm", "23.4 mm", "0.902 in"},
        {M::MeasSurfaceA, "0.0 mm", "0.0 mm", "0.000 in"},
        {M::MeasVA, "12.9 dB", "9.4 dB", "12.9 dB"},
        {M::MeasHA, "88.1%", "58.7%", "88.1%"},
        {M::MeasTB, "17.20 us", "17.72 us", "17.46 us"},
        {M::MeasSB, "50.9 mm", "52.4 mm", "2.034 in"},
        {M::MeasTtB, "2.60 us", "2.85 us", "2.61 us"},
        {M::MeasStB, "15.4 mm", "16.9 mm", "0.609 in"},
        {M::MeasDepthB, "50.9 mm", "52.4 mm", "2.034 in"},
        {M::MeasSurfaceB, "0.0 mm", "0.0 mm", "0.000 in"},
        {M::MeasVB, "13.8 dB", "10.7 dB", "13.8 dB"},
        {M::MeasHB, "97.8%", "68.5%", "97.8%"},
        {M::MeasDeltaT, "9.56 us", "9.80 us", "9.72 us"},
        {M::MeasDeltaS, "28.3 mm", "29.0 mm", "1.132 in"},
        {M::MeasDeltaDepth, "28.3 mm", "29.0 mm", "1.132 in"},
        {M::MeasDeltaSurface, "0.0 mm", "0.0 mm", "0.000 in"},
        {M::MeasDeltaV, "0.9 dB", "1.3 dB", "0.9 dB"},
        {M::MeasVCA, "4.9 dB", "1.4 dB", "4.9 dB"},
        {M::MeasVCB, "5.8 dB", "2.8 dB", "5.8 dB"},
        {M::MeasReducedDistance, "0.0 mm", "0.0 mm", "0.000 in"},
    };
    struct Column { const Unit* unit; int measMode; const char* Case::*text; };
    const Column columns[] = {
        {&mm, M::MeasModeFlank, &Case::flank}, {&mm, M::MeasModeFirstPeak, &Case::firstPeak},
        {&inch, M::MeasModeFlank, &Case::inch}};
    for (const Column& column : columns) {
        evaluateIn(*column.unit, column.measMode);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", MeasMode " << column.measMode
                                            << (column.unit->inch ? ", inch" : ", mm"));
            const Value v = format(c.kind);
            EXPECT_EQ(v.ok, 1);
            EXPECT_EQ(v.text.toStdString(), c.*column.text);
        }
    }

    // A curve of the caller stands in for the DAC curve on gate A only.
    evaluateIn(mm, M::MeasModeFlank);
    const std::vector<std::int16_t> full(400, 511);
    EXPECT_EQ(format(M::MeasVCA, 0, full.data()).text, QStringLiteral("-1.1 dB"));
    EXPECT_EQ(format(M::MeasVCB, 0, full.data()).text, QStringLiteral("5.8 dB"));
}
