#pragma once

// The post-processing page's rules without its window: which page a path
// opens, the load error texts, the digital gain offset, the menu marks and
// which items show, the read-outs, the filter display, the save names, the
// sizing and the layout. The page calls these and only applies the result.

#include "defects/DefectRecord.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace postproc {

// ---- opening

// 60 for a path whose last three characters are "lxy" in any letter case,
// 6 for "sxy", 0 (no page) for anything else.
int SetupTypeForPath(const QString& path);

// Language text of a scan opened without its damaged defect list.
constexpr int DefectsLeftOutText = 9610;

// ---- leaving with the defect list changed

// Language texts of the question asked before a defect list that differs
// from its file's is lost: on leaving the page, on OPEN of another scan.
constexpr int LeaveUnsavedDefectsText = 9620;
constexpr int OpenUnsavedDefectsText = 9621;

enum class DefectsLeaving { Page, OpenAnother };

// The defect list as the page's scan file holds it: the list of the last
// load the page took, or of the last C-scan file it wrote (a B-scan file
// holds none). RECALCULATE, MOVE, SET STATUS, ADD MANUAL or DELETE in the
// defect list dialog make the page's list differ from it; leaving the page
// or opening another scan then loses the difference.
//
// A file that holds no list of a scan small enough gets one at every
// opening of the defect list dialog, which finds the defects by itself:
// that list, as long as nothing of it changed, is no work of the operator's
// either.
class DefectsOnFile
{
public:
    // The file's list (loaded or written): a list found at opening before
    // is forgotten.
    void Keep(const DefectList& list);
    // The list the defect list dialog found by itself when it opened on the
    // kept list; counts only while the file holds none (the dialog searches
    // an empty list only, so the next opening finds it again).
    void FoundAtOpening(const DefectList& found);
    // Whether `shown` differs from the kept list and from the list found at
    // opening: another count, order, box, figure, status or hand-drawn mark
    // (the detection run's mark left out; the figures compared as stored,
    // so that a saved figure that is not a number is the same again).
    bool Changed(const DefectList& shown) const;
    // The question before `shown` is lost in that way; 0 when nothing
    // would be lost.
    int Question(const DefectList& shown, DefectsLeaving how) const;

private:
    DefectList m_kept;
    DefectList m_found;
    bool m_hasFound = false;
};

// ---- digital gain offset

struct GainOffset
{
    bool on = false;
    float db = 0.0f;
};
// Off within 0.1 dB of the recorded gain, else the difference.
GainOffset ComputeGainOffset(float gain, float recordedGain);

// ---- menu marks and items

// Leg count of the focal law: EmitSkip x 2, halves away from zero.
int SkipLegs(float emitSkip);

struct SkipMenuState
{
    bool enabled = false;
    // Show All Skips, then "0.5" ... "3.0".
    std::array<bool, 7> visible{};
    // Index into the same seven items of the one checked.
    int checked = 0;
};
// filter: the B-scan control's skip filter (0 all, 1..6 one leg).
SkipMenuState SkipMenu(int legs, bool useThickness, int filter);

// The C-scan control's skip value of a B-scan skip filter: -1 for all.
inline int CScanSkipValue(int filter) { return filter == 0 ? -1 : filter; }

// 3D VIEW FULL: an X extent of at most 550 mm, 24 in.
bool FullViewEnabled(float extentX, bool inch);

// The beam's incidence for the Thickness box: EmitIncidence, or the sum of
// both with PulserMode on; Thickness only below 0.001 degree.
float BeamIncidence(float emitIncidence, float rcvIncidence, bool pulserMode);
bool ThicknessAvailable(float incidence);

// The zero-incidence flag of the gate region editor: the beam's mean
// incidence ((emit + receive) / 2 with PulserMode on, else emit) below
// 0.001 degree in magnitude.
bool ZeroIncidence(float emitIncidence, float rcvIncidence, bool pulserMode);

// The selected shot's apertures (s: the shot, -1 for none) made current for
// the instrument listing. With the focal law's half-step option: EmitStart
// = cycle start + s / 2 (toward zero), RcvStart one more for an odd s (and
// for no shot, -1 / 2 being 0 with -1 odd); with PulserMode on and a shot:
// both moved so that the lower begins at element s + 1; otherwise none.
struct ApertureStarts
{
    bool change = false;
    int emitStart = 0;
    int rcvStart = 0;
};
ApertureStarts InstrumentApertures(int shot, bool halfStep, int cycleStart, bool pulserMode, int emitStart,
                                   int rcvStart);

// Filtering ON after a load: a threshold below 253 or a depth window more
// than 0.1 away from the volume's depth range.
bool FilteringActive(int threshold, float windowStart, float windowEnd, float originDepth, float extentDepth);

// ---- read-outs

// "%3.1f " + mm text, or "%4.2f " + in text: the value, a blank and the unit.
QString FormatValue(bool inch, double value, const QString& unitText);

// Three lines per group (0 L, 1 X, 2 D).
using ReadoutGroups = std::array<QStringList, 3>;
ReadoutGroups EmptyReadouts();
// Marker k (0..5) reported value; `first` is the group's first marker's
// value (for the distance line of the second).
void UpdateReadout(ReadoutGroups& groups, int marker, float value, float first, bool inch, const QString& unitText);
// The three lines of group g for MEAS1..MEAS3 (missing lines empty).
std::array<QString, 3> ReadoutLines(const ReadoutGroups& groups, int group);

// Slice mode 0: "L = l, X = x"; mode 1: "Y = y"; other modes: none (null
// string: PROF DISP is left as it is).
QString ProfileReadout(int sliceMode, float l, float x, float y, bool inch, const QString& unitText);

// The filter level (dB): while DAC-normalised MaxDBDAC - (MaxDBDAC -
// MinDBDAC) x t / 253, else 20 log10(MinDB + (253 - t) / 253 x (MaxDB -
// MinDB)) + 40 within 0..42. Always finite: a logarithm argument of 0 or
// below counts as the level's floor.
double FilterLevel(bool dac, int threshold, float minDB, float maxDB, float minDBDAC, float maxDBDAC);
// "%3.1f" (mm) or "%3.2f" (in) with trailing zeros and then a trailing
// point removed.
QString TrimmedDepth(double value, bool inch);
// FILTER DISPLAY while Filtering ON: level + dB text + " / " + start + ":" +
// end + unit text.
QString FilterDisplay(double level, const QString& dbText, float start, float end, bool inch,
                      const QString& unitText);

// ---- files

// "PP-" + the upper-case extension of the picture kind and setup type.
QString SavePrefix(bool bscan, int setupType);
QString SaveExtension(bool bscan, int setupType);
// The folder of a chosen path, ending with a separator.
QString FolderWithSeparator(const QString& path);

// The page's folders: the scan folder (B-scan files) and its top-view
// folder (C-scan files), always under the program's data folder. The folder
// a save or an export chose last is no data folder: scan folders made
// below it would be empty copies nested in the scan folders themselves.
struct PageFolders
{
    QString scan;
    QString topView;
};
PageFolders PageFoldersUnder(const QString& dataFolder);
// Makes the data folder and both scan folders where missing; false when one
// could not be made (the file dialogs then start where they can).
bool CreatePageFolders(const PageFolders& folders);

// The registry key of a stored scan's setup type (under the current user):
// the live KRT pages' key, "Software\TARVEN\Kelmora\Straight\KRTScan" for
// type 6, "...\Straight\MatrixLinearKRT" for type 60.
QString SetupRegistryKey(int setupType);

// ---- window

enum class SizingEdge { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
// A rectangle being dragged kept at least `minimum`: the dragged edge moves,
// the opposite one stays.
QRect KeepMinimumSize(QRect rect, SizingEdge edge, QSize minimum);

// Rectangles of the page's controls for a client rectangle R. mappingTitle
// is the room the MAPPING box's title takes above its radios (the box's
// contents top, from its font): the radios start there and the box is as
// tall as its title and the two radios need.
struct PageLayout
{
    QRect menuBar, profiling, profDisp, ascan, coloringLabel, coloringCombo, fitToScreen, mapping, amplitude,
        distance, thickness, filtering, filterDisplay, measurements, meas1, meas2, meas3, listMenu, bscan, cscan;
};
PageLayout ComputeLayout(QRect R, int mappingTitle);

// ---- the menu bar

// Command ids of the page's menu.
enum MenuId : int {
    IdOpen = 57601, IdSave = 57603, IdExport = 32810, IdPrintGraphics = 32771, IdPrintReport = 32772,
    IdWordGraphics = 32773, IdWordReport = 32774, IdExit = 32775, IdInstrument = 32776, IdProbe = 32777,
    IdGain = 32778, IdDefects = 32779, IdFlip = 32780, IdViewSettings = 32808, IdNormalizeOn = 32781,
    IdNormalizeOff = 32782, IdShowAllSkips = 32783, IdSkipFirst = 32784, IdSkipLast = 32789, IdFilterOn = 32790,
    IdFilterOff = 32791, IdProfileLX = 32792, IdProfileY = 32793, IdProfileOff = 32794, IdGainChange = 32795,
    IdRoi = 32796, IdMarkCScanOn = 32797, IdMarkCScanOff = 32798, IdMarkBScanOn = 32799, IdMarkBScanOff = 32800,
    IdMeasureL = 32801, IdMeasureX = 32802, IdMeasureY = 32803, IdPolygon = 32804, IdMeasureOff = 32805,
    Id3DFull = 32806, Id3DSegment = 32807,
};

// Indices into the page's table of the 55 menu-bar items.
enum MenuItemIndex : int {
    MiFile = 0, MiView, MiEdit, MiMark, MiMeasurements, Mi3DView,
    MiOpen = 6, MiSave, MiExport, MiPrint, MiPrintToWord, MiExit,
    MiPrintGraphics = 12, MiPrintReport, MiWordGraphics, MiWordReport,
    MiInstrument = 16, MiProbe, MiGain, MiDefects, MiFlip, MiViewSettings,
    MiNormalize = 22, MiSkipFilter, MiFiltering, MiProfiling, MiGainChange, MiRoi,
    MiNormalizeOn = 28, MiNormalizeOff, MiShowAllSkips, MiSkip05, MiSkip10, MiSkip15, MiSkip20, MiSkip25, MiSkip30,
    MiFilterOn = 37, MiFilterOff, MiProfileLX, MiProfileY, MiProfileOff, MiMarkCScan, MiMarkBScan,
    MiMarkCScanOn = 44, MiMarkCScanOff, MiMarkBScanOn, MiMarkBScanOff,
    MiMeasureL = 48, MiMeasureX, MiMeasureY, MiPolygon, MiMeasureOff, Mi3DFull, Mi3DSegment,
    MenuItemCount = 55
};

// One row of the menu-bar table: the parent's row (-1: the bar), the
// position among the parent's items (separators counted) and the language
// text (0: the literal text).
struct MenuTextRow
{
    int parent;
    int position;
    int textId;
    const char* literal;
};
const std::array<MenuTextRow, MenuItemCount>& MenuTextTable();

// The groups of which exactly one item is checked after every command.
const std::array<std::array<int, 7>, 6>& ExclusiveGroups();   // -1 fills

} // namespace postproc
