#include "common/FileHelpers.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QFontMetricsF>
#include <QImageWriter>

#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#ifndef KELMORA_VERSION
#define KELMORA_VERSION "0.0.0.0"
#endif

namespace {

constexpr int MaxCStringChars = 32766;  // count = chars + 1 must fit in 15 bits

// A 96 DPI device for measuring when the caller has none.
const QPaintDevice* measuringDevice(const QPaintDevice* device)
{
    if (device)
        return device;
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(3780);  // 96 DPI
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return &image;
}

std::mutex g_uniqueMutex;
std::set<QString> g_handedOutNames;

} // namespace

BOOL WriteCString(QStringView text, platform::BinaryWriter& file)
{
    if (text.size() > MaxCStringChars) {
        file.setError();
        return FALSE;
    }
    file.u16(static_cast<uint16_t>(text.size() + 1));
    file.utf16(text);
    file.u16(0);
    return file.ok() ? TRUE : FALSE;
}

QString ReadCString(platform::BinaryReader& file)
{
    const int16_t count = file.i16();
    if (!file.ok())
        return {};
    if (count < 0) {
        file.setError(platform::BinaryReader::Error::BadCount);
        return {};
    }
    return file.utf16String(count, true);
}

BOOL SkipOptionalBlock(platform::BinaryReader& file)
{
    const uint32_t present = file.u32();
    if (!file.ok() || present == 0)
        return FALSE;
    const uint64_t offset = file.u64();
    if (!file.ok() || offset == 0 || offset > uint64_t(file.size()))
        return FALSE;
    return file.seek(qint64(offset)) ? TRUE : FALSE;
}

namespace {

QString numberedName(const QString& base, qint64 index, int digits, QStringView extension)
{
    return base + QStringLiteral("%1.").arg(index, digits, 10, QLatin1Char('0')) + extension.toString();
}

bool nameTaken(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

QString MakeUniqueFileName(QStringView folder, QStringView prefix, QStringView extension, int firstIndex)
{
    const int digits = qMax(4, 8 - int(prefix.size()));
    QString base = platform::Folders::toLocal(folder);
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    base += prefix.toString();
    std::lock_guard lock(g_uniqueMutex);
    for (qint64 index = firstIndex;; ++index) {
        const QString path = numberedName(base, index, digits, extension);
        if (nameTaken(path) || g_handedOutNames.count(path))
            continue;
        g_handedOutNames.insert(path);
        return path;
    }
}

QString FindFreeFileName(QStringView folder, QStringView prefix, QStringView extension, int firstIndex)
{
    const int digits = qMax(4, 8 - int(prefix.size()));
    QString dirPath = platform::Folders::toLocal(folder);
    QString base = dirPath;
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    base += prefix.toString();

    // A few names are asked one by one; a folder full of numbered names is
    // read once instead of asking the file system for every index.
    constexpr int ProbesBeforeListing = 32;
    qint64 index = firstIndex;
    for (int probe = 0; probe < ProbesBeforeListing; ++probe, ++index) {
        const QString path = numberedName(base, index, digits, extension);
        if (!nameTaken(path))
            return path;
    }
    const QString namePrefix = prefix.toString();
    QSet<QString> taken;
    QDir dir(dirPath.isEmpty() ? QStringLiteral(".") : dirPath);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.startsWith(namePrefix))
            taken.insert(entry);
    }
    const int cut = int(base.size() - namePrefix.size());
    for (;; ++index) {
        const QString path = numberedName(base, index, digits, extension);
        if (!taken.contains(path.mid(cut)))
            return path;
    }
}

BOOL DeleteFolderTree(QStringView folder, BOOL removeFolder)
{
    const QString path = platform::Folders::toLocal(folder);
    QDir dir(path);
    if (path.isEmpty() || !dir.exists())
        return FALSE;
    bool allGone = true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (fi.isDir() && !fi.isSymLink())
            allGone = DeleteFolderTree(fi.filePath(), TRUE) && allGone;
        else
            allGone = QFile::remove(fi.filePath()) && allGone;
    }
    if (removeFolder)
        allGone = QDir().rmdir(path) && allGone;
    return allGone ? TRUE : FALSE;
}

QString GetProgramVersion()
{
    // Four parts, most significant first; missing ones are 0.
    QStringList parts = QString::fromLatin1(KELMORA_VERSION).split(u'.');
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    QStringList numbers;
    for (int i = 0; i < 4; ++i)
        numbers.append(QString::number(parts[i].toUShort()));
    return numbers.join(u'.');
}

BOOL IsExcelAvailable()
{
    return TRUE;
}

void TrimTrailingZeros(QString& text)
{
    if (!text.contains(u'.'))
        return;
    while (text.endsWith(u'0'))
        text.chop(1);
    while (text.endsWith(u'.'))
        text.chop(1);
}

int GetEncoderClsid(const QString& mimeType, QByteArray* format)
{
    const QList<QByteArray> mimes = QImageWriter::supportedMimeTypes();
    for (int i = 0; i < mimes.size(); ++i) {
        if (QString::fromLatin1(mimes[i]) != mimeType)
            continue;
        if (format) {
            const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimes[i]);
            *format = formats.isEmpty() ? QByteArray() : formats.first();
        }
        return i;
    }
    return -1;
}

void MeasureStringBounds(const QString& text, const QFont& font, QRectF& bounds, const QPaintDevice* device)
{
    const QFontMetricsF fm(font, measuringDevice(device));
    const QStringList lines = text.split(u'\n');
    qreal width = 0;
    for (const QString& line : lines)
        width = qMax(width, fm.horizontalAdvance(line));
    const qreal height = text.isEmpty() ? 0 : fm.height() + (lines.size() - 1) * fm.lineSpacing();
    bounds = QRectF(0, 0, width, height);
}

void MeasureTextExtent(const QFont& font, float* right, float* bottom, float* baseline, const QString& text,
                       const QPaintDevice* device)
{
    const QFontMetricsF fm(font, measuringDevice(device));
    const qreal w = fm.horizontalAdvance(text);  // trailing spaces included
    const qreal h = fm.height();
    if (right)
        *right = float(w);
    if (bottom)
        *bottom = float(h);
    if (baseline)
        *baseline = float(h - fm.descent());
}

QImage CopyBitmapForPrint(const QImage& bitmap)
{
    if (bitmap.isNull())
        return {};
    QImage out = bitmap.convertToFormat(QImage::Format_RGB32);
    const QRgb panel = qRgb(0xD7, 0xE9, 0xFF);
    const QRgb white = qRgb(0xFF, 0xFF, 0xFF);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((row[x] & 0x00FFFFFFu) == (panel & 0x00FFFFFFu))
                row[x] = white;
        }
    }
    return out;
}
