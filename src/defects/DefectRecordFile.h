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
enum class DefectListRead {
    Read,      // the list was read and checked
    Damaged,   // every record was there, but one holds values no writer produces
    Cut,       // the count is beyond the bytes left, or the bytes end early
};

// Reads an i32 count and that many records into a new list, in file order,
// and checks it against the volume's grid (CheckLoadedDefects). Only Read
// changes `list`. After Damaged the reader stands behind the last record,
// without an error, so that what follows the list can still be read; after
// Cut the reader's error is set.
DefectListRead ReadDefectList(DefectList& list, platform::BinaryReader& file, int rows, int columns,
                              int depthCells);
