/*
 * Writes and reads defect records field by field, and reads a whole list with its count. The write
 * and read functions must keep the same field order and widths, as nothing in the data names a
 * field. A list is built and checked apart from the caller's and moved over at the end.
 */
#include "defects/DefectRecordFile.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <limits>

void WriteDefectRecord(const DefectRecord& r, platform::BinaryWriter& file)
{
    // The widths add up to DefectRecordFileSize: 20 bytes up to the mean amplitude, 12 for the
    // box, 14 for the rest, 46 in all.
    file.i32(r.number);
    file.i16(r.widthExtent);
    file.i16(r.lengthExtent);
    file.f32(r.area);
    file.f32(r.maxAmplitude);
    file.f32(r.meanAmplitude);
    file.i16(r.depthStart);
    file.i16(r.depthEnd);
    file.i16(r.widthStart);
    file.i16(r.widthEnd);
    file.i16(r.lengthStart);
    file.i16(r.lengthEnd);
    file.i32(r.voxelCount);
    file.i32(r.edited);
    file.i32(0);   // isNew
    file.i16(r.status);
}

bool ReadDefectRecord(DefectRecord& r, platform::BinaryReader& file)
{
    r.number = file.i32();
    r.widthExtent = file.i16();
    r.lengthExtent = file.i16();
    r.area = file.f32();
    r.maxAmplitude = file.f32();
    r.meanAmplitude = file.f32();
    r.depthStart = file.i16();
    r.depthEnd = file.i16();
    r.widthStart = file.i16();
    r.widthEnd = file.i16();
    r.lengthStart = file.i16();
    r.lengthEnd = file.i16();
    r.voxelCount = file.i32();
    r.edited = file.i32();
    r.isNew = file.i32();
    r.status = file.i16();
    // One look at the reader's state after the last field covers all the reads above.
    return file.ok();
}

DefectListRead ReadDefectList(DefectList& list, platform::BinaryReader& file, int rows, int columns,
                              int depthCells)
{
    const qint64 count = file.readCount<std::int32_t>(std::numeric_limits<std::int32_t>::max(), DefectRecordFileSize);
    if (count < 0)
        return DefectListRead::Cut;
    // On an early return this local list deletes the records read so far.
    DefectList read;
    for (qint64 i = 0; i < count; ++i) {
        auto record = std::make_unique<DefectRecord>();
        if (!ReadDefectRecord(*record, file))
            return DefectListRead::Cut;
        read.Append(std::move(record));
    }
    if (!CheckLoadedDefects(read, rows, columns, depthCells))
        return DefectListRead::Damaged;
    list = std::move(read);
    return DefectListRead::Read;
}
