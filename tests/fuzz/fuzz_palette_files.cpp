// Palette files opened in the palette editor: ".qclr" (both layouts),
// ".qcp" (both layouts) and ".qctp". The first byte picks the reader and the
// edited set; the rest is the file. A ".qclr" palette that was taken is
// saved and must open again.
#include "palette/BuildColorTable.h"
#include "palette/PaletteFileCodec.h"
#include "platform/BinaryReader.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int pick = data[0] % 3;
    const int dacSet = (data[0] >> 2) & 1;
    platform::BinaryReader file(data + 1, static_cast<qint64>(size - 1));

    CColorRepresentation palette;
    palette::PaletteWorkingCopy work = palette::PaletteWorkingCopy::fromPalette(palette, dacSet, 0);
    int result = 0;
    switch (pick) {
    case 0: result = palette::ReadQclr(file, work, palette); break;
    case 1: result = palette::ReadQcp(file, work); break;
    default: result = palette::ReadQctp(file, work, palette); break;
    }
    if (result == palette::PaletteFileOk) {
        // What the editor does next: preview the working palette.
        palette::ColorTable table{};
        BuildColorTable(work.kind, work.numColors, work.origin, work.interval, table);
        BuildColorTable(palette.ColorPaletteNum, palette.NumOfColors, palette.OriginColor, palette.Interval, table);
        if (pick == 0) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("CP000001.qclr"));
            if (!palette::WriteQclrFile(path, work, palette))
                std::abort();
            CColorRepresentation again;
            palette::PaletteWorkingCopy reread = palette::PaletteWorkingCopy::fromPalette(again, dacSet, 0);
            if (palette::ReadQclrFile(path, reread, again) != palette::PaletteFileOk)
                std::abort();
        }
    }
    return 0;
}
