#pragma once

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

class QFont;
class QPaintDevice;

// Small services shared by the file readers and writers, the report
// builders and the pages. Nothing here shows a message.

// The string form of the program's files: u16 count = characters + 1, then
// that many UTF-16LE code units ending with a NUL. Refuses (FALSE, writer
// error set) a string of 32767 or more characters.
BOOL WriteCString(QStringView text, platform::BinaryWriter& file);
// Reads that form: a negative count or a short read sets the reader's error
// flag and gives an empty string; the text is cut at its first NUL.
QString ReadCString(platform::BinaryReader& file);

// The optional-block reference: u32 present flag, then (when set) a u64
// absolute offset; moves there when 0 < offset <= file size. TRUE when it
// moved.
BOOL SkipOptionalBlock(platform::BinaryReader& file);

// The first free numbered file name: folder / prefix + index printed with
// max(4, 8 - prefix length) zero-padded digits + "." + extension, counting
// up from firstIndex while a file or folder of that name exists. A name once
// returned is never returned again by this process, so two threads saving at
// the same time never get the same name. The folder may use "\"; a missing
// folder gives the first index.
QString MakeUniqueFileName(QStringView folder, QStringView prefix, QStringView extension,
                           int firstIndex = 1);
// The same first free name, without keeping it from later calls: what a
// dialog shows and shows again while the operator looks at the folder.
QString FindFreeFileName(QStringView folder, QStringView prefix, QStringView extension,
                         int firstIndex = 1);

// Deletes every file and, depth first, every sub-folder of the folder;
// removes the folder itself when asked. Symbolic links are removed, never
// followed. TRUE when everything asked for is gone.
BOOL DeleteFolderTree(QStringView folder, BOOL removeFolder);

// The program version "a.b.c.d".
QString GetProgramVersion();

// Spreadsheets are written by our own writer, which is always there.
BOOL IsExcelAvailable();

// When the text holds ".", drops trailing "0"s and then trailing "."s:
// "1.500" -> "1.5", "2.000" -> "2", "100" stays.
void TrimTrailingZeros(QString& text);

// The index of the image writer whose MIME type equals mimeType exactly
// ("image/png", "image/jpeg", "image/bmp" ...) with its format name in
// *format; -1 when there is none.
int GetEncoderClsid(const QString& mimeType, QByteArray* format);

// The bounds of the whole text in the font, laid out without wrapping,
// lines split at "\n". device gives the resolution (null: 96 DPI).
void MeasureStringBounds(const QString& text, const QFont& font, QRectF& bounds,
                         const QPaintDevice* device = nullptr);

// Extent of a one-line text laid out at (0, 0), trailing spaces included:
// right edge, bottom edge and baseline (bottom less the font's descent), in
// pixels of the device (null: 96 DPI). Each output only when not null.
void MeasureTextExtent(const QFont& font, float* right, float* bottom, float* baseline,
                       const QString& text, const QPaintDevice* device = nullptr);

// A 32-bit copy of the picture for printing in which the panel colour
// RGB(0xD7, 0xE9, 0xFF) becomes white. Null for a null picture.
QImage CopyBitmapForPrint(const QImage& bitmap);
