// The gate region editor: the rules of its three parameters on a real
// setup, and the dialog driven with front-panel keys and touches.

#include "postproc/CDLG_ROIEdit.h"
#include "postproc/RoiEditLogic.h"

#include "ascan/CAScanPainter.h"
#include "measure/CBaseMeasure.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "support/TestSupport.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using postproc::RoiEditLogic;

namespace {

// Gives each test its own stored setup with known gate values, so expected results can be worked
// out by hand: the range is 100 mm, and a gate from 30 mm with a width of 40 mm ends at 70 mm. The
// English texts are loaded once for the whole suite.
class RoiEdit : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    // A stored KRT setup with a range of 100 mm and gate A 30 mm / 40 mm / 50 %.
    std::unique_ptr<CInstrumentSetup> setupWith(int display = 0)
    {
        auto s = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                    false);
        auto* pulrec = dynamic_cast<CPulrec*>(s->GetPulrec());
        pulrec->GetParam(CPulrec::Range)->LoadValue(100.0f);
        // Display 3 is the RF case of the threshold test; the other tests keep 0.
        pulrec->GetParam(CPulrec::Display)->LoadValue(float(display));
        gate(*s, CBaseMeasure::IdAStart)->LoadValue(30.0f);
        gate(*s, CBaseMeasure::IdAWidth)->LoadValue(40.0f);
        gate(*s, CBaseMeasure::IdAThreshold)->LoadValue(50.0f);
        return s;
    }
    // Points into the setup's own measure, so a value loaded through it is seen by later lookups.
    // It must not be used after the setup is gone.
    static CPulrecParam* gate(CInstrumentSetup& s, int id) { return s.GetMeasure()->FindParam(id); }

    // Sets a parameter as its control does: the value, then the change step.
    static void set(RoiEditLogic& logic, int slot, float v)
    {
        // Both calls are needed: the second lets the editor bring the width and the APPLY state
        // into line with the new value.
        logic.Param(slot).SetValue(v);
        logic.ParamChanged(slot);
    }
};

} // namespace

TEST_F(RoiEdit, WithoutZeroIncidenceTheWidthReachesToTheEndOfTheRange)
{
    // The stored width of 40 is not used here: with the start at 30 the width becomes 100 - 30 =
    // 70.
    auto setup = setupWith();
    RoiEditLogic logic;
    logic.Init(*setup, false, {30.0f, 40.0f, 50});
    EXPECT_FLOAT_EQ(logic.Width(), 70.0f);
    EXPECT_TRUE(logic.ApplyEnabled());
    EXPECT_TRUE(logic.Param(RoiEditLogic::SlotWidth).IsReadOnly());

    // The steps share one editor, so their order matters. A start inside the range gives width =
    // 100 - start, down to 0 at 100, which may still be applied. A start past the range is refused
    // and leaves the last width standing: 120 after 100 keeps 0, while 120 after 0 keeps 100.
    const struct { float start; float width; bool apply; } steps[] = {
        {35.0f, 65.0f, true}, {100.0f, 0.0f, true}, {120.0f, 0.0f, false}, {0.0f, 100.0f, true},
        {120.0f, 100.0f, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.start);
        set(logic, RoiEditLogic::SlotStart, s.start);
        EXPECT_FLOAT_EQ(logic.Width(), s.width);
        EXPECT_FLOAT_EQ(logic.Param(RoiEditLogic::SlotWidth).GetValue(), s.width);
        EXPECT_EQ(logic.ApplyEnabled(), s.apply);
    }
    // A refused APPLY writes nothing.
    EXPECT_FALSE(logic.Apply(*setup));
    EXPECT_FLOAT_EQ(gate(*setup, CBaseMeasure::IdAStart)->GetValue(), 30.0f);

    // The width cannot be stepped: its keys do nothing.
    logic.Key(KEYPAD_F1 + 1, *setup);
    // F2 selects the width, but it is read-only, so the 100 left by the last step stays.
    logic.Key(KEYPAD_UP, *setup);
    EXPECT_FLOAT_EQ(logic.Width(), 100.0f);
}

TEST_F(RoiEdit, WithZeroIncidenceTheGateMustEndInsideTheRange)
{
    auto setup = setupWith();
    RoiEditLogic logic;
    logic.Init(*setup, true, {});
    EXPECT_FLOAT_EQ(logic.Width(), 40.0f);   // free: as stored in the setup
    EXPECT_FALSE(logic.Param(RoiEditLogic::SlotWidth).IsReadOnly());
    // APPLY needs a width above 0 and an end no later than 100: 30 + 70 just fits, 30 + 70.1 does
    // not. The last case tests rounding, since 99.9 and 0.1 are not exact as floats; their sum
    // rounds to 100 in float.
    const struct { float start, width; bool apply; } cases[] = {
        {30.0f, 70.0f, true}, {30.0f, 70.1f, false}, {30.0f, 0.0f, false}, {0.0f, 100.0f, true}, {99.9f, 0.1f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.width);
        set(logic, RoiEditLogic::SlotStart, c.start);
        set(logic, RoiEditLogic::SlotWidth, c.width);
        EXPECT_FLOAT_EQ(logic.Width(), c.width);   // the start leaves the width alone
        EXPECT_EQ(logic.ApplyEnabled(), c.apply);
        // ENTER must report Applied exactly when APPLY is enabled. The accepted cases write to the
        // same setup one after another, so 0 / 100 is what it would hold if the last write failed.
        EXPECT_EQ(logic.Key(KEYPAD_ENTER, *setup) == RoiEditLogic::KeyResult::Applied, c.apply);
    }
    // The last case was applied: gate A of the setup holds it.
    EXPECT_NEAR(gate(*setup, CBaseMeasure::IdAStart)->GetValue(), 99.9f, 1e-4);
    EXPECT_NEAR(gate(*setup, CBaseMeasure::IdAWidth)->GetValue(), 0.1f, 1e-4);
}

TEST_F(RoiEdit, DefaultTakesTheScansGateInOrder)
{
    struct Case { bool zero; RoiEditLogic::Defaults d; float start, width; int threshold; };
    // A width of -1 stands for no stored width. With the start at 20 the first row then gets 100 -
    // 20 = 80, while the second keeps the setup's 40.
    const Case cases[] = {
        // No stored width: the width follows the new start, or stays.
        {false, {20.0f, -1.0f, 35}, 20.0f, 80.0f, 35},
        {true, {20.0f, -1.0f, 35}, 20.0f, 40.0f, 35},
        // A stored width replaces the one the start made.
        {false, {20.0f, 25.0f, 35}, 20.0f, 25.0f, 35},
        {true, {20.0f, 25.0f, 35}, 20.0f, 25.0f, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zero << " " << c.d.width);
        auto setup = setupWith();
        RoiEditLogic logic;
        logic.Init(*setup, c.zero, c.d);
        // The start has to be taken before the width. The other way round, the change step of the
        // start would replace the stored 25 with 80 when zero incidence is off.
        logic.Default();
        EXPECT_FLOAT_EQ(logic.Start(), c.start);
        EXPECT_FLOAT_EQ(logic.Width(), c.width);
        EXPECT_EQ(logic.Threshold(), c.threshold);
    }
}

TEST_F(RoiEdit, ThresholdStepsDownToOneOrInRfToTheGatesOwnMinimum)
{
    for (int display : {0, 3}) {
        SCOPED_TRACE(display);
        auto setup = setupWith(display);
        RoiEditLogic logic;
        logic.Init(*setup, true, {});
        logic.Key(KEYPAD_F1 + 2, *setup);
        ASSERT_EQ(logic.Selected(), RoiEditLogic::SlotThreshold);
        // Presses far more often than the way down from 50 needs, so the value has come to rest on
        // its minimum and further presses must not go below it.
        for (int i = 0; i < 200; ++i)
            logic.Key(KEYPAD_DOWN, *setup);
        // In RF the floor comes from the gate parameter of the setup itself, otherwise it is 1.
        const float floor = display == 3 ? gate(*setup, CBaseMeasure::IdAThreshold)->GetMin() : 1.0f;
        EXPECT_EQ(logic.Threshold(), int(floor));
        EXPECT_FLOAT_EQ(logic.Param(RoiEditLogic::SlotThreshold).GetMin(), floor);
    }
}

TEST_F(RoiEdit, InchSetupsWorkInInchesWithThreeDecimals)
{
    platform::RegistryStore::current().resetToMemory();
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        // Has to be written before the setup is built, because the setup takes its unit from here
        // during construction.
        key.setDWord(u"MeasUnit", 1);
    }
    auto setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                    false);
    // Clears the value again for later tests. The setup already built keeps its unit, as the next
    // check shows.
    platform::RegistryStore::current().resetToMemory();
    ASSERT_TRUE(setup->IsInch());
    RoiEditLogic logic;
    logic.Init(*setup, true, {});
    const CPulrecParam& start = logic.Param(RoiEditLogic::SlotStart);
    EXPECT_FLOAT_EQ(start.GetMax(), 295.3f);
    EXPECT_EQ(start.GetDecimals(), 3);
    // The finest step equals the last of the three decimals, so one press always changes the
    // number shown.
    EXPECT_FLOAT_EQ(start.GetSteps().front(), 0.001f);
}

TEST_F(RoiEdit, DialogKeysSelectStepApplyAndCancel)
{
    auto setup = setupWith();
    // The dialog gets a bare pointer and a separate count, so the two must agree. The samples, the
    // setup and the parent page are declared before the dialog and therefore outlive it; the
    // dialog also leaves its parent before the parent is destroyed.
    std::vector<std::int16_t> samples(400, 0);
    samples[120] = 300;
    QWidget page;
    CDLG_ROIEdit dlg(&page);
    dlg.m_setup = setup.get();
    dlg.samples = samples.data();
    dlg.sampleCount = 400;
    dlg.zeroIncidence = 1;
    dlg.defaultStart = 10.0f;
    dlg.defaultWidth = 20.0f;
    dlg.defaultThreshold = 15;
    // The fields above are the dialog's input and must be filled in before this call.
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(CDLG_ROIEdit::Width, CDLG_ROIEdit::Height));
    const auto key = [&](int k) { platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(k), 0); };

    // The preview shows gate A over the stored gate's share of the range.
    const auto& g = dlg.Preview()->GetGateRecord(0);
    // The record holds shares of the range, not millimetres: 30 / 100 = 0.3 and 40 / 100 = 0.4.
    EXPECT_EQ(g.on, 1);
    EXPECT_FLOAT_EQ(g.start, 0.3f);
    EXPECT_FLOAT_EQ(g.width, 0.4f);

    // F2 selects the width, F2 again toggles its step; Up steps it.
    EXPECT_TRUE(dlg.Control(0)->IsHighlighted());
    key(KEYPAD_F1 + 1);
    EXPECT_EQ(dlg.Logic().Selected(), 1);
    EXPECT_TRUE(dlg.Control(1)->IsHighlighted());
    EXPECT_FALSE(dlg.Control(0)->IsHighlighted());
    // Kept to show that the second F2 changes only the step and leaves the selection alone.
    const short step = dlg.Logic().Param(1).GetStepIndex();
    key(KEYPAD_F1 + 1);
    EXPECT_NE(dlg.Logic().Param(1).GetStepIndex(), step);
    EXPECT_EQ(dlg.Logic().Selected(), 1);
    const float before = dlg.Logic().Width();
    key(KEYPAD_UP);
    EXPECT_GT(dlg.Logic().Width(), before);
    // g is a reference to the preview's own record, so it shows the new width without being
    // fetched again.
    EXPECT_FLOAT_EQ(g.width, dlg.Logic().Width() / 100.0f);

    // Touching a control selects it; DEFAULT (touched) takes the stored gate.
    platform::SendMessage(dlg.GetSafeHwnd(), WM_PARAM_CONTROL_TOUCHED, 2, 0);
    // The message carries the slot number, here 2 for the threshold.
    EXPECT_EQ(dlg.Logic().Selected(), 2);
    QTest::mouseClick(dlg.Button(CDLG_ROIEdit::IdDefault), Qt::LeftButton, {},
                      dlg.Button(CDLG_ROIEdit::IdDefault)->rect().center());
    EXPECT_FLOAT_EQ(dlg.Logic().Start(), 10.0f);
    // Zero incidence is on, so the width is free and takes the stored 20; the end of the range
    // does not set it.
    EXPECT_FLOAT_EQ(dlg.Logic().Width(), 20.0f);
    EXPECT_EQ(dlg.Logic().Threshold(), 15);

    // A gate past the range: APPLY greyed, F8 does nothing.
    key(KEYPAD_F1);
    for (int i = 0; i < 40; ++i)
        key(KEYPAD_UP);   // from 10 mm in steps of 2 mm: 90 mm + 20 mm
    // 40 presses of 2 mm take the start from 10 to 90, and 90 + 20 = 110 lies past the range of
    // 100.
    EXPECT_GT(dlg.Logic().Start() + dlg.Logic().Width(), 100.0f);
    EXPECT_FALSE(dlg.Button(CDLG_ROIEdit::IdApply)->isEnabled());
    key(KEYPAD_F1 + 7);
    EXPECT_TRUE(dlg.isVisible());
    // The setup still holds its first start: stepping and DEFAULT change only the editor's values
    // until APPLY.
    EXPECT_FLOAT_EQ(gate(*setup, CBaseMeasure::IdAStart)->GetValue(), 30.0f);

    // Back inside: F8 applies and the setup holds the gate.
    for (int i = 0; i < 40; ++i)
        key(KEYPAD_DOWN);
    EXPECT_TRUE(dlg.Button(CDLG_ROIEdit::IdApply)->isEnabled());
    key(KEYPAD_F1 + 7);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
    // The start is compared with the editor's own value; width and threshold are still the 20 and
    // 15 that DEFAULT set.
    EXPECT_FLOAT_EQ(gate(*setup, CBaseMeasure::IdAStart)->GetValue(), dlg.Logic().Start());
    EXPECT_FLOAT_EQ(gate(*setup, CBaseMeasure::IdAWidth)->GetValue(), 20.0f);
    EXPECT_FLOAT_EQ(gate(*setup, CBaseMeasure::IdAThreshold)->GetValue(), 15.0f);
}

TEST_F(RoiEdit, EscCancelsAndChangesNothing)
{
    auto setup = setupWith();
    QWidget page;
    CDLG_ROIEdit dlg(&page);
    dlg.m_setup = setup.get();
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    // The start is selected when the dialog opens, so this makes a change for ESC to throw away.
    // Without it the unchanged setup would prove nothing.
    platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_UP, 0);
    platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_FLOAT_EQ(gate(*setup, CBaseMeasure::IdAStart)->GetValue(), 30.0f);
    EXPECT_FLOAT_EQ(gate(*setup, CBaseMeasure::IdAWidth)->GetValue(), 40.0f);
}
