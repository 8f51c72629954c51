#pragma once

#include "common/FileBytes.h"
#include "common/FileRefusal.h"
#include "palette/CColorRepresentation.h"

#include <QString>

#include <array>
#include <atomic>

namespace platform {
class BinaryReader;
} // namespace platform

// Palette files of the palette editor: ".qclr" (written in the current
// layout; read in the current and the older one), ".qcp" (versioned and
// older, read only) and ".qctp" colour tables (read only).
//
// The readers work on the editor's working copy and, for ".qclr" and
// ".qctp", partly straight on the setup's palette, as the editor expects.
// Each reader either takes the whole file or changes nothing: a file that
// is damaged, cut short or of a newer version leaves both objects as they
// were.
namespace palette {

// Reader results, numbered as every file reader's (FileLoadCode). A
// refused version is not shown by the header reader: the editor tells it
// with the file's name.
enum PaletteFileResult : int {
    PaletteFileOk = LoadAccepted,
    PaletteFileReadError = LoadDamaged,           // damaged or cut short
    PaletteFileWrongFile = LoadOtherKind,         // not of the expected layout
    PaletteFileDacForLinear = LoadDacForLinear,
    PaletteFileLinearForDac = LoadLinearForDac,
    PaletteFileNewerVersion = LoadNewerVersion,
    PaletteFileUnreadable = LoadUnreadable,       // cannot be opened
    PaletteFileEmpty = LoadEmpty,                 // holds no bytes
    PaletteFileTooLarge = LoadTooLarge,           // larger than any palette file can be
};

// The largest palette file or colour table: a few dozen bytes of sets and
// colours behind a version header of two strings of at most 32767
// characters each, with room to spare.
constexpr qint64 LargestPaletteFile = qint64(1) << 20;

// The editor's working copy of one parameter set.
struct PaletteWorkingCopy
{
    int dacSet = 0;   // 0 the linear set is edited, 1 the DAC set; fixed
    int numColors = 255;
    int origin = 1;
    int interval = 1;
    float minDB = CColorRepresentation::LowestMinDB;
    float maxDB = CColorRepresentation::HighestMaxDB;
    float minDBDAC = CColorRepresentation::LowestMinDBDAC;
    float maxDBDAC = CColorRepresentation::HighestMaxDBDAC;
    float minDistance = 0.0f;
    float maxDistance = 5.0f;
    int kind = 0;
    // The working custom table.
    int useCustom = 0;
    int numCustomColors = 255;
    std::array<COLORREF, 256> customColors{};

    // The edited set's number of colours, origin and interval, the four
    // limits and the distance range of the palette; kind as given.
    static PaletteWorkingCopy fromPalette(const CColorRepresentation& palette, int dacSet, int kind);
    // Number of colours, origin and interval of the edited set, the four
    // limits and the kind taken again from the palette.
    void refreshFrom(const CColorRepresentation& palette);
};

// The palette folder: "Color Palettes" in the data folder.
QString paletteFolder();

// Writes the current ".qclr" layout (46 bytes) through a temporary file
// that replaces path only when everything was written. The edited set's
// number of colours, origin and interval come from work, the other set's
// from palette; limits, distance range and kind from work. On failure the
// old file stays, the result is false and error (when given) says why.
bool WriteQclrFile(const QString& path, const PaletteWorkingCopy& work, const CColorRepresentation& palette,
                   QString* error = nullptr);

int ReadQclrFile(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette);
int ReadQclrLegacy(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette);
int ReadQcpFile(const QString& path, PaletteWorkingCopy& work);
int ReadQcpLegacy(const QString& path, PaletteWorkingCopy& work);
int ReadQctpFile(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette);

// Picks the reader by the name's ending, compared case-sensitively:
// "qctp", then "qcp", anything else ".qclr".
int ReadPaletteFile(const QString& path, PaletteWorkingCopy& work, CColorRepresentation& palette);

// The bytes of a palette file or colour table, read whole (it holds a few
// dozen bytes: a larger one is refused by its size before it is read).
// Touches nothing but the file: it may run on a thread of its own.
FileBytes ReadPaletteFileBytes(const QString& path, const std::atomic<bool>* left = nullptr);
// ReadPaletteFile over those bytes; the reader is picked by `path`.
int ReadPaletteBytes(const QString& path, const QByteArray& data, PaletteWorkingCopy& work,
                     CColorRepresentation& palette);

// The same readers over data already open (the path functions use these).
// The ".qclr" and ".qcp" readers fall back to the older layout themselves.
int ReadQclr(platform::BinaryReader& file, PaletteWorkingCopy& work, CColorRepresentation& palette);
int ReadQcp(platform::BinaryReader& file, PaletteWorkingCopy& work);
int ReadQctp(platform::BinaryReader& file, PaletteWorkingCopy& work, CColorRepresentation& palette);

} // namespace palette
