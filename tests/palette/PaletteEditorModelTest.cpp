/*
 * Drives the palette editor's model through user actions: a model is built on a palette with a set
 * (0 linear, 1 DAC) and a kind, Start is called, steps are sent, and the working copy, button
 * states and preview are compared. Steps change the working copy, and Apply carries it into the
 * palette and the registry key it is given. Opening a file or calling Default reaches the palette
 * at once, so several tests look at the palette before or after Cancel. The fixture resets the
 * registry store around each test and supplies a temporary folder for palette files.
 */
#include "palette/PaletteEditorModel.h"

#include "palette/BuildColorTable.h"
#include "platform/BinaryWriter.h"
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace palette;
using platform::RegistryStore;

const QString kKey = QStringLiteral("Software\\TARVEN\\Kelmora\\TestSetup");

class PaletteEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store returned by current() outlives a single test, so it is reset on both sides of
        // each one; a key saved under kKey must not be found by a later test.
        RegistryStore::current().resetToMemory();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { RegistryStore::current().resetToMemory(); }

    // The file object is destroyed on return, which flushes and closes it, so the caller can hand
    // the path straight to OpenFile.
    QString write(const QString& name, const QByteArray& d)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(d);
        return path;
    }

    QTemporaryDir m_dir;
};

// Builds a colour table file of 4 + 2 + 1 + 256 * 4 = 1031 bytes. All 256 entries are written
// whatever the count n says, and the red part holds the index, so a wrong entry order shows up in
// one lookup.
QByteArray qctp(uint8_t n)
{
    platform::BinaryWriter w;
    w.raw("qctp", 4);
    w.u16(1);
    w.u8(n);
    for (COLORREF c = 0; c < 256; ++c)
        w.u32(RGB(BYTE(c), 9, 7));
    return w.data();
}

TEST_F(PaletteEditor, HeldDacUpperLimitStepsDownInHalfDecibelsUntilItMeetsTheLowerLimit)
{
    CColorRepresentation palette;
    PaletteEditorModel m(palette, 1, 0);
    m.Start();
    ASSERT_TRUE(m.IsEnabled(IdMaxDown));
    // The second argument tells a held button from a fresh press: a press moves by 0.1 and a
    // repeat by 0.5.
    m.LimitStep(IdMaxDown, false);
    EXPECT_FLOAT_EQ(m.Work().maxDBDAC, 41.9f);
    EXPECT_TRUE(m.IsEnabled(IdMaxUp));
    int presses = 0;
    // From 41.9, 163 repeats of 0.5 reach -39.6, and one shorter step ends at -39.8, which is 0.2
    // above the lower limit. The bound of 1000 presses keeps the test finite if the button never
    // becomes disabled.
    while (m.IsEnabled(IdMaxDown) && presses < 1000) {
        const float before = m.Work().maxDBDAC;
        m.LimitStep(IdMaxDown, true);
        const float step = before - m.Work().maxDBDAC;
        EXPECT_TRUE(std::abs(step - 0.5f) < 1e-4f || m.Work().maxDBDAC == -40.0f + 0.2f) << before;
        ++presses;
    }
    EXPECT_EQ(m.Work().maxDBDAC, -40.0f + 0.2f);
    EXPECT_FALSE(m.IsEnabled(IdMaxDown));
    EXPECT_FALSE(m.IsEnabled(IdMinUp));
    EXPECT_FALSE(m.IsEnabled(IdMinDown));   // the lower limit sits at -40
    EXPECT_TRUE(m.IsEnabled(IdMaxUp));
    // Up again: 0.1 at the press, 0.5 on repeat, never above 42.
    m.LimitStep(IdMaxUp, false);
    EXPECT_NEAR(m.Work().maxDBDAC, -39.7f, 1e-4f);
    // 200 repeats of 0.5 would cover 100 dB, more than the 81.7 dB left, so the value has to be
    // held at 42.
    for (int i = 0; i < 200; ++i)
        m.LimitStep(IdMaxUp, true);
    EXPECT_EQ(m.Work().maxDBDAC, 42.0f);
    EXPECT_FALSE(m.IsEnabled(IdMaxUp));
    EXPECT_EQ(m.Work().minDB, 0.01f);   // the other set's pair is untouched
}

TEST_F(PaletteEditor, LimitButtonsAreEnabledOnlyWhereAStepHasAnEffect)
{
    // The least gap between the limits is 0.01 in the linear set and 0.2 in the DAC set. At
    // 0.01..0.02 the lower limit is on its floor and the gap is at its least, so just the upper
    // limit can move, and only up.
    struct Case {
        int dacSet;
        float lower, upper;
        bool maxUp, maxDown, minUp, minDown;
    } cases[] = {
        {0, 0.01f, 0.02f, true, false, false, false},
        {0, 0.01f, 1.3f, false, true, true, false},
        {0, 0.5f, 0.51f, true, false, false, true},
        {1, -40.0f, 42.0f, false, true, true, false},
        {1, 10.0f, 10.2f, true, false, false, true},
    };
    for (const Case& c : cases) {
        CColorRepresentation palette;
        (c.dacSet ? palette.MinDBDAC : palette.MinDB) = c.lower;
        (c.dacSet ? palette.MaxDBDAC : palette.MaxDB) = c.upper;
        PaletteEditorModel m(palette, c.dacSet, 0);
        m.Start();
        SCOPED_TRACE(testing::Message() << c.dacSet << " " << c.lower << ".." << c.upper);
        EXPECT_EQ(m.IsEnabled(IdMaxUp), c.maxUp);
        EXPECT_EQ(m.IsEnabled(IdMaxDown), c.maxDown);
        EXPECT_EQ(m.IsEnabled(IdMinUp), c.minUp);
        EXPECT_EQ(m.IsEnabled(IdMinDown), c.minDown);
        // A disabled button changes nothing when it is sent all the same.
        const PaletteWorkingCopy before = m.Work();
        for (int id : {IdMaxUp, IdMaxDown, IdMinUp, IdMinDown})
            if (!m.IsEnabled(id))
                m.LimitStep(id, false);
        EXPECT_EQ(m.Work().minDB, before.minDB);
        EXPECT_EQ(m.Work().maxDB, before.maxDB);
        EXPECT_EQ(m.Work().minDBDAC, before.minDBDAC);
        EXPECT_EQ(m.Work().maxDBDAC, before.maxDBDAC);
    }
}

TEST_F(PaletteEditor, LinearLowerLimitStopsAtTheFloorAndBelowTheUpperLimit)
{
    CColorRepresentation palette;
    palette.MinDB = 0.05f;
    palette.MaxDB = 0.08f;
    PaletteEditorModel m(palette, 0, 0);
    m.Start();
    // The first call is a press and the other nine are repeats. The lower limit must stop at 0.07,
    // one gap of 0.01 under the upper limit of 0.08, even when a larger repeat step would go past
    // it.
    for (int i = 0; i < 10; ++i)
        m.LimitStep(IdMinUp, i > 0);
    EXPECT_NEAR(m.Work().minDB, 0.07f, 1e-6f);
    EXPECT_FALSE(m.IsEnabled(IdMinUp));
    for (int i = 0; i < 10; ++i)
        m.LimitStep(IdMinDown, false);
    EXPECT_EQ(m.Work().minDB, 0.01f);
    EXPECT_FALSE(m.IsEnabled(IdMinDown));
}

TEST_F(PaletteEditor, OriginAndIntervalSteppers)
{
    CColorRepresentation palette;
    // Origin and interval are limited by their sum, which may not exceed 253. 200 + 53 is already
    // there, so neither can grow; taking the origin down to 199 frees one unit and the interval
    // can go to 54.
    palette.OriginColor = 200;
    palette.Interval = 53;
    PaletteEditorModel m(palette, 0, 0);
    m.Start();
    EXPECT_FALSE(m.IsEnabled(IdOriginUp));
    EXPECT_FALSE(m.IsEnabled(IdIntervalUp));
    EXPECT_TRUE(m.IsEnabled(IdOriginDown));
    m.OriginStep(+1);
    m.IntervalStep(+1);
    EXPECT_EQ(m.Work().origin, 200);
    EXPECT_EQ(m.Work().interval, 53);
    m.OriginStep(-1);
    EXPECT_TRUE(m.IsEnabled(IdIntervalUp));
    m.IntervalStep(+1);
    EXPECT_EQ(m.Work().interval, 54);

    palette.OriginColor = 1;
    palette.Interval = 1;
    PaletteEditorModel low(palette, 0, 0);
    low.Start();
    EXPECT_FALSE(low.IsEnabled(IdOriginDown));
    EXPECT_FALSE(low.IsEnabled(IdIntervalDown));
    low.OriginStep(-1);
    low.IntervalStep(-1);
    EXPECT_EQ(low.Work().origin, 1);
    EXPECT_EQ(low.Work().interval, 1);
}

TEST_F(PaletteEditor, SliderCodesAndColourSteppers)
{
    // Line codes move by 1, page codes by 10 and end codes jump to 2 or 255, all without using the
    // position. The thumb codes and EndScroll take the position itself, and each result is held
    // within 2..255, so 300 gives 255 and 1 gives 2.
    struct Case {
        int start;
        SliderCode code;
        int position;
        int expected;
    } cases[] = {
        {100, SliderCode::LineLeft, 0, 99},       {100, SliderCode::LineRight, 0, 101},
        {100, SliderCode::PageLeft, 0, 90},       {100, SliderCode::PageRight, 0, 110},
        {100, SliderCode::LeftEnd, 0, 2},         {100, SliderCode::RightEnd, 0, 255},
        {100, SliderCode::ThumbTrack, 37, 37},    {100, SliderCode::ThumbPosition, 300, 255},
        {100, SliderCode::EndScroll, 1, 2},       {250, SliderCode::PageRight, 0, 255},
        {5, SliderCode::PageLeft, 0, 2},
    };
    for (const Case& c : cases) {
        CColorRepresentation palette;
        palette.NumOfColors = c.start;
        PaletteEditorModel m(palette, 0, 0);
        m.Start();
        m.Slider(c.code, c.position);
        EXPECT_EQ(m.ShownNumColors(), c.expected) << int(c.code);
        EXPECT_EQ(m.Work().numColors, c.expected) << int(c.code);
        EXPECT_EQ(m.IsEnabled(IdColorsDown), c.expected != 2);
        EXPECT_EQ(m.IsEnabled(IdColorsUp), c.expected < 255);
    }
    CColorRepresentation palette;
    palette.NumOfColors = 3;
    PaletteEditorModel m(palette, 0, 0);
    m.Start();
    m.ColorsStep(-1);
    m.ColorsStep(-1);
    EXPECT_EQ(m.ShownNumColors(), 2);
}

TEST_F(PaletteEditor, PresetCustomTableLocksTheParametersUntilDefault)
{
    CColorRepresentation palette;
    palette.UseCustomColorsDAC = 1;
    palette.NumOfCustomColorsDAC = 40;
    palette.NumOfColorsDAC = 100;
    std::array<COLORREF, 256> custom{};
    custom.fill(RGB(1, 2, 3));
    PaletteEditorModel m(palette, 1, 2);
    // The table is handed over before Start, and the count then shown is the custom one, 40,
    // rather than the set's own 100.
    m.PresetCustomTable(1, 40, custom);
    m.Start();
    EXPECT_EQ(palette.ColorPaletteNum, 2);
    EXPECT_EQ(m.ShownNumColors(), 40);
    EXPECT_EQ(m.PreviewTable(), custom);
    for (int id : {IdSave, IdSlider, IdColorsUp, IdColorsDown, IdOriginUp, IdOriginDown, IdIntervalUp, IdIntervalDown})
        EXPECT_FALSE(m.IsEnabled(id)) << id;
    // The locked steppers are called directly as well, because the model itself has to ignore them
    // and not depend on the button being greyed.
    m.ColorsStep(+1);
    m.Slider(SliderCode::RightEnd);
    EXPECT_EQ(m.ShownNumColors(), 40);

    m.Default();
    // Colours-up and the two down buttons for origin and interval are left out of this list: after
    // Default the count is at its maximum of 255 and both steppers are at their minimum of 1.
    for (int id : {IdSave, IdSlider, IdColorsDown, IdOriginUp, IdIntervalUp})
        EXPECT_TRUE(m.IsEnabled(id)) << id;
    EXPECT_EQ(m.ShownNumColors(), 255);
    EXPECT_EQ(m.Work().useCustom, 0);
    EXPECT_EQ(palette.UseCustomColorsDAC, 0);   // at once, not only on APPLY
    EXPECT_EQ(palette.NumOfCustomColorsDAC, 255);
    EXPECT_EQ(m.Work().minDBDAC, -40.0f);
    EXPECT_EQ(m.Work().maxDBDAC, 42.0f);
    EXPECT_EQ(m.Work().kind, 2);
    std::array<COLORREF, 256> built{};
    // The preview must equal a table built from kind 2 with 255 colours, origin 1 and interval 1,
    // which shows that the custom table is no longer used.
    BuildColorTable(2, 255, 1, 1, built);
    EXPECT_EQ(m.PreviewTable(), built);
}

TEST_F(PaletteEditor, UpperCaseQcpIsReadAsQclrAndRefused)
{
    CColorRepresentation palette;
    PaletteEditorModel m(palette, 0, 0);
    m.Start();
    platform::BinaryWriter w;
    w.raw("QCP", 3);
    w.i32(0);
    const PaletteWorkingCopy before = m.Work();
    // The name ending is compared case-sensitively, so this file goes to the ".qclr" reader, which
    // finds the wrong magic.
    const int result = m.OpenFile(write("X.QCP", w.data()));
    EXPECT_EQ(result, PaletteFileWrongFile);
    EXPECT_FALSE(m.TitleShowsFile());
    EXPECT_EQ(m.Work().numColors, before.numColors);
}

TEST_F(PaletteEditor, QclrOpenThenCancelKeepsTheFilesSetsButNotTheRegistry)
{
    CColorRepresentation saved;
    // The registry receives the defaults before any file is opened, so the later load can tell
    // whether opening or cancelling wrote to it.
    ASSERT_TRUE(saved.SaveToRegistry(kKey));

    CColorRepresentation other;
    PaletteWorkingCopy fileWork = PaletteWorkingCopy::fromPalette(other, 0, 3);
    fileWork.numColors = 77;
    fileWork.origin = 20;
    fileWork.interval = 5;
    fileWork.minDB = 0.2f;
    fileWork.maxDB = 0.9f;
    const QString path = m_dir.filePath("CP000001.qclr");
    ASSERT_TRUE(WriteQclrFile(path, fileWork, other));

    CColorRepresentation palette;
    PaletteEditorModel m(palette, 0, 0);
    m.Start();
    ASSERT_EQ(m.OpenFile(path), PaletteFileOk);
    EXPECT_TRUE(m.TitleShowsFile());
    EXPECT_EQ(m.FileTitle(), "CP000001.qclr");
    EXPECT_EQ(m.ShownNumColors(), 77);
    EXPECT_EQ(m.Folder(), m_dir.path());
    // Cancel does not undo what a ".qclr" file put into the palette: kind 3, 77 colours and origin
    // 20 remain there.
    m.Cancel();
    EXPECT_EQ(palette.ColorPaletteNum, 3);
    EXPECT_EQ(palette.NumOfColors, 77);
    EXPECT_EQ(palette.OriginColor, 20);
    CColorRepresentation fromRegistry;
    // A value that differs from the stored 255 is set first, so the check passes only if the load
    // really overwrites it.
    fromRegistry.NumOfColors = 1;
    ASSERT_TRUE(fromRegistry.LoadFromRegistry(kKey));
    EXPECT_EQ(fromRegistry.NumOfColors, 255);
    EXPECT_EQ(fromRegistry.ColorPaletteNum, 0);

    // A limit step puts the plain title back.
    m.LimitStep(IdMaxUp, false);
    EXPECT_FALSE(m.TitleShowsFile());
}

TEST_F(PaletteEditor, FileNameStaysInTheTitleOfSetupsThatKeepIt)
{
    CColorRepresentation other;
    const QString path = m_dir.filePath("keep.qclr");
    ASSERT_TRUE(WriteQclrFile(path, PaletteWorkingCopy::fromPalette(other, 0, 0), other));
    CColorRepresentation palette;
    // The fourth argument makes the model keep the file name in its title through Default and
    // limit steps, which otherwise bring the plain title back.
    PaletteEditorModel m(palette, 0, 0, true);
    m.Start();
    ASSERT_EQ(m.OpenFile(path), PaletteFileOk);
    m.Default();
    m.LimitStep(IdMaxDown, false);
    EXPECT_TRUE(m.TitleShowsFile());
    EXPECT_EQ(m.FileTitle(), "keep.qclr");
}

TEST_F(PaletteEditor, ColourTableOpenThenCancelGivesTheCustomCountBack)
{
    CColorRepresentation palette;
    palette.NumOfCustomColors = 120;
    PaletteEditorModel m(palette, 0, 0);
    m.Start();
    ASSERT_EQ(m.OpenFile(write("t.qctp", qctp(33))), PaletteFileOk);
    // Opening a table writes its count of 33 into the palette at once, while the flag that puts
    // the table to use stays 0 until Apply. Cancel therefore has to restore the earlier count of
    // 120.
    EXPECT_EQ(palette.NumOfCustomColors, 33);
    EXPECT_EQ(m.PreviewTable()[200], RGB(200, 9, 7));
    m.Cancel();
    EXPECT_EQ(palette.NumOfCustomColors, 120);
    EXPECT_EQ(palette.UseCustomColors, 0);

    // APPLY takes the table over with its count.
    PaletteEditorModel applied(palette, 0, 0);
    applied.Start();
    ASSERT_EQ(applied.OpenFile(write("u.qctp", qctp(44))), PaletteFileOk);
    ASSERT_TRUE(applied.Apply(kKey));
    EXPECT_EQ(palette.UseCustomColors, 1);
    EXPECT_EQ(palette.NumOfCustomColors, 44);
    EXPECT_EQ(palette.CustomColors[10], RGB(10, 9, 7));
}

TEST_F(PaletteEditor, ApplyStoresTheEditedSetAndTheRegistry)
{
    CColorRepresentation palette;
    PaletteEditorModel m(palette, 1, 4);
    m.Start();
    // Each stepper is used once on the DAC set, so the expected values are 255 - 1, 1 + 1, 1 + 1
    // and -40 + 0.1. The linear count must still be 255, because Apply stores these for the edited
    // set alone.
    m.ColorsStep(-1);
    m.OriginStep(+1);
    m.IntervalStep(+1);
    m.LimitStep(IdMinUp, false);
    ASSERT_TRUE(m.Apply(kKey));
    EXPECT_EQ(palette.NumOfColorsDAC, 254);
    EXPECT_EQ(palette.OriginColorDAC, 2);
    EXPECT_EQ(palette.IntervalDAC, 2);
    EXPECT_FLOAT_EQ(palette.MinDBDAC, -39.9f);
    EXPECT_EQ(palette.NumOfColors, 255);
    CColorRepresentation fromRegistry;
    ASSERT_TRUE(fromRegistry.LoadFromRegistry(kKey));
    EXPECT_EQ(fromRegistry.NumOfColorsDAC, 254);
    EXPECT_EQ(fromRegistry.ColorPaletteNum, 4);
}

TEST(PaletteEditorPreview, ScaleLabelsAndGeometry)
{
    // A linear span of 1.3 / 0.01 is 20 * log10(130) = 42.28 dB, which the top label limits to
    // 42.0. The DAC labels divide their range evenly over 12 ticks: tick 6 of 20..-40 is 20 - 6 *
    // 5 = -10.
    PaletteWorkingCopy lin;
    lin.minDB = 0.01f;
    lin.maxDB = 1.3f;
    EXPECT_EQ(preview::AmplitudeLabel(lin, 0), "42.0");   // 42.28 limited
    EXPECT_EQ(preview::AmplitudeLabel(lin, 12), "0.0");
    PaletteWorkingCopy dac;
    dac.dacSet = 1;
    dac.minDBDAC = -40.0f;
    dac.maxDBDAC = 20.0f;
    EXPECT_EQ(preview::AmplitudeLabel(dac, 0), "20.0");
    EXPECT_EQ(preview::AmplitudeLabel(dac, 6), "-10.0");
    EXPECT_EQ(preview::AmplitudeLabel(dac, 12), "-40.0");
    // Zero and negative amplitudes have no logarithm, so the conversion answers 0 dB for them.
    EXPECT_EQ(AmplitudeDb(0.0f), 0.0f);
    EXPECT_EQ(AmplitudeDb(-1.0f), 0.0f);
    EXPECT_EQ(preview::DistanceLabel(10.0f, 24.0f, 6, false), "22.0");
    EXPECT_EQ(preview::DistanceLabel(1.0f, 1.2f, 1, true), "1.10");
    EXPECT_EQ(preview::StripeX(255), 532);
    EXPECT_EQ(preview::MajorTickX(12), 528);
}

} // namespace
