// The re-gating dialog: gate A tried on a stored A-scan and put back on close.

#include "ReadoutTestSupport.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "ascan/CDLG_MutableMeasDisplay.h"
#include "support/TestSupport.h"
#include "ui/CParamControl.h"

#include <QCheckBox>

using namespace readouttest;
using M = CBaseMeasure;

namespace {

// Stands in for the page that owns the dialog. It counts change notices and answers every message
// with 0, without passing any to the base class.
class Owner : public platform::MessageWindow
{
public:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_MEAS_DISPLAY_CHANGED)
            ++changed;
        return 0;
    }
    int changed = 0;
};

} // namespace

class MutableMeasDisplayTest : public ReadoutTest
{
protected:
    void SetUp() override
    {
        ReadoutTest::SetUp();
        // The gates go to whichever A-scan control the setup names.
        m_resolver = ascan::SetGateDisplayResolver(
            [](const CInstrumentSetup* s) -> ascan::IGateDisplay* { return s ? s->ascanControl : nullptr; });
        // Created without a parent, so the fixture's pointer is its only owner. The setup and the
        // pulser/receiver merely refer to it.
        pageControl = std::make_unique<CAScanPainter>();
        pageControl->Create(QRect(0, 0, 400, 210), nullptr, 1);
        setupObject->ascanControl = pageControl.get();
        pulrec()->AttachAScanPainter(pageControl.get());
        gate(0, 30, 40, 20);
        // One block echo of height 300 in the ten samples 150 to 159, with silence elsewhere.
        for (int i = 0; i < 400; ++i)
            samples[size_t(i)] = std::int16_t(i >= 150 && i < 160 ? 300 : 0);
    }
    void TearDown() override
    {
        // The dialog goes first, while the setup, the page's control and the resolver it works
        // with still exist. The setup's pointers are cleared next, and only then is the control
        // destroyed.
        dialog.reset();
        setupObject->ascanControl = nullptr;
        pulrec()->AttachAScanPainter(nullptr);
        pageControl.reset();
        ascan::SetGateDisplayResolver(m_resolver);
        ReadoutTest::TearDown();
    }
    // Opens the dialog without a modal loop, so a test can go on sending keys. The A-scan is
    // handed over before the window is created. The fixture keeps ownership of the returned
    // dialog.
    CDLG_MutableMeasDisplay* open()
    {
        dialog = std::make_unique<CDLG_MutableMeasDisplay>(nullptr, owner.GetSafeHwnd(), setupObject.get());
        dialog->SetAScanData(samples.data());
        dialog->Create();
        return dialog.get();
    }
    // Sent rather than posted, so the effect of a key can be checked on the next line.
    void key(int code) { platform::SendMessage(dialog->GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(code)); }
    float value(int index) const { return param(index)->GetValue(); }

    Owner owner;
    std::unique_ptr<CAScanPainter> pageControl;
    std::unique_ptr<CDLG_MutableMeasDisplay> dialog;
    std::array<std::int16_t, 400> samples{};

private:
    ascan::GateDisplayResolver m_resolver;
};

TEST_F(MutableMeasDisplayTest, TakesTheSetupOverAndGivesEverythingBack)
{
    // Mode 3 is neither of the two modes FLANK switches between, so it shows what opening does
    // with other modes.
    param(M::IndexMeasMode)->LoadValue(3.0f);
    CDLG_MutableMeasDisplay* d = open();

    EXPECT_EQ(setupObject->ascanControl, d->AScan());
    EXPECT_EQ(pulrec()->GetPainter(), static_cast<setup::IPulrecPainter*>(d->AScan()));
    EXPECT_EQ(pulrec()->GetOwnerWindow(), d->GetSafeHwnd());
    EXPECT_EQ(d->AScan()->GetSampleCount(), 400);
    EXPECT_GT(d->AScan()->GetGateRecord(CAScanPainter::SlotGateA).width, 0.0f);
    EXPECT_EQ(d->LocalParam(0).GetValue(), 30.0f);
    EXPECT_EQ(d->LocalParam(1).GetValue(), 40.0f);
    EXPECT_EQ(d->LocalParam(2).GetValue(), 20.0f);
    EXPECT_TRUE(d->Control(0)->IsHighlighted());
    EXPECT_EQ(d->ReadOut()->layout, CCTL_MeasDisp::LayoutRow);
    // Opening the dialog sends exactly one change notice by itself.
    EXPECT_EQ(owner.changed, 1);
    // MeasMode 3 opens as peak, FLANK unchecked.
    EXPECT_FALSE(d->Flank()->isChecked());
    EXPECT_EQ(measure()->GetIntValue(M::IndexMeasMode), 1);
    d->Flank()->click();
    EXPECT_EQ(measure()->GetIntValue(M::IndexMeasMode), 0);
    EXPECT_GT(owner.changed, 1);
    // The baseline is taken after opening and the FLANK click, so only the key presses below are
    // counted.
    const int changed = owner.changed;

    // Several changes of all three values.
    for (int i = 0; i < 3; ++i)
        key(KEYPAD_UP);
    // The first control is selected on opening, so the three presses above moved the start.
    // Selecting a control sends no notice, which leaves 3 + 1 + 1 = 5 changes.
    key(2);
    key(KEYPAD_DOWN);
    key(3);
    key(KEYPAD_RIGHT);
    EXPECT_GT(value(M::IndexAStart), 30.0f);
    EXPECT_LT(value(M::IndexAWidth), 40.0f);
    EXPECT_GT(value(M::IndexAThreshold), 20.0f);
    // Each change tells the owner.
    EXPECT_EQ(owner.changed, changed + 5);

    // Closing writes the values noted on opening back into the gate and returns the setup to the
    // page's control.
    d->DestroyWindow();
    EXPECT_EQ(value(M::IndexAStart), 30.0f);
    EXPECT_EQ(value(M::IndexAWidth), 40.0f);
    EXPECT_EQ(value(M::IndexAThreshold), 20.0f);
    EXPECT_EQ(setupObject->ascanControl, pageControl.get());
    EXPECT_EQ(pulrec()->GetPainter(), static_cast<setup::IPulrecPainter*>(pageControl.get()));
    EXPECT_EQ(pulrec()->GetOwnerWindow(), page.GetSafeHwnd());
    // The page's control shows gate A as it was.
    const auto& g = pageControl->GetGateRecord(CAScanPainter::SlotGateA);
    EXPECT_EQ(g.threshold, 20);
}

TEST_F(MutableMeasDisplayTest, StartWritesStartAndWidthWidthWritesOnlyWidth)
{
    CDLG_MutableMeasDisplay* d = open();
    // Values changed behind the dialog's back show what each change writes.
    param(M::IndexAWidth)->LoadValue(55.0f);
    // A step of the start writes both local values, so the foreign width of 55 is replaced by the
    // dialog's own 40.
    key(KEYPAD_UP);
    EXPECT_EQ(value(M::IndexAStart), d->LocalParam(0).GetValue());
    EXPECT_EQ(value(M::IndexAWidth), 40.0f);

    param(M::IndexAStart)->LoadValue(12.0f);
    key(2);
    // A step of the width leaves the start alone, so the foreign 12 survives.
    key(KEYPAD_UP);
    EXPECT_EQ(value(M::IndexAWidth), d->LocalParam(1).GetValue());
    EXPECT_EQ(value(M::IndexAStart), 12.0f);

    // A change that arrives while one is applied, or an unknown index,
    // writes nothing.
    const float start = value(M::IndexAStart);
    platform::SendMessage(d->GetSafeHwnd(), WM_PARAM_CHANGED, 7, 0);
    EXPECT_EQ(value(M::IndexAStart), start);
}

TEST_F(MutableMeasDisplayTest, KeysSelectStepAndOnlyEscCloses)
{
    // The four steps below go down twice and up twice: from 50 to 50 - 2s and back to 50.
    param(M::IndexAThreshold)->LoadValue(50.0f);
    CDLG_MutableMeasDisplay* d = open();
    key(3);
    // Key codes count from 1 and controls from 0, so key 3 selects control 2.
    EXPECT_EQ(d->SelectedControl(), 2);
    EXPECT_TRUE(d->Control(2)->IsHighlighted());
    EXPECT_FALSE(d->Control(0)->IsHighlighted());
    // The code of the selected control switches its step size.
    const int step = d->LocalParam(2).GetStepIndex();
    key(3);
    EXPECT_NE(d->LocalParam(2).GetStepIndex(), step);
    // Read after the step size was switched, so the expected changes use the new step.
    const float s = d->LocalParam(2).GetStep();

    struct Case { int key; float change; };
    for (const Case c : {Case{KEYPAD_LEFT, -s}, Case{KEYPAD_DOWN, -s}, Case{KEYPAD_UP, s}, Case{KEYPAD_RIGHT, s}}) {
        const float before = d->LocalParam(2).GetValue();
        key(c.key);
        EXPECT_FLOAT_EQ(d->LocalParam(2).GetValue(), before + c.change) << c.key;
        EXPECT_FLOAT_EQ(value(M::IndexAThreshold), before + c.change) << c.key;
    }

    // A touch selects too.
    platform::SendMessage(d->GetSafeHwnd(), WM_PARAM_CONTROL_TOUCHED, 1, 0);
    // The touch message carries the control's index counted from 0, so 1 means the width, not the
    // start.
    EXPECT_EQ(d->SelectedControl(), 1);

    // Enter does not close; Esc ends the modal run as OK and restores.
    dialog->hide();
    // The touched width control is still selected, so this changes the width and gives the restore
    // check below something to undo.
    key(KEYPAD_RIGHT);
    // Both keys are posted before DoModal because that call blocks. The modal loop then takes them
    // in order, Enter first.
    platform::PostMessage(d->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER);
    platform::PostMessage(d->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC);
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(value(M::IndexAThreshold), 50.0f);
    EXPECT_EQ(value(M::IndexAWidth), 40.0f);
}
