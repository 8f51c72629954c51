#include "common/FileHelpers.h"
#include "platform/Shortage.h"
#include "postproc/PPRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace postproc;

TEST(PPRules, PathOpensAPageOnlyForTheTwoScanExtensionsInAnyCase)
{
    const struct { const char* path; int type; } cases[] = {
        {"a.LXY", 60}, {"a.SxY", 6}, {"/x/scan.lxy", 60}, {"lxy.dat", 0}, {"a.sab", 0}, {"", 0}, {"xy", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SetupTypeForPath(QString::fromLatin1(c.path)), c.type);
    }
}

TEST(PPRules, GainOffsetOnlyFromATenthOfADecibel)
{
    const struct { float gain, recorded; bool on; float db; } cases[] = {
        {30.05f, 30.0f, false, 0.0f}, {30.5f, 30.0f, true, 0.5f}, {29.0f, 30.0f, true, -1.0f},
        {30.0f, 30.0f, false, 0.0f},  {NAN, 30.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        const GainOffset o = ComputeGainOffset(c.gain, c.recorded);
        EXPECT_EQ(o.on, c.on);
        EXPECT_NEAR(o.db, c.db, 1e-5);
    }
}

TEST(PPRules, SkipMenuShowsTheLegsTheBeamHas)
{
    EXPECT_EQ(SkipLegs(1.25f), 3);   // halves away from zero
    EXPECT_EQ(SkipLegs(0.5f), 1);
    const struct { int legs; bool thickness; int filter; bool enabled; std::array<bool, 7> visible; int checked; } cases[] = {
        {1, true, 0, false, {}, 0},
        {4, false, 0, false, {}, 0},
        {3, true, 3, true, {true, true, true, true, false, false, false}, 3},
        {6, true, 0, true, {true, true, true, true, true, true, true}, 0},
        {5, true, 9, true, {true, true, true, true, true, true, false}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legs);
        const SkipMenuState s = SkipMenu(c.legs, c.thickness, c.filter);
        EXPECT_EQ(s.enabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(s.visible, c.visible);
        }
        EXPECT_EQ(s.checked, c.checked);
    }
    EXPECT_EQ(CScanSkipValue(0), -1);
    EXPECT_EQ(CScanSkipValue(3), 3);
}

TEST(PPRules, FullViewThicknessAndFilteringAfterALoad)
{
    EXPECT_TRUE(FullViewEnabled(550.0f, false));
    EXPECT_FALSE(FullViewEnabled(550.5f, false));
    EXPECT_TRUE(FullViewEnabled(24.0f, true));
    EXPECT_FALSE(FullViewEnabled(24.1f, true));

    EXPECT_TRUE(ThicknessAvailable(BeamIncidence(10.0f, -10.0f, true)));    // pitch-catch: the sum
    EXPECT_FALSE(ThicknessAvailable(BeamIncidence(10.0f, -10.0f, false)));
    EXPECT_FALSE(ThicknessAvailable(BeamIncidence(0.001f, 0.0f, false)));
    EXPECT_TRUE(ThicknessAvailable(0.0009f));

    EXPECT_TRUE(FilteringActive(252, 0, 40, 0, 40));
    EXPECT_FALSE(FilteringActive(253, 0.05f, 39.95f, 0, 40));
    EXPECT_TRUE(FilteringActive(253, 0.2f, 40, 0, 40));
    EXPECT_TRUE(FilteringActive(253, 0, 39.8f, 0, 40));
}

TEST(PPRules, ReadoutsOfAMarkerPair)
{
    ReadoutGroups g = EmptyReadouts();
    UpdateReadout(g, 0, 12.0f, 0.0f, false, QStringLiteral("mm"));
    UpdateReadout(g, 1, 20.5f, 12.0f, false, QStringLiteral("mm"));
    const auto lines = ReadoutLines(g, 0);
    EXPECT_EQ(lines[0], QStringLiteral("Lg = 12.0 mm"));
    EXPECT_EQ(lines[1], QStringLiteral("Lr = 20.5 mm"));
    EXPECT_EQ(lines[2], QString(QChar(0x0394)) + QStringLiteral("L = 8.5 mm"));
    // The depth pair in inches; the other groups stay empty.
    UpdateReadout(g, 5, 1.25f, 0.5f, true, QStringLiteral("in"));
    EXPECT_EQ(ReadoutLines(g, 2)[1], QStringLiteral("Dr = 1.25 in"));
    EXPECT_EQ(ReadoutLines(g, 2)[2], QString(QChar(0x0394)) + QStringLiteral("D = 0.75 in"));
    EXPECT_EQ(ReadoutLines(g, 1), (std::array<QString, 3>{}));
    UpdateReadout(g, 6, 1.0f, 0.0f, false, QStringLiteral("mm"));   // no such marker
    EXPECT_EQ(ReadoutLines(g, 3), (std::array<QString, 3>{}));

    EXPECT_EQ(ProfileReadout(0, 1.0f, 2.5f, 0.0f, false, QStringLiteral("mm")),
              QStringLiteral("L = 1.0 mm, X = 2.5 mm"));
    EXPECT_EQ(ProfileReadout(1, 0.0f, 0.0f, 7.25f, false, QStringLiteral("mm")), QStringLiteral("Y = 7.3 mm"));
    EXPECT_TRUE(ProfileReadout(2, 0, 0, 0, false, QStringLiteral("mm")).isNull());
}

TEST(PPRules, FilterDisplayLevelAndDepthWindow)
{
    EXPECT_EQ(FilterDisplay(12.0, QStringLiteral("dB"), 10.0f, 25.5f, false, QStringLiteral("mm")),
              QStringLiteral("12.0dB / 10:25.5mm"));
    EXPECT_TRUE(FilterDisplay(12.0, QStringLiteral("dB"), 10.0f, 25.0f, false, QStringLiteral("mm"))
                    .endsWith(QStringLiteral("10:25mm")));
    EXPECT_EQ(TrimmedDepth(1.50, true), QStringLiteral("1.5"));
    // DAC: the threshold's share of the dB range.
    EXPECT_DOUBLE_EQ(FilterLevel(true, 253, 0.01f, 1.3f, -40.0f, 42.0f), -40.0);
    EXPECT_DOUBLE_EQ(FilterLevel(true, 0, 0.01f, 1.3f, -40.0f, 42.0f), 42.0);
    // Linear: 20 log10 of the fraction + 40, within 0..42.
    EXPECT_NEAR(FilterLevel(false, 0, 0.01f, 1.0f, 0, 0), 40.0, 1e-4);
    EXPECT_NEAR(FilterLevel(false, 253, 0.01f, 1.0f, 0, 0), 0.0, 1e-4);
    EXPECT_DOUBLE_EQ(FilterLevel(false, 0, 0.01f, 1.3f, 0, 0), 42.0);
    // A palette with MinDB at or below 0 still gives a finite level.
    for (float minDB : {0.0f, -0.5f}) {
        const double level = FilterLevel(false, 253, minDB, 1.3f, 0, 0);
        EXPECT_TRUE(std::isfinite(level)) << minDB;
        EXPECT_GE(level, 0.0);
    }
}

TEST(PPRules, SaveNamesAndFolders)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    EXPECT_EQ(SavePrefix(false, 6), QStringLiteral("PP-SXY"));
    EXPECT_EQ(SavePrefix(true, 60), QStringLiteral("PP-SAD"));
    EXPECT_EQ(SavePrefix(false, 60), QStringLiteral("PP-LXY"));
    EXPECT_EQ(SaveExtension(true, 6), QStringLiteral("sab"));
    auto propose = [&](bool bscan, int type) {
        const QString path = MakeUniqueFileName(folder, SavePrefix(bscan, type), SaveExtension(bscan, type), 1);
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    };
    const QString first = propose(false, 6);
    EXPECT_EQ(first, QStringLiteral("PP-SXY0001.sxy"));
    QFile f(dir.filePath(first));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(propose(false, 6), QStringLiteral("PP-SXY0002.sxy"));
    EXPECT_EQ(propose(true, 60), QStringLiteral("PP-SAD0001.sad"));
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("/a/b/c.sxy")), QStringLiteral("/a/b/"));
    EXPECT_EQ(FolderWithSeparator(QStringLiteral("C:\\d\\e.sxy")), QStringLiteral("C:/d/"));
}

TEST(PPRules, SizingKeepsTheFarEdge)
{
    const QSize min(1024, 768);
    // Left edge dragged to 900 wide: the right edge stays.
    EXPECT_EQ(KeepMinimumSize(QRect(200, 10, 900, 800), SizingEdge::Left, min), QRect(76, 10, 1024, 800));
    EXPECT_EQ(KeepMinimumSize(QRect(200, 10, 900, 800), SizingEdge::Right, min), QRect(200, 10, 1024, 800));
    // Bottom edge to 700 high: the top stays; the top edge: the bottom stays.
    EXPECT_EQ(KeepMinimumSize(QRect(10, 10, 1100, 700), SizingEdge::Bottom, min), QRect(10, 10, 1100, 768));
    EXPECT_EQ(KeepMinimumSize(QRect(10, 100, 1100, 700), SizingEdge::TopLeft, min), QRect(10, 32, 1100, 768));
    EXPECT_EQ(KeepMinimumSize(QRect(10, 10, 1100, 800), SizingEdge::Left, min), QRect(10, 10, 1100, 800));
}

TEST(PPRules, LayoutOfA1024By768Page)
{
    const PageLayout p = ComputeLayout(QRect(0, 0, 1024, 768), 15);
    EXPECT_EQ(p.menuBar, QRect(5, 0, 495, 25));
    EXPECT_EQ(p.ascan, QRect(5, 25, 200, 160));
    EXPECT_EQ(p.coloringLabel, QRect(210, 25, 100, 16));
    EXPECT_EQ(p.mapping, QRect(315, 25, 100, 58));
    EXPECT_EQ(p.distance, QRect(320, 60, 90, 16));
    EXPECT_EQ(p.thickness, QRect(210, 67, 100, 16));
    EXPECT_EQ(p.filtering, QRect(210, 88, 205, 16));
    EXPECT_EQ(p.meas1, QRect(210, 169, 112, 20));
    EXPECT_EQ(p.listMenu, QRect(210, 189, 205, 20));
    EXPECT_EQ(p.bscan, QRect(420, 25, 599, 184));
    EXPECT_EQ(p.cscan, QRect(5, 214, 1014, 549));
    EXPECT_EQ(p.profDisp, QRect(824, 2, 195, 20));

    // A taller title: the radios start under it, the box grows by as much
    // and what stands below the box moves down with it.
    const PageLayout t = ComputeLayout(QRect(0, 0, 1024, 768), 20);
    EXPECT_EQ(t.mapping, QRect(315, 25, 100, 63));
    EXPECT_EQ(t.amplitude, QRect(320, 45, 90, 16));
    EXPECT_EQ(t.distance, QRect(320, 65, 90, 16));
    EXPECT_EQ(t.thickness, p.thickness);
    EXPECT_EQ(t.filtering, p.filtering.translated(0, 5));
    EXPECT_EQ(t.listMenu, p.listMenu.translated(0, 5));
    EXPECT_EQ(t.bscan, p.bscan.adjusted(0, 0, 0, 5));
    EXPECT_EQ(t.cscan, p.cscan.adjusted(0, 5, 0, 0));
}

TEST(PPRules, MenuTableAndExclusiveGroups)
{
    const auto& table = MenuTextTable();
    // Parents come before their items; the bar's six first.
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(table[i].parent, static_cast<int>(i));
        EXPECT_TRUE(table[i].textId != 0 || table[i].literal);
    }
    EXPECT_EQ(table[MiExport].textId, 237);
    // The item opens the setup listing and reads as its title, not as the
    // encoder port's name.
    EXPECT_EQ(table[MiInstrument].textId, 372);
    EXPECT_STREQ(table[MiExport].literal, " CSV");
    EXPECT_EQ(table[MiSkip15].position, 4);
    EXPECT_EQ(table[MiProfileOff].position, 3);
    EXPECT_EQ(table[MiMeasureOff].position, 5);
    EXPECT_EQ(table[MiExit].position, 7);
    int members = 0;
    for (const auto& g : ExclusiveGroups())
        for (int m : g)
            members += m >= 0;
    EXPECT_EQ(members, 2 + 7 + 2 + 3 + 2 + 2);
}

TEST(PPRules, ZeroIncidenceIsTheMeanBeamBelowAThousandthOfADegree)
{
    const struct { float emitValue, rcv; bool pitchCatch, zero; } cases[] = {
        {0.0f, 0.0f, false, true},      {0.0009f, 45.0f, false, true}, {-0.001f, 0.0f, false, false},
        {10.0f, -10.0f, true, true},    {10.0f, -10.0f, false, false}, {0.0f, 0.003f, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.emitValue << " " << c.rcv << " " << c.pitchCatch);
        EXPECT_EQ(ZeroIncidence(c.emitValue, c.rcv, c.pitchCatch), c.zero);
    }
}

TEST(PPRules, InstrumentMakesTheSelectedShotsAperturesCurrent)
{
    const struct { int shot; bool halfStep; int cycle; bool pitchCatch; int emitValue, rcv; bool change; int e, r; } cases[] = {
        // The half-step option: two shots per cycle step, the odd one receiving one element on.
        {-1, true, 3, false, 9, 9, true, 3, 4},   {5, true, 3, false, 9, 9, true, 5, 6},
        {4, true, 3, true, 9, 9, true, 5, 5},     {0, true, 1, false, 9, 9, true, 1, 1},
        // Pitch-catch: the lower aperture begins at element shot + 1, the distance kept.
        {2, false, 3, true, 10, 14, true, 3, 7},  {2, false, 3, true, 20, 12, true, 11, 3},
        // Nothing otherwise.
        {-1, false, 3, true, 10, 14, false, 0, 0}, {2, false, 3, false, 10, 14, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shot << " " << c.halfStep << " " << c.pitchCatch);
        const ApertureStarts a = InstrumentApertures(c.shot, c.halfStep, c.cycle, c.pitchCatch, c.emitValue, c.rcv);
        EXPECT_EQ(a.change, c.change);
        if (c.change) {
            EXPECT_EQ(a.emitStart, c.e);
            EXPECT_EQ(a.rcvStart, c.r);
        }
    }
}

namespace {

// An edit of the defect list dialog, and whether it leaves the list changed.
struct DefectListEdit
{
    const char* edit;
    std::function<void(DefectList&)> apply;
    bool changed;
};

// The list shown is changed or not, and leaving the page or opening another
// file asks about it only when it is.
void expectChange(const DefectsOnFile& onFile, const DefectList& shown, bool changed)
{
    EXPECT_EQ(onFile.Changed(shown), changed);
    EXPECT_EQ(onFile.Question(shown, DefectsLeaving::Page), changed ? LeaveUnsavedDefectsText : 0);
    EXPECT_EQ(onFile.Question(shown, DefectsLeaving::OpenAnother), changed ? OpenUnsavedDefectsText : 0);
}

} // namespace

TEST(PPRules, DefectListDiffersFromItsFileAfterEveryEditOfTheListDialog)
{
    auto defect = [](int number, std::int16_t lengthStart) {
        auto r = std::make_unique<DefectRecord>();
        r->number = number;
        r->lengthStart = lengthStart;
        r->lengthEnd = static_cast<std::int16_t>(lengthStart + 4);
        r->lengthExtent = 4;
        r->widthEnd = r->widthExtent = 3;
        r->depthEnd = 7;
        r->area = 1.5f;
        r->maxAmplitude = 80.0f;
        r->meanAmplitude = NAN;   // stored so; the same list again is no change
        r->voxelCount = 20;
        return r;
    };
    DefectList file;
    file.Append(defect(1, 10));
    file.Append(defect(2, 30));

    const DefectListEdit cases[] = {
        {"nothing", [](DefectList&) {}, false},
        {"a detection run's mark only", [](DefectList& l) { l.head()->isNew = 1; }, false},
        {"RECALCULATE to nothing", [](DefectList& l) { l.Clear(); }, true},
        {"MOVE", [](DefectList& l) { l.head()->lengthStart += 1; l.head()->lengthEnd += 1; }, true},
        {"box made deeper", [](DefectList& l) { l.tail()->depthEnd += 1; }, true},
        {"SET STATUS", [](DefectList& l) { l.tail()->status = 2; }, true},
        {"figure", [](DefectList& l) { l.head()->area = 1.75f; }, true},
        {"ADD MANUAL", [&](DefectList& l) { auto r = defect(3, 50); r->edited = 1; l.Append(std::move(r)); }, true},
        {"DELETE", [](DefectList& l) { l.Unlink(l.head()); l.Renumber(); }, true},
        {"order", [](DefectList& l) { auto r = l.Unlink(l.head()); l.Append(std::move(r)); l.Renumber(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        DefectsOnFile onFile;
        onFile.Keep(file);
        DefectList shown = file;
        c.apply(shown);
        expectChange(onFile, shown, c.changed);
        // Saved (or opened) as it is now, it is the file's list.
        onFile.Keep(shown);
        EXPECT_FALSE(onFile.Changed(shown));
    }
    // A page before its first load: no list, nothing to lose.
    EXPECT_FALSE(DefectsOnFile().Changed(DefectList()));
    EXPECT_TRUE(DefectsOnFile().Changed(file));
}

// A file without a list of a small scan: the defect list dialog finds the
// defects by itself at every opening. That list, unchanged, is nothing the
// operator would lose; every change of theirs to it is.
TEST(PPRules, ADefectListFoundAtOpeningIsNoChangeUntilTheOperatorChangesIt)
{
    auto defect = [](int number, std::int16_t lengthStart) {
        auto r = std::make_unique<DefectRecord>();
        r->number = number;
        r->lengthStart = lengthStart;
        r->lengthEnd = static_cast<std::int16_t>(lengthStart + 4);
        r->widthEnd = r->depthEnd = 3;
        r->voxelCount = 12;
        r->isNew = 1;
        return r;
    };
    DefectList found;
    found.Append(defect(1, 10));
    found.Append(defect(2, 30));

    const DefectListEdit cases[] = {
        {"nothing", [](DefectList&) {}, false},
        {"RECALCULATE with the same settings", [](DefectList& l) { l.head()->isNew = 0; }, false},
        {"RECALCULATE with other settings", [](DefectList& l) { l.tail()->lengthEnd += 2; }, true},
        {"MOVE", [](DefectList& l) { l.head()->lengthStart += 1; l.head()->lengthEnd += 1; }, true},
        {"SET STATUS", [](DefectList& l) { l.tail()->status = 1; }, true},
        {"ADD MANUAL", [&](DefectList& l) { auto r = defect(3, 50); r->edited = 1; l.Append(std::move(r)); }, true},
        {"DELETE", [](DefectList& l) { l.Unlink(l.head()); l.Renumber(); }, true},
        // The next opening of the dialog finds them again.
        {"DELETE of every one", [](DefectList& l) { l.Clear(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        DefectsOnFile onFile;
        onFile.Keep(DefectList());
        onFile.FoundAtOpening(found);
        DefectList shown = found;
        c.apply(shown);
        expectChange(onFile, shown, c.changed);
    }

    // A file that holds a list: what the dialog would find is not what the
    // next opening shows (the operator emptied the file's list).
    DefectList file;
    file.Append(defect(1, 70));
    DefectsOnFile onFile;
    onFile.Keep(file);
    onFile.FoundAtOpening(found);
    EXPECT_TRUE(onFile.Changed(found));
    EXPECT_FALSE(onFile.Changed(file));

    // Another scan taken (or this one written): the list found before is
    // nothing of the new file's.
    onFile.Keep(DefectList());
    onFile.FoundAtOpening(found);
    EXPECT_FALSE(onFile.Changed(found));
    onFile.Keep(DefectList());
    EXPECT_TRUE(onFile.Changed(found));
}
