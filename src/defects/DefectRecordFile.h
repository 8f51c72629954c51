#pragma once

#include "defects/DefectRecord.h"

namespace platform {
class BinaryReader;
class BinaryWriter;
}

// The stored form of a defect in C-scan files: 46 bytes, the record's fields
// in order without the list links.
constexpr int DefectRecordFileSize = 46;

// isNew is written as 0: the mark only lives during a detection run.
void WriteDefectRecord(const DefectRecord& record, platform::BinaryWriter& file);
// Reads the fields into the record (links untouched); false on a short read.
bool ReadDefectRecord(DefectRecord& record, platform::BinaryReader& file);
// Reads an i32 count and that many records into a new list, in file order,
// and checks it against the volume's grid (CheckLoadedDefects). False, with
// the reader's error set and `list` unchanged, for a count that the bytes
// left cannot hold, a short read or a list the check refuses.
bool ReadDefectList(DefectList& list, platform::BinaryReader& file, int rows, int columns, int depthCells);
