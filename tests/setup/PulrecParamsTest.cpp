// The pulser/receiver's parameters, what their changes send to the
// instrument, its file section and its registry form.

#include "PulrecTestSupport.h"

#include "palette/CColorRepresentation.h"
#include "platform/RegKey.h"

using namespace pulrectest;

namespace {

// Taking int lets callers write bytes above 127, such as 0xC4, without a cast; in a braced list of
// char they would be a narrowing error where char is signed.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

} // namespace

TEST_F(PulrecTest, TwentyOneParametersRegisteredByIdWithTheirDefaults)
{
    CPulrec& p = make();
    ASSERT_EQ(p.GetParamCount(), CPulrec::ParamTotal);
    // The index is the position inside the pulser/receiver, while the id is the number the whole
    // setup looks parameters up by. The loop checks that both lead to the same object, not just to
    // equal values.
    struct Row { int index; int id; const char* name; float def; bool send; bool enabled; };
    const Row rows[] = {
        {CPulrec::AttDisp, 1077, "AttDisp", 0, false, true},
        {CPulrec::DacCurve, 1012, "DacCurve", 0, false, false},
        {CPulrec::DACMode, 1013, "DACMode", 0, true, true},
        {CPulrec::DACPoints, 1014, "DACPoints", 0, false, false},
        {CPulrec::DisplayDelay, 1018, "DisplayDelay", 0.15f, false, true},
        {CPulrec::Filter, 1031, "Filter", 1, true, true},
        {CPulrec::FiringLevel, 1034, "FiringLevel", 12, true, true},
        {CPulrec::Gain, 1037, "Gain", 30, false, true},
        {CPulrec::PRF, 1047, "PRF", 1500, true, true},
        {CPulrec::Range, 1062, "Range", 100, false, true},
        {CPulrec::Reject, 1074, "Reject", 0, true, true},
        {CPulrec::HighFFT, 1258, "HighFFT", 20, false, true},
        {CPulrec::Curve3, 1268, "Curve3", 0, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CPulrecParam* q = p.GetParam(r.index);
        EXPECT_EQ(q->GetId(), r.id);
        EXPECT_EQ(q->GetName(), QString::fromLatin1(r.name));
        EXPECT_FLOAT_EQ(q->GetDefaultValue(), r.def);
        EXPECT_EQ(q->IsSentToInstrument(), r.send);
        EXPECT_EQ(q->IsEnabled(), r.enabled);
        EXPECT_EQ(m_setup->FindParam(r.id), q);
    }
    EXPECT_EQ(p.GetParam(CPulrec::DacCurve)->GetStepCount(), 16);
    // The item text is searched for the plus-minus sign by code point, so the test does not depend
    // on the encoding of the source file.
    EXPECT_TRUE(p.GetParam(CPulrec::DacCurve)->GetItems().at(5).contains(QChar(0x00B1)));
    EXPECT_EQ(p.GetRangeParam(), p.GetParam(CPulrec::Range));
    // Building the setup already hands the gate set a distance format, with one decimal for the
    // default range of 100. Only the number part is compared; what follows the space is left open.
    EXPECT_EQ(gates()->format.left(6), QStringLiteral("%3.1f "));
}

TEST_F(PulrecTest, EachInstrumentSettingGoesOutOnceWithItsPayload)
{
    CPulrec& p = make();
    struct Case { int index; float value; std::uint32_t code; QByteArray payload; };
    // Whole numbers go out as 16 bits with the low byte first: 2500 is 0x09C4 and becomes C4 09.
    // The firing level is sent one lower than it is shown, so 12 becomes 11 and 1 becomes 0. The
    // frequencies go out as floats.
    const Case cases[] = {
        {CPulrec::FiringLevel, 12, 0x1005, bytes({11, 0})},
        {CPulrec::FiringLevel, 1, 0x1005, bytes({0, 0})},
        {CPulrec::PRF, 2500, 0x1004, bytes({0xC4, 0x09})},
        {CPulrec::Filter, 0, 0x1012, bytes({0, 0})},
        {CPulrec::Reject, 20, 0x1016, bytes({20, 0})},
        {CPulrec::FrequencyMin, 1.5f, 0x1013, f32(1.5f)},
        {CPulrec::FrequencyMax, 12.0f, 0x1014, f32(12.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The list is emptied before each change, so that the count of one covers this change
        // alone.
        sent.clear();
        p.GetParam(c.index)->SetValue(c.value);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, c.code);
        EXPECT_EQ(sent[0].payload, c.payload);
    }
    // Neither gain nor the display's own records send anything by themselves.
    sent.clear();
    p.GetParam(CPulrec::Gain)->SetValue(40);
    // DACMode is flagged as sent to the instrument in its definition, yet setting the value sends
    // nothing. That flag alone therefore does not tell whether a change produces a message.
    p.GetParam(CPulrec::DACMode)->SetValue(1);
    p.GetParam(CPulrec::Display)->SetValue(2);
    EXPECT_TRUE(sent.empty());

    // The setters send the given value once, even when the record clamps it.
    sent.clear();
    // 25.0 lies above the record's maximum of 20.0. The message carries 25.0 while the record
    // keeps 20.0, so after such a call the two differ.
    p.SetFrequencyMin(25.0f);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1013u);
    EXPECT_EQ(sent[0].payload, f32(25.0f));
    EXPECT_FLOAT_EQ(p.GetParam(CPulrec::FrequencyMin)->GetValue(), 20.0f);
}

TEST_F(PulrecTest, OnlyTheLiveSetupTalksToTheInstrument)
{
    // The setup made with false is not the live one. A parameter change, a display change with
    // apply and a direct setter are tried in turn, as each could send by its own path. The values
    // still change, as display 3 shows.
    CPulrec& p = make(false);
    p.GetParam(CPulrec::PRF)->SetValue(100);
    p.SetDisplayMode(3, 1);
    p.SetFrequencyMax(10);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 3);
}

TEST_F(PulrecTest, DisplayModeSendsSignalFormatThenModeAndRefusesAnUnavailableSpectrum)
{
    CPulrec& p = make();
    p.SetDisplayMode(3, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 0x1008u);
    // The third byte separates the two signal formats: 1 for display 3 here and 0 for display 1
    // below. The format goes first and the mode second.
    EXPECT_EQ(sent[0].payload, bytes({0xFF, 0xFF, 1, 0, 0, 0}));
    EXPECT_EQ(sent[1].code, 0x1015u);
    EXPECT_EQ(sent[1].payload, bytes({3, 0}));

    sent.clear();
    p.SetDisplayMode(1, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].payload, bytes({0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(sent[1].payload, bytes({1, 0}));

    // 100 mm at 5920 m/s spans 3378 samples: the spectrum is available.
    sent.clear();
    // 100 mm there and back takes 33.78 microseconds at 5920 m/s, hence 3378 samples at 10 ns
    // each, below the limit of 4095.
    p.SetDisplayMode(4, 1);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 4);
    EXPECT_EQ(sent.size(), 2u);

    // 200 mm spans more than 4095 samples: refused, nothing sent.
    p.SetDisplayMode(0, 0);
    p.GetParam(CPulrec::Range)->SetValue(200);
    sent.clear();
    p.SetDisplayMode(4, 1);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 0);
    EXPECT_TRUE(sent.empty());

    // Without apply only the value changes.
    p.SetDisplayMode(2, 0);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 2);
    EXPECT_TRUE(sent.empty());
}

TEST_F(PulrecTest, SectionRoundTripKeepsValuesOffsetsAndPostGain)
{
    CPulrec& a = make(false);
    // The values written from here on are chosen to differ from the defaults, so that a field left
    // out of the section shows up after loading.
    a.GetParam(CPulrec::Gain)->SetValue(42.5f);
    a.GetParam(CPulrec::PRF)->SetValue(777);
    a.GetParam(CPulrec::Curve2)->SetValue(-7);
    a.SetDisplayMode(4, 0);
    a.fftMeasure = 2;
    a.FftMarkers()[1] = {5, 2.5f, 9};
    a.SaveCurveOffsets();   // parks Curve2 = -7
    a.postGainOn = 1;
    a.postGainDb = -3.5f;
    platform::BinaryWriter w;
    a.Store(1, w);
    ASSERT_TRUE(w.ok());

    // A second setup receives the section, so the values checked below can only have come through
    // the stream.
    auto other = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeGeneral, 0, 0, false);
    auto* b = dynamic_cast<CPulrec*>(other->GetPulrec());
    platform::BinaryReader r(w.data());
    ASSERT_TRUE(b->Load(r, 7));
    // Loading has to use up exactly the bytes that Store wrote; a leftover would mean that the two
    // disagree about the layout.
    EXPECT_TRUE(r.atEnd());
    EXPECT_FLOAT_EQ(b->GetParam(CPulrec::Gain)->GetValue(), 42.5f);
    EXPECT_EQ(b->GetIntValue(CPulrec::PRF), 777);
    EXPECT_EQ(b->GetIntValue(CPulrec::Display), 4);
    EXPECT_EQ(b->fftMeasure, 2);
    EXPECT_EQ(b->GetFftMarkers()[1].third, 9);
    EXPECT_EQ(b->GetSavedCurveOffsets()[1], -7);
    EXPECT_EQ(b->postGainOn, 1);
    EXPECT_FLOAT_EQ(b->postGainDb, -3.5f);

    // Every cut of the section is refused and changes nothing.
    const float gainBefore = b->GetParam(CPulrec::Gain)->GetValue();
    // 10 differs from the 42.5 in the section, so a load that took over values before failing
    // would be seen.
    b->GetParam(CPulrec::Gain)->SetValue(10);
    // The cuts leave nothing, less than one 32-bit value, a piece of the section, and all but its
    // last byte. In the last cut the gain can be read in full, yet it must not be applied: Load
    // takes nothing over until the whole section has been read.
    for (int cut : {0, 3, 40, static_cast<int>(w.data().size()) - 1}) {
        SCOPED_TRACE(cut);
        platform::BinaryReader shortReader(w.data().left(cut));
        EXPECT_FALSE(b->Load(shortReader, 7));
        EXPECT_FLOAT_EQ(b->GetParam(CPulrec::Gain)->GetValue(), 10.0f);
    }
    (void)gainBefore;
}

TEST_F(PulrecTest, OlderSectionsFillTheirRecordsAndConvertTheDacOffset)
{
    CPulrec& p = make(false);
    // Both parameters lie beyond the first 16 and so have no record in a version 4 section. They
    // are given values of their own to show what happens to them: HighFFT keeps its 15, while
    // Curve3 is cleared.
    p.GetParam(CPulrec::HighFFT)->SetValue(15);
    p.GetParam(CPulrec::Curve3)->SetValue(5);

    // Version 4: 16 records without steps, the palette block, nothing more.
    platform::BinaryWriter w;
    w.i32(0);
    // The 16 records run in index order from AttDisp to Reject, each a bare float. The current
    // values are written except for the three changed here, so the load has something to show.
    for (int i = 0; i < 16; ++i) {
        float v = p.GetParam(i)->GetValue();
        if (i == CPulrec::DACMode)
            v = 1;
        // With DAC mode 1, the old DacCurve value 4 turns into a pair of offsets of plus and minus
        // 3, one less than the value. Curve1 gets 3, Curve2 gets -3 and Curve3 gets 0.
        if (i == CPulrec::DacCurve)
            v = 4;
        if (i == CPulrec::Gain)
            v = 55;
        w.f32(v);
    }
    m_setup->GetPalette()->WriteToStream(w, 0);
    platform::BinaryReader r(w.data());
    ASSERT_TRUE(p.Load(r, 4));
    EXPECT_TRUE(r.atEnd());
    EXPECT_FLOAT_EQ(p.GetParam(CPulrec::Gain)->GetValue(), 55.0f);
    EXPECT_FLOAT_EQ(p.GetParam(CPulrec::HighFFT)->GetValue(), 15.0f);   // not in a v4 section
    EXPECT_EQ(p.GetIntValue(CPulrec::Curve1), 3);
    EXPECT_EQ(p.GetIntValue(CPulrec::Curve2), -3);
    EXPECT_EQ(p.GetIntValue(CPulrec::Curve3), 0);
    // The FFT markers and the measurement choice are not in this section either; loading sets them
    // to -1.
    EXPECT_EQ(p.GetFftMarkers()[0].first, -1);
    EXPECT_EQ(p.fftMeasure, -1);

    // Versions 0 and 1 have no palette block.
    platform::BinaryWriter w0;
    w0.i32(0);
    for (int i = 0; i < 16; ++i)
        w0.f32(p.GetParam(i)->GetValue());
    platform::BinaryReader r0(w0.data());
    EXPECT_TRUE(p.Load(r0, 0));
    EXPECT_TRUE(r0.atEnd());
    // These are the same bytes that have just loaded as version 0, so it is the version number 8
    // that is refused and not the content.
    platform::BinaryReader r8(w0.data());
    EXPECT_FALSE(p.Load(r8, 8));
}

TEST_F(PulrecTest, RegistryKeepsDacPointsAndClearsTheDacWithoutThem)
{
    CPulrec& a = make(false);
    a.DacPoints()[0] = {10.0f, 30.0f, 400, {0, 0}};
    a.DacPoints()[1] = {20.0f, 30.0f, 200, {0, 0}};
    a.GetParam(CPulrec::DACPoints)->SetEnabled(true);
    a.GetParam(CPulrec::DACPoints)->SetValue(2);
    a.GetParam(CPulrec::DACMode)->SetValue(1);
    a.GetParam(CPulrec::Curve1)->SetValue(4);
    // The offset of 4 is copied to the saved offsets, and that copy is what OrgDAC1 holds below.
    a.SaveCurveOffsets();
    a.SetDisplayMode(4, 0);
    a.fftMeasure = 3;
    m_setup->SaveToRegistry(QString(), false);
    EXPECT_EQ(a.fftMeasure, -1);   // markers are reset before they are written

    {
        platform::RegKey key;
        ASSERT_TRUE(key.open(m_setup->GetMainKey()));
        QByteArray raw;
        ASSERT_EQ(key.queryBinary(u"DACCurvePoints", raw), platform::RegStatus::Ok);
        // Each point takes 12 bytes: two floats, a 16-bit amplitude and two reserved bytes. Two
        // points give 24, and offset 8 is the amplitude of the first, where 400 is 0x0190 with the
        // low byte first.
        ASSERT_EQ(raw.size(), 24);
        EXPECT_EQ(raw.mid(8, 4), bytes({0x90, 0x01, 0, 0}));   // amplitude 400, reserved 0
        DWORD org = 0;
        EXPECT_EQ(key.queryDWord(u"OrgDAC1", org), platform::RegStatus::Ok);
        EXPECT_EQ(org, 4u);
    }

    // The constructor reads the registry, so building another setup is all it takes to load what
    // was saved.
    auto again = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeGeneral, 0, 0, false);
    auto* b = dynamic_cast<CPulrec*>(again->GetPulrec());
    EXPECT_EQ(b->GetIntValue(CPulrec::DACPoints), 2);
    EXPECT_EQ(b->GetDacPoints()[1].amplitude, 200);
    EXPECT_EQ(b->GetSavedCurveOffsets()[0], 4);
    EXPECT_EQ(b->GetIntValue(CPulrec::DACMode), 1);
    again.reset();

    // A short point value clears the DAC instead of failing.
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(m_setup->GetMainKey()));
        // 12 bytes hold one point, while the saved count is still 2. The stored points no longer
        // match the count, so the next setup drops the points, the mode and the curve together and
        // locks the point count.
        key.setBinary(u"DACCurvePoints", QByteArray(12, '\0'));
    }
    auto cleared = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeGeneral, 0, 0, false);
    auto* c = dynamic_cast<CPulrec*>(cleared->GetPulrec());
    EXPECT_EQ(c->GetIntValue(CPulrec::DACPoints), 0);
    EXPECT_EQ(c->GetIntValue(CPulrec::DACMode), 0);
    EXPECT_EQ(c->GetIntValue(CPulrec::DacCurve), 0);
    EXPECT_FALSE(c->GetParam(CPulrec::DACPoints)->IsEnabled());
}
