// What each step of a pulser/receiver parameter does to the parameters it is
// coupled with, to the gate set and to the A-scan control: one row a step.

#include "PulrecTestSupport.h"

#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"

#include <QStringList>

#include <functional>

using namespace pulrectest;

namespace {

// The calls of the step reactions to the A-scan control, in order.
class RecordingPainter : public setup::IPulrecPainter
{
public:
    // The methods that log write a short word and their arguments, which the table compares as
    // text. The empty overrides leave no trace, so a passing row says nothing about calls to them.
    void SetDisplayMode(int mode) override { log(QStringLiteral("mode %1").arg(mode)); }
    // Passing on a new curve is not logged; a row can only show it by the calls that go with it.
    void SetDacCurve(const std::int16_t*) override {}
    void ShowDacCurves(int visible) override { log(QStringLiteral("show %1").arg(visible)); }
    void SetCurveFlag(int k, int on, bool redraw) override { log(QStringLiteral("flag %1,%2,%3").arg(k).arg(on).arg(redraw)); }
    // The last argument is logged as 1 or 0 and asks for a redraw. Many rows expect 0,0,1 over the
    // three curves, which means one redraw after the last change, so the redraw flags are part of
    // what is checked.
    void SetCurveGain(int k, int gainDb, bool redraw) override
    {
        log(QStringLiteral("gain %1,%2,%3").arg(k).arg(gainDb).arg(redraw));
    }
    void SetTcgActive(int on) override { log(QStringLiteral("tcg %1").arg(on)); }
    int GetTcgFlag() const override { return 0; }
    void SetTcgFlag(int) override {}
    void SetCurvesShown(int) override {}
    void DrawOverlays() override {}
    void NotifyListener(int) override {}
    void SetAScan(const std::int16_t*, int) override {}
    void SetFreezeIndicator(int state) override { log(QStringLiteral("freeze %1").arg(state)); }
    int GetFreezeIndicator() const override { return 0; }
    void ShowOwnTrace() override {}
    void SetLabelTitle(const QString&) override {}
    void SetLabelText(const QString&) override {}

    void log(const QString& call) { calls << call; }
    QStringList calls;
};

// The page that receives the pulser/receiver's WM_PARAM_CHANGED.
class OwnerPage : public platform::MessageWindow
{
public:
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM) override
    {
        // The message carries the parameter's id in its first argument. The ids are kept in the
        // order of arrival, so a row can check which parameter was reported first.
        if (message == WM_PARAM_CHANGED)
            changed << QString::number(static_cast<int>(w));
        return 0;
    }
    QStringList changed;
};

// The gate set of the fixture with MeasValue's 24 entries and a record of
// the range gate B is kept within.
class RangeGateSet : public GateSet
{
public:
    void SetGateBRange(float range) override { gateBRange = range; }
    // -1 marks that no step has set a gate B range, and rows expect it where the setup is not
    // coupled.
    float gateBRange = -1.0f;

protected:
    void build() override
    {
        // The base class has to run first, as it creates the parameter that is set up again here.
        // The longer list is needed because rows select entries such as 18, 19 and 22, and only 0
        // to 23 are valid.
        GateSet::build();
        QStringList entries;
        for (int i = 0; i < 24; ++i)
            entries << QString::number(i);
        GetParam(0)->Init(paramtest::listDef(0, 1042, entries, 0));
    }
};

// The order has to follow the parameter indices, because indexOf returns the position in this
// array. A name out of place would make a row read another parameter without any error.
constexpr const char* Names[CPulrec::ParamTotal] = {
    "AttDisp", "DacCurve", "DACMode", "DACPoints", "DBMM", "DisplayDelay", "Display", "Filter",
    "FrequencyMax", "FrequencyMin", "FiringLevel", "Gain", "PRF", "PulseWidth", "Range", "Reject",
    "LowFFT", "HighFFT", "Curve1", "Curve2", "Curve3"};

int indexOf(const QString& name)
{
    for (int i = 0; i < CPulrec::ParamTotal; ++i) {
        if (name == QLatin1String(Names[i]))
            return i;
    }
    // -1 tells describe that the key is not a parameter, and it goes on to the keys of the set as
    // a whole.
    return -1;
}

// Inch makes build write the measuring unit to the registry before the setup exists.
enum Unit { Mm, Inch };
// StoredScan becomes the third constructor argument, 1 instead of 0. One row uses it to show that
// a stored scan keeps its hold.
enum Scan { Live, StoredScan };

struct Case
{
    const char* name;
    Unit unit;
    Scan scan;
    // The state before the step.
    std::function<void(CPulrec&, RangeGateSet&)> arrange;
    int index;
    // True calls IncreaseParam and false DecreaseParam. Cyclic parameters wrap, so a row may reach
    // DAC mode 3 from 0 by stepping down.
    bool up;
    // "key=value" pairs: a parameter's value ("DACMode"), its enable flag,
    // minimum or maximum ("DACPoints.on", ".min", ".max"), savedReject,
    // offsets (the parked reference offsets), hold, rf (the gate set's
    // threshold mode), format (its distance format, spaces as "_", "unset"
    // when the step set none), gateB (its gate B range), MeasValue, changed
    // (the ids the page was told of).
    const char* expect;
    // The A-scan control's calls, separated by "; ".
    const char* painter;
};

} // namespace

class PulrecStepTable : public PulrecTest
{
protected:
    void build(const Case& c)
    {
        // The unit has to be in the registry before the setup is constructed below.
        if (c.unit == Inch) {
            platform::RegKey key;
            ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
            ASSERT_TRUE(key.setDWord(u"MeasUnit", 1));
        }
        setup::ComponentFactory f = pulrecFactory();
        // The gate set is replaced by the one that records the gate B range; the other parts of
        // the factory stay as the fixture supplies them.
        f.measure = [](CInstrumentSetup&) -> CParamCollection* { return new RangeGateSet; };
        // The call returns the factory that was in place. It is put back as soon as the setup is
        // built, because the components are created during construction and later setups should
        // not get this gate set.
        m_factory = setup::SetComponentFactory(f);
        m_setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeGeneral, 0, c.scan == StoredScan ? 1 : 0,
                                                     false);
        setup::SetComponentFactory(m_factory);
        // 5920 m/s is about 233 thousand inches per second, so both units describe the same
        // material.
        law()->SetUSVelocity(c.unit == Inch ? 233.0f : 5920.0f, 0);
        // With a probe delay of 0, a display delay that follows it also reads 0, which is what the
        // row for AttDisp on expects.
        law()->SetProbeDelay(0.0f, 0);
        pulrec()->AttachWindow(m_page.GetSafeHwnd());
        pulrec()->AttachAScanPainter(&m_painter);
    }
    // This holds only after build, which puts a RangeGateSet into the setup; with another gate set
    // the cast would give null.
    RangeGateSet& gateSet() const { return *dynamic_cast<RangeGateSet*>(m_setup->GetMeasure()); }

    // Two DAC points a third of the range apart, the DAC points enabled.
    static void twoPoints(CPulrec& p)
    {
        p.DacPoints()[0] = {10.0f, 30.0f, 400, {0, 0}};
        p.DacPoints()[1] = {40.0f, 30.0f, 200, {0, 0}};
        p.GetParam(CPulrec::DACPoints)->SetEnabled(true);
        // The limit is raised before the count is set, since a record clamps values to its range.
        // Rows that look at the limit lower it again afterwards.
        p.GetParam(CPulrec::DACPoints)->SetMaxLimit(CPulrec::MaxDacPoints, false);
        p.GetParam(CPulrec::DACPoints)->SetValue(2);
    }

    QString describe(const QString& key) const
    {
        CPulrec& p = *pulrec();
        // A key is a name with an optional suffix: DACPoints.max gives the parameter and the
        // property to read. Without a suffix the value itself is returned.
        const QStringList parts = key.split(u'.');
        const int index = indexOf(parts[0]);
        if (index >= 0) {
            const CPulrecParam* r = p.GetParam(index);
            // Six significant digits hide the float's rounding, so a stored 19.9 prints as 19.9
            // and can be compared as text.
            if (parts.size() == 1)
                return QString::number(r->GetValue(), 'g', 6);
            if (parts[1] == u"on")
                return QString::number(r->IsEnabled() ? 1 : 0);
            if (parts[1] == u"min")
                return QString::number(r->GetMin(), 'g', 6);
            if (parts[1] == u"max")
                return QString::number(r->GetMax(), 'g', 6);
        }
        if (key == u"savedReject")
            return QString::number(p.GetSavedReject());
        if (key == u"offsets") {
            const auto& o = p.GetSavedCurveOffsets();
            return QStringLiteral("%1,%2,%3").arg(o[0]).arg(o[1]).arg(o[2]);
        }
        if (key == u"hold")
            return QString::number(p.GetHoldState());
        if (key == u"rf")
            return QString::number(gateSet().rfThresholds);
        // The format is copied before its spaces are replaced, so the gate set's own string stays
        // as it is. The replacement is needed because the pairs of a row are separated by spaces.
        if (key == u"format")
            return QString(gateSet().format).replace(u' ', u'_');
        if (key == u"gateB")
            return QString::number(gateSet().gateBRange, 'g', 6);
        if (key == u"MeasValue")
            return QString::number(gateSet().GetIntValue(0));
        if (key == u"changed")
            return m_page.changed.join(u',');
        // A misspelt key or suffix ends here and can match no expected value, so the row fails and
        // shows which key was wrong.
        return QStringLiteral("<unknown key>");
    }

    // The expected pairs, each value replaced by what the set holds.
    QString actual(const QString& expected) const
    {
        // The keys are taken from the expected text and the values from the set. With DACMode=1
        // expected and the mode at 2, the result is DACMode=2, so one comparison of two strings
        // shows each deviation of the row at once.
        QStringList out;
        for (const QString& pair : expected.split(u' ', Qt::SkipEmptyParts)) {
            const QString key = pair.section(u'=', 0, 0);
            out << key + u'=' + describe(key);
        }
        return out.join(u' ');
    }

    RecordingPainter m_painter;
    OwnerPage m_page;

private:
    // Holds the factory to be put back, but only between the two calls in build.
    setup::ComponentFactory m_factory;
};

TEST_F(PulrecStepTable, EachStepCouplesItsParameters)
{
    using P = CPulrec;
    const Case cases[] = {
        // The display delay follows the probe delay.
        {"AttDisp on", Mm, Live, [](P&, RangeGateSet&) {}, P::AttDisp, true,
         "AttDisp=1 DisplayDelay=0", ""},
        {"AttDisp off", Mm, Live, [](P& p, RangeGateSet&) { p.GetParam(P::AttDisp)->SetValue(1); }, P::AttDisp, false,
         "AttDisp=0 DisplayDelay=0.15", ""},
        {"DisplayDelay ends AttDisp and the hold", Mm, Live,
         [](P& p, RangeGateSet&) {
             p.GetParam(P::AttDisp)->SetValue(1);
             // The hold is set so that its release can be seen. The freeze indicator goes to 0 and
             // the page is told of two ids, with DisplayDelay's own 1018 last.
             p.SetHoldState(1, 30.0f);
         },
         P::DisplayDelay, true, "AttDisp=0 hold=0 changed=1036,1018", "freeze 0"},
        {"DisplayDelay of a stored scan keeps the hold", Mm, StoredScan,
         [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); }, P::DisplayDelay, false, "hold=1", ""},

        // DAC modes.
        {"DACMode 0 to 1 restores the offsets", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::Curve1)->SetValue(3);
             p.GetParam(P::Curve2)->SetValue(-2);
             p.GetParam(P::Curve3)->SetValue(1);
             // The offsets are parked first because the step into mode 1 reads them from there.
             // Each of the three comes back in its own gain call, with a redraw each time.
             p.SaveCurveOffsets();
         },
         P::DACMode, true,
         "DACMode=1 DacCurve=1 DacCurve.min=1 DacCurve.on=1 DACPoints.on=0 Curve1=3 Curve2=-2 Curve3=1",
         "gain 1,3,1; gain 2,-2,1; gain 3,1,1"},
        {"DACMode 0 to 1 in RF forces a curve", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             // In display 3 the step still selects curve 1 and raises its minimum, but leaves it
             // locked and draws all three reference curves with gain 0.
             p.GetParam(P::Display)->SetValue(3);
         },
         P::DACMode, true, "DACMode=1 DacCurve=1 DacCurve.min=1 DacCurve.on=0 DACPoints.on=0",
         "gain 1,0,0; gain 2,0,0; gain 3,0,1"},
        {"DACMode 2 to 1 in RF keeps minimum 0", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::Display)->SetValue(3);
             // Coming from mode 2 instead of 0, the minimum of DacCurve stays 0, though the curve
             // is forced to 1 as well.
             p.GetParam(P::DACMode)->SetValue(2);
         },
         P::DACMode, false, "DACMode=1 DacCurve=1 DacCurve.min=0 DacCurve.on=0",
         "gain 1,0,0; gain 2,0,0; gain 3,0,1"},
        {"DACMode 1 to 2 starts TCG and parks the offsets", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(1);
             p.GetParam(P::DacCurve)->SetValue(1);
             // The offset exists only in the parameter at this point. The step has to move it to
             // the saved offsets, giving 0,4,0, and clear the parameter.
             p.GetParam(P::Curve2)->SetValue(4);
         },
         P::DACMode, true, "DACMode=2 DacCurve=0 DacCurve.on=0 DACPoints.on=0 Curve2=0 offsets=0,4,0",
         "show 0; tcg 1"},
        {"DACMode 3 to 2", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             // Mode 2 is reached here from above. The curves are hidden as they are when coming
             // from mode 1, but no tcg call is expected.
             p.GetParam(P::DACMode)->SetValue(3);
         },
         P::DACMode, false, "DACMode=2 DacCurve=0 DACPoints.on=0", "show 0"},
        {"DACMode 2 to 3 records from gate A", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(2);
             // The limit is lowered to 2 so that the step's raise to 40 can be seen.
             p.GetParam(P::DACPoints)->SetMaxLimit(2, false);
         },
         P::DACMode, true, "DACMode=3 DacCurve=1 DACPoints.on=1 DACPoints.max=40",
         "gain 1,0,0; gain 2,0,0; gain 3,0,1"},
        {"DACMode 0 to 3 without gate A", Mm, Live,
         [](P& p, RangeGateSet& g) {
             twoPoints(p);
             // Without gate A no further point can be recorded, so the limit drops from the one
             // twoPoints set to the 2 points present. The painter gets flag calls here and no gain
             // calls.
             g.gateA = false;
         },
         P::DACMode, false, "DACMode=3 DacCurve=1 DACPoints.on=1 DACPoints.max=2",
         "flag 1,0,0; flag 2,0,0; flag 3,0,1"},
        {"DACMode 0 to 3 with attenuation", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             // With an attenuation set, mode 3 leaves the point count locked, although twoPoints
             // had enabled it.
             p.GetParam(P::DBMM)->SetValue(0.01f);
         },
         P::DACMode, false, "DACMode=3 DACPoints.on=0", "flag 1,0,0; flag 2,0,0; flag 3,0,1"},
        {"DACMode 3 to 0 leaves the gate-difference values", Mm, Live,
         [](P& p, RangeGateSet& g) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(3);
             p.GetParam(P::DacCurve)->SetValue(1);
             // Stepping up from 3 wraps to 0, and the selected value 18 falls back to entry 0. The
             // page hears of 1042, the measured value, before 1013, the DAC mode.
             g.GetParam(0)->SetValue(18);
         },
         P::DACMode, true, "DACMode=0 DacCurve=0 DACPoints.on=0 MeasValue=0 changed=1042,1013",
         "gain 1,0,0; gain 2,0,0; gain 3,0,1"},
        {"DACMode 1 to 0", Mm, Live,
         [](P& p, RangeGateSet& g) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(1);
             // Entry 19 is dropped when mode 1 is left for 0. The next row steps the other way and
             // keeps the same entry.
             g.GetParam(0)->SetValue(19);
         },
         P::DACMode, false, "DACMode=0 DacCurve=0 MeasValue=0", "show 0"},
        {"DACMode 0 to 1 keeps the measured value", Mm, Live,
         [](P& p, RangeGateSet& g) {
             twoPoints(p);
             // As the selection does not change, only the DAC mode's id 1013 is reported.
             g.GetParam(0)->SetValue(19);
         },
         P::DACMode, true, "DACMode=1 MeasValue=19 changed=1013", "gain 1,0,1; gain 2,0,1; gain 3,0,1"},
        {"DACMode 1 to 2 keeps other measured values", Mm, Live,
         [](P& p, RangeGateSet& g) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(1);
             // Entry 22 survives the step from 1 to 2, so a change of mode does not reset every
             // selection.
             g.GetParam(0)->SetValue(22);
         },
         P::DACMode, true, "DACMode=2 MeasValue=22", "show 0; tcg 1"},

        // DAC points and attenuation.
        {"DACPoints 2 to 1 drops the curve", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(3);
             p.GetParam(P::DacCurve)->SetValue(1);
             p.GetParam(P::Curve1)->SetValue(5);
             p.SaveCurveOffsets();
             // Curve3 is set after the offsets were parked, so the parked set is 5,0,0 while the
             // parameter holds 2. Dropping to one point has to clear the parameters and the parked
             // offsets alike.
             p.GetParam(P::Curve3)->SetValue(2);
         },
         P::DACPoints, false, "DACPoints=1 DacCurve=0 DacCurve.on=0 Curve1=0 Curve3=0 offsets=0,0,0", "show 0"},
        {"DBMM up with 40 points", Mm, Live,
         [](P& p, RangeGateSet&) {
             p.GetParam(P::DACPoints)->SetEnabled(true);
             p.GetParam(P::DACPoints)->SetMaxLimit(40, false);
             p.GetParam(P::DACPoints)->SetValue(40);
             // Starting at 0.01, the step only moves on to 0.02. The 40 points stay enabled, and
             // the curve is not switched on as it is when attenuation starts from 0 without
             // points.
             p.GetParam(P::DBMM)->SetValue(0.01f);
         },
         P::DBMM, true, "DBMM=0.02 DACPoints=40 DACPoints.on=1 DacCurve=0", ""},
        {"DBMM to 0 with the points enabled", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             // The points are the user's own and still enabled, so going back to 0 keeps both of
             // them.
             p.GetParam(P::DBMM)->SetValue(0.01f);
             p.SetHoldState(1, 30.0f);
         },
         P::DBMM, false, "DBMM=0 DACPoints=2 DACPoints.on=1 hold=0", "freeze 0"},

        // Displays.
        {"Display 0 to 1", Mm, Live, [](P&, RangeGateSet&) {}, P::Display, true, "Display=1 rf=-1", "mode 1"},
        {"Display 2 to 3 in DAC mode 1 parks", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(1);
             p.GetParam(P::Display)->SetValue(2);
             p.GetParam(P::Reject)->SetValue(10);
             // Display 3 takes both settings away: the offset 7 goes to the saved offsets and the
             // reject value 10 to its own saved copy, and both parameters read 0. The control gets
             // the curve changes before the new mode.
             p.GetParam(P::Curve1)->SetValue(7);
         },
         P::Display, true,
         "Display=3 rf=1 DacCurve=1 DacCurve.on=0 Curve1=0 offsets=7,0,0 Reject=0 Reject.on=0 savedReject=10",
         "gain 1,0,0; gain 2,0,0; gain 3,0,1; mode 3"},
        {"Display 4 to 3 keeps the parked offsets", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(1);
             p.GetParam(P::Curve1)->SetValue(7);
             p.SaveCurveOffsets();
             // 29.6 mm is 1000 samples, short enough for the spectrum that the next line selects.
             p.GetParam(P::Range)->SetValue(29.6f);
             p.GetParam(P::Display)->SetValue(4);
         },
         P::Display, false, "Display=3 offsets=7,0,0 DacCurve=1", "gain 1,0,0; gain 2,0,0; gain 3,0,1; mode 3"},
        {"Display 3 to 4 shows RF", Mm, Live,
         [](P& p, RangeGateSet&) {
             p.GetParam(P::Range)->SetValue(29.6f);
             // The parameter becomes 4 while the A-scan control is told mode 3, as it shows the RF
             // trace for the spectrum as well.
             p.GetParam(P::Display)->SetValue(3);
         },
         P::Display, true, "Display=4 rf=-1", "mode 3"},
        {"Display 3 to 2 in DAC mode 1 restores", Mm, Live,
         [](P& p, RangeGateSet&) {
             twoPoints(p);
             p.GetParam(P::DACMode)->SetValue(1);
             p.GetParam(P::Curve2)->SetValue(-3);
             p.SaveCurveOffsets();
             p.GetParam(P::Display)->SetValue(3);
             p.GetParam(P::Reject)->SetValue(20);
             // The reject value 20 is written directly and never parked, so the saved copy is
             // still 0. The step restores that copy, which is why 0 and not 20 is expected, and
             // unlocks the parameter.
             p.GetParam(P::Reject)->SetEnabled(false);
         },
         P::Display, false, "Display=2 rf=0 DacCurve.on=1 Curve2=-3 Reject=0 Reject.on=1",
         "gain 1,0,1; gain 2,-3,1; gain 3,0,1; mode 2"},

        // Filter and the other instrument settings.
        {"Filter off", Mm, Live, [](P&, RangeGateSet&) {}, P::Filter, true,
         "Filter=0 FrequencyMin.on=0 FrequencyMax.on=0", ""},
        {"Filter on", Mm, Live,
         [](P& p, RangeGateSet&) {
             // A step down from 0 wraps to 1, so the filter toggles in either direction. Both
             // frequency limits are locked beforehand to show that switching it on unlocks them.
             p.GetParam(P::Filter)->SetValue(0);
             p.GetParam(P::FrequencyMin)->SetEnabled(false);
             p.GetParam(P::FrequencyMax)->SetEnabled(false);
         },
         P::Filter, false, "Filter=1 FrequencyMin.on=1 FrequencyMax.on=1", ""},
        {"FrequencyMax releases the hold", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); },
         P::FrequencyMax, false, "hold=0", "freeze 0"},
        {"FrequencyMin releases the hold", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); },
         P::FrequencyMin, true, "hold=0", "freeze 0"},
        {"FiringLevel releases the hold", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); },
         P::FiringLevel, false, "hold=0", "freeze 0"},
        {"PRF releases the hold", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); }, P::PRF, true,
         "hold=0", "freeze 0"},
        {"PulseWidth releases the hold", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); },
         P::PulseWidth, true, "hold=0", "freeze 0"},
        {"Reject releases the hold", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); }, P::Reject,
         true, "hold=0", "freeze 0"},
        {"Gain keeps the hold", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); }, P::Gain, true,
         "Gain=31 hold=1", ""},
        {"Curve1 has no reaction", Mm, Live, [](P& p, RangeGateSet&) { p.SetHoldState(1, 30.0f); }, P::Curve1,
         true, "Curve1=1 hold=1 changed=1266", ""},

        // Range.
        {"Range up: distances with one decimal", Mm, Live, [](P&, RangeGateSet&) {}, P::Range, true,
         "Range=101 format=%3.1f_ gateB=-1", ""},
        {"Range below 20: two decimals", Mm, Live, [](P& p, RangeGateSet&) { p.GetParam(P::Range)->SetValue(20.0f); },
         P::Range, false, "Range=19 format=%4.2f_", ""},
        {"Range in an inch setup", Inch, Live, [](P&, RangeGateSet&) {}, P::Range, true, "Range=3.947 format=unset",
         ""},
        {"Range of a coupled setup bounds gate B", Mm, Live,
         [](P& p, RangeGateSet&) { p.GetSetup()->coupling = 1; }, P::Range, true, "gateB=101", ""},
        {"Range too long for the spectrum", Mm, Live,
         [](P& p, RangeGateSet&) {
             p.GetParam(P::Range)->SetValue(29.6f);
             p.GetParam(P::Display)->SetValue(4);
             // This step size takes the range from 29.6 to 130, about 4392 samples and over the
             // limit of 4095. The display falls back from 4 to 3 and the maximum of HighFFT drops
             // to 12.5.
             p.GetParam(P::Range)->SetStepIndex(9);
         },
         P::Range, true, "Range=130 Display=3 HighFFT.max=12.5", "mode 3"},

        // Spectrum limits.
        {"LowFFT raises the HighFFT minimum", Mm, Live, [](P&, RangeGateSet&) {}, P::LowFFT, true,
         "LowFFT=0.2 HighFFT.min=0.3", ""},
        {"HighFFT lowers the LowFFT maximum", Mm, Live, [](P&, RangeGateSet&) {}, P::HighFFT, false,
         "HighFFT=19.9 LowFFT.max=19.8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a setup of its own, so no row depends on what an earlier one left behind.
        build(c);
        CPulrec& p = *pulrec();
        // The state is mostly set with SetValue, which does not run the step couplings; the
        // reactions checked below thus come from the step itself.
        c.arrange(p, gateSet());
        m_painter.calls.clear();
        m_page.changed.clear();
        // The logs are emptied and the format is marked only after arranging. Building the setup
        // has already set a format, so without the mark a step that sets none could not be told
        // from one that does.
        gateSet().format = QStringLiteral("unset");
        if (c.up)
            p.IncreaseParam(c.index);
        else
            p.DecreaseParam(c.index);
        // The strings are compared as std::string, so a failure prints both in readable form.
        EXPECT_EQ(actual(QString::fromLatin1(c.expect)).toStdString(), c.expect);
        EXPECT_EQ(m_painter.calls.join(QStringLiteral("; ")).toStdString(), c.painter);
        // The setup is destroyed here because it was given the addresses of the painter and the
        // page, which belong to this class and go before the base fixture's members.
        m_setup.reset();
        // The registry is emptied last, so that the inch unit of one row does not carry over to
        // the metric rows after it.
        platform::RegistryStore::current().resetToMemory();
    }
}
