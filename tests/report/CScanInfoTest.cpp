/*
 * Checks the stored byte form of CScanInfo by writing a sample record to memory, comparing or
 * editing the bytes and reading them back. One filled sample feeds the tests, and a shared
 * comparison helper is told which version-dependent values should survive. The layout is first
 * pinned against bytes built field by field; later tests take their patch positions from that
 * layout and from the size of the form without pictures. A change to the order or width of fields
 * therefore has to be carried into those offsets too.
 */
#include "report/CScanInfo.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The floats have exact binary values, so comparing them needs no tolerance. The version-dependent
// values 7 and 9 differ from 0, which is expected when a form lacks them, and the text lists cover
// an empty string, an empty list and a character outside ASCII.
CScanInfo sampleRecord()
{
    CScanInfo info;
    info.m_zoom = 1.5f;
    info.m_marker = 1;
    info.m_selectedShot = -1;
    info.m_gateAOn = 1;
    info.m_gateAStart = 12.25f;
    info.m_gateAWidth = 30.5f;
    info.m_gateAThreshold = 40;
    info.m_gain = 36.5f;
    info.m_scrollX = 120;
    info.m_scrollY = -7;
    info.m_dacNormalized = 1;
    info.m_flank = 0;
    info.m_gapFilling = 1;
    info.m_flipped = 1;
    info.m_flippedVertically = 0;
    info.m_version2Value = 7;
    info.m_thresholdEnd = 253;
    info.m_thresholdIndex = 200;
    info.m_reservedValue = 0;
    info.m_legFilter = 3;
    info.m_textList1 = {QStringLiteral("Probe 5L64"), QString()};
    info.m_textList2 = {};
    info.m_textList3 = {QStringLiteral("45.0\u00B0"), QStringLiteral("s(A) 12.3 mm")};
    info.m_lineRecords = {{0, 1.0f}, {1, 2.5f}, {0, -3.0f}, {1, 40.0f}};
    info.m_version3Value = 9;
    return info;
}

// The block starts at (2, 1) and takes half the width and height, 10 x 5 in a picture of 20 x 10,
// so a mirrored or shifted picture would not compare equal.
QImage picture(int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(2, 1, w / 2, h / 2, colour);
    return img;
}

// EXPECT is used because an ASSERT macro returns without a value and cannot stand in a function
// that returns bytes.
QByteArray written(const CScanInfo& info, bool withPictures)
{
    platform::BinaryWriter w;
    EXPECT_TRUE(info.Write(w, withPictures));
    return w.data();
}

// The record written is a, the one read is b. A form without the version-2 or version-3 value must
// give 0 for it, whatever a holds. Pictures are left to the caller.
void expectSameFields(const CScanInfo& a, const CScanInfo& b, bool version2, bool version3)
{
    EXPECT_EQ(a.m_zoom, b.m_zoom);
    EXPECT_EQ(a.m_marker, b.m_marker);
    EXPECT_EQ(a.m_selectedShot, b.m_selectedShot);
    EXPECT_EQ(a.m_gateAOn, b.m_gateAOn);
    EXPECT_EQ(a.m_gateAStart, b.m_gateAStart);
    EXPECT_EQ(a.m_gateAWidth, b.m_gateAWidth);
    EXPECT_EQ(a.m_gateAThreshold, b.m_gateAThreshold);
    EXPECT_EQ(a.m_gain, b.m_gain);
    EXPECT_EQ(a.m_scrollX, b.m_scrollX);
    EXPECT_EQ(a.m_scrollY, b.m_scrollY);
    EXPECT_EQ(a.m_dacNormalized, b.m_dacNormalized);
    EXPECT_EQ(a.m_flank, b.m_flank);
    EXPECT_EQ(a.m_gapFilling, b.m_gapFilling);
    EXPECT_EQ(a.m_flipped, b.m_flipped);
    EXPECT_EQ(a.m_flippedVertically, b.m_flippedVertically);
    EXPECT_EQ(b.m_version2Value, version2 ? a.m_version2Value : 0);
    EXPECT_EQ(a.m_thresholdEnd, b.m_thresholdEnd);
    EXPECT_EQ(a.m_thresholdIndex, b.m_thresholdIndex);
    EXPECT_EQ(a.m_reservedValue, b.m_reservedValue);
    EXPECT_EQ(a.m_legFilter, b.m_legFilter);
    EXPECT_EQ(a.m_textList1, b.m_textList1);
    EXPECT_EQ(a.m_textList2, b.m_textList2);
    EXPECT_EQ(a.m_textList3, b.m_textList3);
    // ASSERT leaves this helper when the sizes differ, before the loop could index past the
    // shorter list; the calling test goes on.
    ASSERT_EQ(a.m_lineRecords.size(), b.m_lineRecords.size());
    for (size_t i = 0; i < a.m_lineRecords.size(); ++i) {
        EXPECT_EQ(a.m_lineRecords[i].active, b.m_lineRecords[i].active);
        EXPECT_EQ(a.m_lineRecords[i].value, b.m_lineRecords[i].value);
    }
    EXPECT_EQ(b.m_version3Value, version3 ? a.m_version3Value : 0);
}

} // namespace

TEST(CScanInfo, StoredFormWithoutPictures)
{
    // The layout written independently, field by field.
    QByteArray expected;
    QDataStream s(&expected, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // QDataStream otherwise writes a float as an 8-byte double; in this layout a float takes 4
    // bytes.
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
    s << quint16(3) << 1.5f << qint32(1) << qint16(-1) << qint32(1) << 12.25f << 30.5f << qint16(40) << 36.5f
      << qint32(120) << qint32(-7) << qint32(1) << qint32(0) << qint32(1) << qint32(1) << qint32(0) << qint32(7)
      << qint16(253) << qint16(200) << qint32(0) << qint16(3);
    // 2 bytes of version and 70 of fixed fields; the damage test uses this 72 as the start of the
    // first text list.
    ASSERT_EQ(expected.size(), 72);
    // The count includes the closing 0: ten characters give a count of 11, ten 16-bit units and
    // the 0.
    const auto string = [&s](const QString& t) {
        s << quint32(t.size() + 1);
        for (QChar c : t)
            s << quint16(c.unicode());
        s << quint16(0);
    };
    s << quint32(2);
    string(QStringLiteral("Probe 5L64"));
    string(QString()); // m = 1 and a single 0
    s << quint32(0);   // empty list
    s << quint32(2);
    string(QStringLiteral("45.0\u00B0"));
    string(QStringLiteral("s(A) 12.3 mm"));
    s << quint16(2) << qint32(0) << 1.0f << qint32(1) << 2.5f << qint32(0) << -3.0f << qint32(1) << 40.0f;
    s << qint32(9);

    EXPECT_EQ(written(sampleRecord(), false), expected);
}

TEST(CScanInfo, RoundTripKeepsEveryField)
{
    const CScanInfo original = sampleRecord();
    for (bool withPictures : {false, true}) {
        SCOPED_TRACE(withPictures ? "with pictures" : "without pictures");
        CScanInfo source = original;
        if (withPictures) {
            source.m_bscanPicture = picture(64, 40, Qt::red);
            source.m_ascanPicture = picture(30, 20, Qt::blue);
        }
        const QByteArray bytes = written(source, withPictures);
        platform::BinaryReader r(bytes);
        CScanInfo back;
        ASSERT_TRUE(back.Read(r, withPictures));
        EXPECT_TRUE(r.atEnd());
        expectSameFields(original, back, true, true);
        if (withPictures) {
            // A decoded picture may come back in another pixel format, and QImage compares unequal
            // when formats differ, hence the conversion.
            EXPECT_EQ(back.m_bscanPicture.convertToFormat(QImage::Format_RGB32), source.m_bscanPicture);
            EXPECT_EQ(back.m_ascanPicture.convertToFormat(QImage::Format_RGB32), source.m_ascanPicture);
        } else {
            EXPECT_TRUE(back.m_bscanPicture.isNull());
            EXPECT_TRUE(back.m_ascanPicture.isNull());
        }
    }
}

TEST(CScanInfo, MissingPictureIsStoredAsEmptyAndReadsBackNull)
{
    CScanInfo source = sampleRecord();
    source.m_ascanPicture = picture(16, 16, Qt::green); // no B-scan picture
    const QByteArray bytes = written(source, true);
    const QByteArray withoutPictures = written(source, false);
    // The empty picture costs only its byte count, placed before the version-3 value.
    EXPECT_EQ(bytes.mid(withoutPictures.size() - 4, 4), QByteArray(4, '\0'));

    platform::BinaryReader r(bytes);
    CScanInfo back;
    ASSERT_TRUE(back.Read(r, true));
    EXPECT_TRUE(back.m_bscanPicture.isNull());
    EXPECT_EQ(back.m_ascanPicture.convertToFormat(QImage::Format_RGB32), source.m_ascanPicture);
    EXPECT_EQ(back.m_version3Value, 9);
}

TEST(CScanInfo, OlderAndNewerVersions)
{
    const CScanInfo source = sampleRecord();
    const QByteArray v3 = written(source, false);
    // The 58 includes the 2 version bytes; the version-2 value takes bytes 58 to 61.
    constexpr int Field16At = 58; // behind fields 1 to 15

    const struct {
        const char* what;
        quint16 version;
        bool hasField16;
        bool hasField27;
    } cases[] = {
        {"version 1", 1, false, false},
        {"version 2", 2, true, false},
        {"version 4 reads as 3", 4, true, true},
        {"0xFFFF compares as -1", 0xFFFF, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = v3;
        if (!c.hasField27)
            bytes.chop(4);
        if (!c.hasField16)
            bytes.remove(Field16At, 4);
        // The version comes first, low byte first: 4 becomes 04 00, and 0xFFFF becomes FF FF,
        // which a signed 16-bit comparison takes as -1 and so as older than 2.
        bytes[0] = char(c.version & 0xFF);
        bytes[1] = char(c.version >> 8);

        platform::BinaryReader r(bytes);
        CScanInfo back;
        ASSERT_TRUE(back.Read(r, false));
        EXPECT_TRUE(r.atEnd());
        expectSameFields(source, back, c.hasField16, c.hasField27);
    }
}

TEST(CScanInfo, DamagedRecordFailsAndLeavesTheRecordAlone)
{
    CScanInfo source = sampleRecord();
    source.m_bscanPicture = picture(20, 10, Qt::red);
    source.m_ascanPicture = picture(10, 10, Qt::blue);
    const QByteArray good = written(source, true);
    const QByteArray noPictures = written(source, false);
    const int list1At = 72;
    const int list1String1At = list1At + 4;
    // Counted from the end: 4 bytes of version-3 value, four pairs of 8 bytes and the 2-byte pair
    // count before them.
    const int linesAt = noPictures.size() - 4 - 2 - 4 * 8;
    // With pictures, the byte count of the first one stands where the form without them has its
    // version-3 value.
    const int picture1At = noPictures.size() - 4;

    // The gain is set to a value the stored record does not hold, so a read that assigned fields
    // before failing would show.
    const auto expectFails = [&source](const QByteArray& bytes) {
        platform::BinaryReader r(bytes);
        CScanInfo target = sampleRecord();
        target.m_gain = -99.0f;
        EXPECT_FALSE(target.Read(r, true));
        EXPECT_EQ(target.m_gain, -99.0f);
        EXPECT_EQ(target.m_textList1, source.m_textList1);
    };

    {
        SCOPED_TRACE("file ends early, at every byte");
        for (int cut = 0; cut < good.size(); ++cut) {
            SCOPED_TRACE(cut);
            expectFails(good.left(cut));
        }
    }
    const struct {
        const char* what;
        int at;
        quint32 value;
        bool u16;
    } counts[] = {
        {"string count beyond the data", list1At, 0xFFFFFFFF, false},
        {"string length beyond the data", list1String1At, 0x7FFFFFFF, false},
        {"line pairs beyond the data", linesAt, 0xFFFF, true},
        {"picture length beyond the data", picture1At, 0xFFFFFFF0, false},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.what);
        QByteArray bad = good;
        if (c.u16) {
            bad[c.at] = char(c.value & 0xFF);
            bad[c.at + 1] = char((c.value >> 8) & 0xFF);
        } else {
            for (int i = 0; i < 4; ++i)
                bad[c.at + i] = char((c.value >> (8 * i)) & 0xFF);
        }
        expectFails(bad);
    }
}

TEST(CScanInfo, PictureBytesThatAreNoImageGiveANullPicture)
{
    CScanInfo source = sampleRecord();
    source.m_bscanPicture = picture(20, 10, Qt::red);
    source.m_ascanPicture = picture(10, 10, Qt::blue);
    QByteArray bytes = written(source, true);
    // Takes off the version-3 value and steps over the 4-byte picture length, which gives the
    // first PNG byte; the byte after it is the 'P' of the signature.
    const int pngAt = written(source, false).size() - 4 + 4;
    bytes[pngAt + 1] = 'X'; // no longer a PNG signature

    platform::BinaryReader r(bytes);
    CScanInfo back;
    ASSERT_TRUE(back.Read(r, true));
    EXPECT_TRUE(back.m_bscanPicture.isNull());
    EXPECT_FALSE(back.m_ascanPicture.isNull()); // the framing held: the next picture is intact
    EXPECT_EQ(back.m_version3Value, 9);
}
