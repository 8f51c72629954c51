// The palette block of the pulser/receiver section and the "GainC" block of
// scan files, read where a scan file holds them. The first byte picks the
// block; the rest is the file from the block on.
#include "palette/BuildColorTable.h"
#include "palette/CColorRepresentation.h"
#include "palette/CGainCorrManager.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    platform::BinaryReader file(data + 1, static_cast<qint64>(size - 1));
    if (data[0] & 1) {
        CGainCorrManager table;
        if (table.ReadFromFile(file)) {
            // What a read table promises its readers.
            if (table.count() < 0 || table.values().size() != static_cast<size_t>(table.count()))
                std::abort();
            for (int16_t i = -1; i <= table.count(); ++i)
                (void)table.ValueAt(i);
            platform::BinaryWriter w;
            table.WriteToFile(w);
        }
    } else {
        CColorRepresentation p;
        if (p.ReadFromStream(file) == 1) {
            if (file.pos() > file.size())
                std::abort();
            palette::ColorTable t{};
            BuildColorTable(p.ColorPaletteNum, p.NumOfColors, p.OriginColor, p.Interval, t);
            BuildColorTable(p.ColorPaletteNum, p.NumOfColorsDAC, p.OriginColorDAC, p.IntervalDAC, t);
            platform::BinaryWriter w;
            p.WriteToStream(w, 5);
            if (w.data().size() != CColorRepresentation::BlockSizePresent)
                std::abort();
        }
    }
    return 0;
}
