/*
 * Turns plain values such as angles, gains, thresholds, paths and rectangles into the marks, texts
 * and positions the post-processing page shows. Most functions keep nothing between calls:
 * DefectsOnFile holds two defect lists, and UpdateReadout writes into groups its caller owns.
 * Setup types 60 and 6, told from a path, later choose the save extension, prefix and registry
 * key. Read-outs start in EmptyReadouts, are filled by UpdateReadout and are taken out by
 * ReadoutLines. Both menu tables at the end rest on the order of MenuItemIndex, and
 * CreatePageFolders is the one function here that writes to the disk.
 */
#include "postproc/PPRules.h"

#include "common/RoundHalfAway.h"
#include "measure/PrintfFormat.h"
#include "platform/Folders.h"
#include "setup/FixedFormat.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace postproc {

int SetupTypeForPath(const QString& path)
{
    // No dot is asked for: "a.LXY" and "alxy" both give 60, and a path shorter than three
    // characters is compared whole.
    const QString ext = path.right(3).toLower();
    if (ext == QLatin1String("lxy"))
        return 60;
    if (ext == QLatin1String("sxy"))
        return 6;
    return 0;
}

namespace {

bool SameFigure(float a, float b)
{
    // Compares the stored bits. With == a NaN would differ from itself, and an untouched list
    // would look changed; in return 0.0f and -0.0f count as different.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A field added to DefectRecord has to be added here too if an edit of it is to bring up the
// question before leaving.
bool SameDefect(const DefectRecord& a, const DefectRecord& b)
{
    return a.number == b.number && a.widthExtent == b.widthExtent && a.lengthExtent == b.lengthExtent
           && SameFigure(a.area, b.area) && SameFigure(a.maxAmplitude, b.maxAmplitude)
           && SameFigure(a.meanAmplitude, b.meanAmplitude) && a.depthStart == b.depthStart
           && a.depthEnd == b.depthEnd && a.widthStart == b.widthStart && a.widthEnd == b.widthEnd
           && a.lengthStart == b.lengthStart && a.lengthEnd == b.lengthEnd && a.voxelCount == b.voxelCount
           && a.edited == b.edited && a.status == b.status;
}

bool SameList(const DefectList& a, const DefectList& b)
{
    // With equal counts both iterators below reach their ends together, so no surplus record goes
    // uncompared. Records are paired by position, which makes a mere reordering a change.
    if (a.count() != b.count())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end() && y != b.end(); ++x, ++y)
        if (!SameDefect(*x, *y))
            return false;
    return true;
}

} // namespace

void DefectsOnFile::Keep(const DefectList& list)
{
    m_kept = list;
    m_found.Clear();
    // The flag is needed besides the cleared list: an empty m_found would equal an emptied list on
    // the page, and deleting every defect of a kept list would then pass as no change.
    m_hasFound = false;
}

void DefectsOnFile::FoundAtOpening(const DefectList& found)
{
    // Relies on Keep having run for the current file, since the kept list decides here whether a
    // found list may count. A later call replaces the list found before.
    if (!m_kept.empty())
        return;
    m_found = found;
    m_hasFound = true;
}

bool DefectsOnFile::Changed(const DefectList& shown) const
{
    // Example: nothing kept and three defects found at opening. Showing those three is no change,
    // deleting one leaves two that match neither list and is a change, and deleting all three
    // matches the empty kept list again.
    return !SameList(shown, m_kept) && !(m_hasFound && SameList(shown, m_found));
}

int DefectsOnFile::Question(const DefectList& shown, DefectsLeaving how) const
{
    if (!Changed(shown))
        return 0;
    return how == DefectsLeaving::OpenAnother ? OpenUnsavedDefectsText : LeaveUnsavedDefectsText;
}

GainOffset ComputeGainOffset(float gain, float recordedGain)
{
    const float difference = gain - recordedGain;
    // The finite test comes first because a NaN difference fails the < 0.1f comparison and would
    // switch the offset on. Gains of 40 against a recorded 42 give {true, -2}; 42.05 against 42
    // gives off.
    if (!std::isfinite(difference) || std::fabs(difference) < 0.1f)
        return {};
    return {true, difference};
}

int SkipLegs(float emitSkip)
{
    // 0.75 gives 1.5 and so 2 legs; -0.75 gives -2.
    return RoundHalfAway<int>(static_cast<double>(emitSkip) * 2.0);
}

SkipMenuState SkipMenu(int legs, bool useThickness, int filter)
{
    SkipMenuState s;
    // Set before the leg test, so the mark follows the filter even when the menu is disabled or
    // the item is not visible. A filter outside 1..6 marks Show All Skips.
    s.checked = (filter >= 1 && filter <= 6) ? filter : 0;
    if (legs != 1 && useThickness) {
        s.enabled = true;
        s.visible[0] = s.visible[1] = s.visible[2] = true;
        // Item n stands for n legs and shows when the law has at least n. With 4 legs, items 3 and
        // 4 ("1.5", "2.0") show while 5 and 6 stay hidden; the first three show for any leg count
        // but 1.
        for (int n = 3; n <= 6; ++n)
            s.visible[static_cast<std::size_t>(n)] = legs > n - 1;
    }
    return s;
}

bool FullViewEnabled(float extentX, bool inch)
{
    return extentX <= (inch ? 24.0f : 550.0f);
}

float BeamIncidence(float emitIncidence, float rcvIncidence, bool pulserMode)
{
    // The sum is not halved, unlike in ZeroIncidence. Angles of 0.0008 and 0.0008 sum to 0.0016,
    // too much for ThicknessAvailable, while their mean of 0.0008 still counts as zero there.
    // Opposite angles cancel in both.
    return pulserMode ? emitIncidence + rcvIncidence : emitIncidence;
}

bool ThicknessAvailable(float incidence)
{
    return std::fabs(incidence) < 0.001f;
}

bool ZeroIncidence(float emitIncidence, float rcvIncidence, bool pulserMode)
{
    const float mean = pulserMode ? (emitIncidence + rcvIncidence) * 0.5f : emitIncidence;
    return std::fabs(mean) < 0.001f;
}

ApertureStarts InstrumentApertures(int shot, bool halfStep, int cycleStart, bool pulserMode, int emitStart,
                                   int rcvStart)
{
    ApertureStarts a;
    // Half step wins over pulser mode when both are on. With cycle start 10, shot 4 gives 12 and
    // 12, shot 5 gives 12 and 13.
    if (halfStep) {
        a.change = true;
        a.emitStart = cycleStart + shot / 2;
        a.rcvStart = shot % 2 != 0 ? a.emitStart + 1 : a.emitStart;
    } else if (pulserMode && shot >= 0) {
        // One shift for both starts keeps their distance. Starts 5 and 9 with shot 2 give a move
        // of 2 + 1 - 5 = -2, so 3 and 7.
        const int move = shot + 1 - std::min(emitStart, rcvStart);
        a.change = true;
        a.emitStart = emitStart + move;
        a.rcvStart = rcvStart + move;
    }
    // When neither branch ran, change is false and the starts are plain zeros, not apertures;
    // callers must test change first.
    return a;
}

bool FilteringActive(int threshold, float windowStart, float windowEnd, float originDepth, float extentDepth)
{
    // 253 is also the full scale in FilterLevel, where it yields the lowest level, so a threshold
    // there or above filters nothing by amplitude and the depth window decides. For a volume from
    // 10 over 20, a window of 10 to 29.5 is active, 10 to 29.95 is not.
    if (threshold < 253)
        return true;
    return std::fabs(windowStart - originDepth) > 0.1f || std::fabs(windowEnd - (originDepth + extentDepth)) > 0.1f;
}

QString FormatValue(bool inch, double value, const QString& unitText)
{
    return ascan::FormatPrintf(inch ? QStringLiteral("%4.2f ") : QStringLiteral("%3.1f "), value) + unitText;
}

ReadoutGroups EmptyReadouts()
{
    ReadoutGroups g;
    for (QStringList& lines : g)
        lines = QStringList{QString(), QString(), QString()};
    return g;
}

void UpdateReadout(ReadoutGroups& groups, int marker, float value, float first, bool inch, const QString& unitText)
{
    // Markers come in pairs: 0 and 1 belong to L, 2 and 3 to X, 4 and 5 to D. Other numbers leave
    // the groups untouched.
    if (marker < 0 || marker > 5)
        return;
    const int g = marker / 2;
    static const char* const axis[3] = {"L", "X", "D"};
    QStringList& lines = groups[static_cast<std::size_t>(g)];
    // The caller's list may be shorter than three lines, and the indexing below must stay in
    // range.
    while (lines.size() < 3)
        lines << QString();
    const QString a = QString::fromLatin1(axis[g]);
    if (marker % 2 == 0) {
        // The even marker rewrites this line alone and ignores `first`; the distance line is
        // renewed when the odd marker reports.
        lines[0] = a + QStringLiteral("g = ") + FormatValue(inch, value, unitText);
    } else {
        lines[1] = a + QStringLiteral("r = ") + FormatValue(inch, value, unitText);
        // Marker 3 at 30 with `first` 12.5 writes "Xr = 30.0 mm" and a distance of 17.5 mm. The
        // difference is signed, so it turns negative when the second marker lies before the first.
        // 0x0394 is the Greek capital delta.
        lines[2] = QString(QChar(0x0394)) + a + QStringLiteral(" = ") + FormatValue(inch, value - first, unitText);
    }
}

std::array<QString, 3> ReadoutLines(const ReadoutGroups& groups, int group)
{
    std::array<QString, 3> out;
    if (group < 0 || group > 2)
        return out;
    const QStringList& lines = groups[static_cast<std::size_t>(group)];
    for (int i = 0; i < 3 && i < lines.size(); ++i)
        out[static_cast<std::size_t>(i)] = lines[i];
    return out;
}

QString ProfileReadout(int sliceMode, float l, float x, float y, bool inch, const QString& unitText)
{
    if (sliceMode == 0)
        return QStringLiteral("L = ") + FormatValue(inch, l, unitText) + QStringLiteral(", X = ") +
               FormatValue(inch, x, unitText);
    if (sliceMode == 1)
        return QStringLiteral("Y = ") + FormatValue(inch, y, unitText);
    return QString();
}

double FilterLevel(bool dac, int threshold, float minDB, float maxDB, float minDBDAC, float maxDBDAC)
{
    const double t = threshold;
    if (dac) {
        // Threshold 0 gives MaxDBDAC and 253 gives MinDBDAC, linear in between.
        const double level = maxDBDAC - (static_cast<double>(maxDBDAC) - minDBDAC) * t / 253.0;
        return std::isfinite(level) ? level : 0.0;
    }
    // Despite their names, MinDB and MaxDB enter here as linear amplitudes, and the logarithm
    // makes the decibels. With 0.1 and 1.0, threshold 253 gives 20 log10(0.1) + 40 = 20 and
    // threshold 0 gives 40.
    const double argument = minDB + (253.0 - t) / 253.0 * (static_cast<double>(maxDB) - minDB);
    // A palette with MinDB at or below 0 would take the logarithm of 0 or
    // of a negative number; the level's floor stands for it.
    if (!(argument > 0.0) || !std::isfinite(argument))
        return 0.0;
    return std::clamp(20.0 * std::log10(argument) + 40.0, 0.0, 42.0);
}

QString TrimmedDepth(double value, bool inch)
{
    // 12.0 mm becomes "12" and 12.50 in becomes "12.5".
    return setup::TrimFixedZeros(ascan::FormatPrintf(inch ? QStringLiteral("%3.2f") : QStringLiteral("%3.1f"), value));
}

QString FilterDisplay(double level, const QString& dbText, float start, float end, bool inch,
                      const QString& unitText)
{
    // Neither text gets a blank in front: level 20, "dB", 5 to 12.5 and "mm" read "20.0dB /
    // 5:12.5mm".
    return ascan::FormatPrintf(QStringLiteral("%2.1f"), level) + dbText + QStringLiteral(" / ") +
           TrimmedDepth(start, inch) + QStringLiteral(":") + TrimmedDepth(end, inch) + unitText;
}

QString SaveExtension(bool bscan, int setupType)
{
    if (bscan)
        return setupType == 60 ? QStringLiteral("sad") : QStringLiteral("sab");
    // SetupTypeForPath maps these two extensions back to 60 and 6; the B-scan ones above give 0
    // there. Any type other than 60 is named like type 6.
    return setupType == 60 ? QStringLiteral("lxy") : QStringLiteral("sxy");
}

QString SavePrefix(bool bscan, int setupType)
{
    return QStringLiteral("PP-") + SaveExtension(bscan, setupType).toUpper();
}

QString FolderWithSeparator(const QString& path)
{
    QString p = path;
    // Backslashes are turned first so that one search finds the last separator of either kind:
    // "C:\data\a.lxy" gives "C:/data/". A bare file name gives an empty string.
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    QString folder = slash >= 0 ? p.left(slash + 1) : QString();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

PageFolders PageFoldersUnder(const QString& dataFolder)
{
    PageFolders folders;
    folders.scan = platform::Folders::join(dataFolder, u"TARVEN 4100-4200 PA KRTScan");
    folders.topView = platform::Folders::join(folders.scan, u"KRT Scan Top View");
    return folders;
}

bool CreatePageFolders(const PageFolders& folders)
{
    // mkpath makes missing parents as well and succeeds when the folder already exists, so asking
    // for the deepest folder covers the scan folder above it. An empty path is reported as failure
    // without trying.
    return !folders.topView.isEmpty() && QDir().mkpath(folders.topView);
}

QString SetupRegistryKey(int setupType)
{
    return QStringLiteral("Software\\TARVEN\\Kelmora\\Straight\\") +
           (setupType == 60 ? QStringLiteral("MatrixLinearKRT") : QStringLiteral("KRTScan"));
}

QRect KeepMinimumSize(QRect rect, SizingEdge edge, QSize minimum)
{
    // Work in RECT terms: right and bottom exclusive.
    int left = rect.left(), top = rect.top();
    // QRect::right() is left + width - 1, so the exclusive edges are computed from the size
    // instead.
    int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
    if (right - left < minimum.width()) {
        // Width and height are settled separately. Dragging Left on 300..380 with a minimum width
        // of 200 gives 180..380; a pure Top or Bottom drag that is too narrow grows to the right.
        if (edge == SizingEdge::Left || edge == SizingEdge::TopLeft || edge == SizingEdge::BottomLeft)
            left = right - minimum.width();
        else
            right = left + minimum.width();
    }
    if (bottom - top < minimum.height()) {
        if (edge == SizingEdge::Top || edge == SizingEdge::TopLeft || edge == SizingEdge::TopRight)
            top = bottom - minimum.height();
        else
            bottom = top + minimum.height();
    }
    return QRect(left, top, right - left, bottom - top);
}

namespace {
// (left, top, right, bottom) with right and bottom exclusive.
QRect R4(int l, int t, int r, int b)
{
    return QRect(l, t, r - l, b - t);
}
int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }
} // namespace

// Each rectangle hangs on ones placed before it, so the order of the steps matters: a taller
// mapping title pushes down everything from Filtering to the list menu, lengthens the B-scan and
// shortens the C-scan. Sizes are not clamped; R must be wider than 425 pixels for the B-scan to
// have any width.
PageLayout ComputeLayout(QRect R, int mappingTitle)
{
    PageLayout p;
    const int l = R.left(), t = R.top(), r = Right(R), b = Bottom(R);
    p.menuBar = R4(l + 5, t, l + 500, t + 25);
    p.profiling = R4(r - 295, t + 4, r - 205, t + 22);
    p.profDisp = R4(r - 200, t + 2, r - 5, t + 22);
    const QRect P = R4(l + 5, t + 25, l + 205, t + 185);
    p.ascan = P;
    const QRect C = R4(Right(P) + 5, P.top(), Right(P) + 105, P.top() + 16);
    p.coloringLabel = C;
    p.coloringCombo = R4(C.left(), Bottom(C), Right(C), Bottom(C) + 300);
    p.fitToScreen = R4(P.left(), Bottom(P) + 5, Right(P), Bottom(P) + 21);
    // Two 16-pixel radios 4 apart under the title, 7 pixels above the
    // box's bottom.
    const int title = std::max(mappingTitle, 0);
    // 43 is 16 + 4 + 16 for the radios and their gap, plus the 7 below them.
    const QRect G = R4(Right(C) + 5, C.top(), Right(C) + 105, C.top() + title + 43);
    p.mapping = G;
    const QRect A = R4(G.left() + 5, G.top() + title, Right(G) - 5, G.top() + title + 16);
    p.amplitude = A;
    p.distance = A.translated(0, A.height() + 4);
    // Measured from the combo's top, not its bottom, because the combo's rectangle is 300 tall and
    // reaches past this box.
    const QRect T = R4(p.coloringCombo.left(), p.coloringCombo.top() + 26, Right(p.coloringCombo),
                       p.coloringCombo.top() + 42);
    p.thickness = T;
    const QRect F = R4(T.left(), Bottom(G) + 5, Right(G), Bottom(G) + 21);
    p.filtering = F;
    const QRect D = R4(F.left(), Bottom(F), Right(F), Bottom(F) + 20);
    p.filterDisplay = D;
    const QRect M = R4(D.left(), Bottom(D) + 5, Right(D), Bottom(D) + 25);
    p.measurements = M;
    p.meas3 = R4(M.left(), Bottom(M), Right(M), Bottom(M) + 20);
    p.meas1 = R4(M.left(), Bottom(M) + 20, Right(M) - 93, Bottom(M) + 40);
    p.meas2 = R4(M.left() + 93, Bottom(M) + 20, Right(M), Bottom(M) + 40);
    // The 40 pixels skipped are the two 20-pixel read-out rows: meas3 above, meas1 and meas2
    // below.
    const QRect L = R4(T.left(), Bottom(M) + 40, Right(M), Bottom(M) + 60);
    p.listMenu = L;
    // Shares its bottom with the list menu, and the C-scan takes what is left of R under both.
    p.bscan = R4(Right(G) + 5, G.top(), r - 5, Bottom(L));
    p.cscan = R4(l + 5, Bottom(L) + 5, r - 5, b - 5);
    return p;
}

const std::array<MenuTextRow, MenuItemCount>& MenuTextTable()
{
    // Row i describes the item with MenuItemIndex i, so rows and enum must be reordered together.
    // Gaps in the positions, such as 3 and 6 under MiFile, are the separators. A missing row would
    // still compile: the array's tail would be zero-filled and read as a child of row 0, MiFile.
    static const std::array<MenuTextRow, MenuItemCount> table{{
        {-1, 0, 158, nullptr}, {-1, 1, 184, nullptr}, {-1, 2, 166, nullptr},
        {-1, 3, 285, nullptr}, {-1, 4, 168, nullptr}, {-1, 5, 340, nullptr},
        // File
        {MiFile, 0, 3, nullptr}, {MiFile, 1, 4, nullptr}, {MiFile, 2, 237, " CSV"},
        {MiFile, 4, 100, nullptr}, {MiFile, 5, 523, nullptr}, {MiFile, 7, 171, nullptr},
        {MiPrint, 0, 341, nullptr}, {MiPrint, 1, 342, nullptr},
        {MiPrintToWord, 0, 341, nullptr}, {MiPrintToWord, 1, 342, nullptr},
        // View. The instrument item opens the setup listing and carries
        // that listing's title: text 165 names the encoder port.
        {MiView, 0, 372, nullptr}, {MiView, 1, 304, nullptr}, {MiView, 2, 275, nullptr},
        {MiView, 3, 629, nullptr}, {MiView, 4, 505, nullptr}, {MiView, 5, 961, nullptr},
        // Edit
        {MiEdit, 0, 286, nullptr}, {MiEdit, 1, 725, nullptr}, {MiEdit, 2, 183, nullptr},
        {MiEdit, 3, 339, nullptr}, {MiEdit, 4, 174, nullptr}, {MiEdit, 5, 167, nullptr},
        {MiNormalize, 0, 77, nullptr}, {MiNormalize, 1, 78, nullptr},
        {MiSkipFilter, 0, 674, nullptr},
        {MiSkipFilter, 2, 0, "0.5"}, {MiSkipFilter, 3, 0, "1.0"}, {MiSkipFilter, 4, 0, "1.5"},
        {MiSkipFilter, 5, 0, "2.0"}, {MiSkipFilter, 6, 0, "2.5"}, {MiSkipFilter, 7, 0, "3.0"},
        {MiFiltering, 0, 77, nullptr}, {MiFiltering, 1, 78, nullptr},
        {MiProfiling, 0, 349, nullptr}, {MiProfiling, 1, 350, nullptr}, {MiProfiling, 3, 78, nullptr},
        // Mark
        {MiMark, 0, 320, nullptr}, {MiMark, 1, 323, nullptr},
        {MiMarkCScan, 0, 77, nullptr}, {MiMarkCScan, 1, 78, nullptr},
        {MiMarkBScan, 0, 77, nullptr}, {MiMarkBScan, 1, 78, nullptr},
        // Measurements
        {MiMeasurements, 0, 345, nullptr}, {MiMeasurements, 1, 346, nullptr}, {MiMeasurements, 2, 347, nullptr},
        {MiMeasurements, 3, 348, nullptr}, {MiMeasurements, 5, 78, nullptr},
        // 3D VIEW
        {Mi3DView, 0, 544, nullptr}, {Mi3DView, 1, 545, nullptr},
    }};
    return table;
}

const std::array<std::array<int, 7>, 6>& ExclusiveGroups()
{
    // Entries are MenuItemIndex values, not command ids. The fills must be written out, since
    // omitted ones would become 0, which is MiFile. The skip row has the same order as
    // SkipMenuState, so `checked` can index it directly.
    static const std::array<std::array<int, 7>, 6> groups{{
        {MiNormalizeOn, MiNormalizeOff, -1, -1, -1, -1, -1},
        {MiShowAllSkips, MiSkip05, MiSkip10, MiSkip15, MiSkip20, MiSkip25, MiSkip30},
        {MiFilterOn, MiFilterOff, -1, -1, -1, -1, -1},
        {MiProfileLX, MiProfileY, MiProfileOff, -1, -1, -1, -1},
        {MiMarkCScanOn, MiMarkCScanOff, -1, -1, -1, -1, -1},
        {MiMarkBScanOn, MiMarkBScanOff, -1, -1, -1, -1, -1},
    }};
    return groups;
}

} // namespace postproc
