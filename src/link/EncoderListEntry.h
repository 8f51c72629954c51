#pragma once

#include <QByteArray>
#include <QString>

// One named encoder of the encoder list: the increments (millimetres per
// count) of axis 1 (X), axis 2 (Y) and the third axis; 0 means not
// calibrated. The list is doubly linked in file order.
struct EncoderListEntry
{
    QString name;
    float increment[3] = {0.0f, 0.0f, 0.0f};
    EncoderListEntry* next = nullptr;
    EncoderListEntry* prev = nullptr;
};

// The encoder list file "encList.dat" in the data folder:
// u32 file length, "XVER" "ENCLST" version 2, i16 count, then per entry the
// file string form of the name and three f32 increments (two in version 1).

// Reads the list; the first entry of a new list (owned by the caller, free
// it with FreeEncoderList), or nullptr when the file is missing, damaged,
// of another block or a newer version, or holds no entry. A file is read
// whole or not at all: it must end with its last entry, and every increment
// must be one a calibration can give (see lnk::IsValidIncrement).
EncoderListEntry* LoadEncoderList();
// Writes the list atomically (the old file stays whole when anything
// fails). 0 for an empty list or a failure (the reason in *error when
// given), 1 when written.
int SaveEncoderList(const EncoderListEntry* first, QString* error = nullptr);

namespace lnk {

// The full path of "encList.dat" in the data tree's root (~/TARVEN Kelmora).
QString EncoderListPath();

// Why a load gave no list: there was no file, or there was one that could
// not be read (damaged, cut short, of another kind or a newer version).
enum class EncoderListStatus { Ok, Missing, Unreadable };

// The same from and to an explicit path.
EncoderListEntry* LoadEncoderListFrom(const QString& path, EncoderListStatus* status = nullptr);
// The same from the file's bytes.
EncoderListEntry* ParseEncoderList(const QByteArray& data);
int SaveEncoderListTo(const EncoderListEntry* first, const QString& path, QString* error = nullptr);

// Copies an unreadable list file to "<path>.damaged" (replacing an older
// copy), so that the operator keeps it whatever is saved later. The copy's
// path, or false with the reason in *error.
bool KeepUnreadableEncoderList(const QString& path, QString* asidePath, QString* error);

// An increment a calibration can store: 0 (not calibrated) or, in either
// direction, 300 mm (12 in) over a non-zero 32-bit count.
bool IsValidIncrement(float increment);

// List helpers. Append returns the (possibly new) first entry; it walks to
// the end, so building a long list links behind a kept tail instead.
EncoderListEntry* AppendEncoderEntry(EncoderListEntry* first, EncoderListEntry* entry);
// Unlinks and frees the entry; returns the new first entry (nullptr when the
// list became empty).
EncoderListEntry* RemoveEncoderEntry(EncoderListEntry* first, EncoderListEntry* entry);
// The first entry whose name equals the text exactly, or nullptr.
EncoderListEntry* FindEncoderEntry(EncoderListEntry* first, const QString& name);
int EncoderListCount(const EncoderListEntry* first);
void FreeEncoderList(EncoderListEntry* first);
// The entry the list starts with when there is no list: "Default", X and Y
// 0.5 mm per count, the third axis 0.5 as well.
EncoderListEntry* MakeDefaultEncoderEntry();

} // namespace lnk
