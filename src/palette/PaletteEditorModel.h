#pragma once

#include "palette/CColorRepresentation.h"
#include "palette/PaletteFileCodec.h"

#include <QString>

#include <array>
#include <optional>

// The palette editor without its window: the working copy of one parameter
// set of a setup's palette, the steppers, the slider, the limit buttons and
// their enable rules, DEFAULT, file opens and APPLY. The dialog shows what
// this model says and sends it the operator's commands.
namespace palette {

// Control ids of the editor.
enum PaletteEditorId : int {
    IdMaxUp = 1052,
    IdMaxDown = 1053,
    IdMinUp = 1054,
    IdMinDown = 1055,
    IdColorsUp = 1134,
    IdColorsDown = 1135,
    IdOriginUp = 1137,
    IdOriginDown = 1138,
    IdIntervalUp = 1140,
    IdIntervalDown = 1141,
    IdSlider = 1142,
    IdSave = 1023,
    IdOpen = 1034,
    IdDefault = 1144,
    IdApply = 1046,
    IdCancel = 1076,
};

// Notification codes of the number-of-colours slider.
enum class SliderCode { LineLeft, LineRight, PageLeft, PageRight, LeftEnd, RightEnd, ThumbPosition, ThumbTrack, EndScroll };

class PaletteEditorModel
{
public:
    // palette: the setup's palette (not owned, outlives the model). dacSet:
    // 1 edits the DAC set, 0 the linear set. kind: the caller's palette kind.
    // keepFileTitle: the setup keeps a file name in the title (setups with
    // the save-palette flag).
    PaletteEditorModel(CColorRepresentation& palette, int dacSet, int kind, bool keepFileTitle = false);

    // Before Start: the caller's custom table for the edited set.
    void PresetCustomTable(int inUse, int numColors, const std::array<COLORREF, 256>& colors);
    // The editor opens: working copy from the palette, a kind of 0..5 goes
    // into the palette at once, enable states set.
    void Start();

    void ColorsStep(int delta);      // 1134 (+1), 1135 (-1)
    void OriginStep(int delta);      // 1137 (+1), 1138 (-1)
    void IntervalStep(int delta);    // 1140 (+1), 1141 (-1)
    // position: the slider's position for the thumb codes and EndScroll.
    void Slider(SliderCode code, int position = 0);
    // Limit buttons 1052..1055; repeat is true for the commands of a held
    // button after its first.
    void LimitStep(int id, bool repeat);
    void Default();
    // Reads the file into the working copy (and, as the readers do, partly
    // into the palette). Returns the reader's result.
    int OpenFile(const QString& path);
    // The same over the file's read (ReadPaletteFileBytes): a refused read
    // changes nothing and gives its code.
    int OpenRead(const QString& path, const FileBytes& read);
    // CANCEL, Esc or a close request.
    void Cancel();
    // StoreParams into the palette, then the registry under registryKey.
    // False when the registry could not be written.
    bool Apply(const QString& registryKey);

    bool IsEnabled(int id) const;
    int ShownNumColors() const { return m_shownNumColors; }
    const PaletteWorkingCopy& Work() const { return m_work; }
    PaletteWorkingCopy& Work() { return m_work; }
    CColorRepresentation& Palette() { return m_palette; }
    // The table the preview shows: the working custom table in use, else
    // the built palette.
    std::array<COLORREF, 256> PreviewTable() const;
    // The title shows a file name (FileTitle) instead of the plain title.
    bool TitleShowsFile() const { return m_titleShowsFile; }
    const QString& FileTitle() const { return m_fileTitle; }
    // The palette folder, followed to the last file opened or saved.
    const QString& Folder() const { return m_folder; }
    void SetFolder(const QString& folder) { m_folder = folder; }

private:
    float& upper();
    float& lower();
    void setNumColors(int n);
    void titleRule();
    void limitSanity();

    CColorRepresentation& m_palette;
    PaletteWorkingCopy m_work;
    bool m_keepFileTitle = false;
    bool m_customLocked = false;   // a preset custom table locks the parameters until DEFAULT
    int m_shownNumColors = 255;
    bool m_titleShowsFile = false;
    QString m_fileTitle;
    QString m_folder;
    // The edited set's custom count before the first colour table was
    // opened; CANCEL gives it back so that count and table stay paired.
    std::optional<int32_t> m_customCountBeforeOpen;
};

// Preview geometry in bitmap coordinates (the bitmap lies at 5, 5).
namespace preview {
inline constexpr int Width = 560;
inline constexpr int Height = 190;
inline constexpr int StripeX(int entry) { return 22 + 2 * entry; }
inline constexpr int StripeTop = 52;
inline constexpr int StripeHeight = 86;
inline constexpr int MajorTickX(int k) { return 24 + 42 * k; }     // k 0..12
inline constexpr int MiddleTickX(int k) { return 45 + 42 * k; }    // k 0..11
inline constexpr int SmallTickX(int k) { return 34 + 21 * k; }     // k 0..23
inline constexpr int LabelX(int k) { return 18 + 42 * k; }
// The amplitude label at major mark k: dB of the DAC set, or the linear
// amplitude in dB limited to 0..42 (0.0 when the amplitude is not above 0).
QString AmplitudeLabel(const PaletteWorkingCopy& work, int k);
QString DistanceLabel(float start, float span, int k, bool inches);
} // namespace preview

// 20 log10(a) + 40 limited to 0..42; 0 when a is not above 0.
float AmplitudeDb(float a);

} // namespace palette
