// Drives the word-processor document writer with arbitrary calls and texts
// (control characters, lone surrogates, tables of any size, cells outside
// them): the package it builds must open as a ZIP archive and every XML
// part in it must parse.
#include "report/WordDocumentWriter.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QXmlStreamReader>
#include <QtGlobal>

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Turns the fuzz bytes into call arguments, front to back. Past the end it yields zeros, so a call
// cut short by the input still gets all its arguments.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    int byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Runs from -80 (byte 0) to 557.5 (byte 255) in steps of 2.5, so sizes and margins can be
    // negative.
    float number() { return float(byte() - 32) * 2.5f; }
    QString text()
    {
        // At most 23 UTF-16 units; once the input is used up the remaining ones are U+0000.
        const int n = byte() % 24;
        QString s;
        for (int i = 0; i < n; ++i)
            s.append(QChar(char16_t(byte() << 8 | byte())));
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckPackage(const QByteArray& package)
{
    check(!package.isEmpty());
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer: the source reads from package, which has to stay
    // unchanged until the archive is closed.
    zip_source_t* src = zip_source_buffer_create(package.constData(), zip_uint64_t(package.size()), 0, &error);
    check(src != nullptr);
    // ZIP_CHECKCONS adds libzip's stricter consistency checks to the open. On success the archive
    // takes over src, so it is not freed here.
    zip_t* zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    check(zip != nullptr);
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    check(entries >= 6);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const QByteArray name = zip_get_name(zip, zip_uint64_t(i), 0);
        zip_stat_t st;
        check(zip_stat_index(zip, zip_uint64_t(i), 0, &st) == 0);
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(i), 0);
        check(f != nullptr);
        // st.size is the uncompressed size, so a part that unpacks to fewer bytes than its entry
        // declares fails here.
        check(zip_fread(f, bytes.data(), st.size) == zip_int64_t(st.size));
        zip_fclose(f);
        if (name.endsWith(".xml") || name.endsWith(".rels")) {
            QXmlStreamReader xml(bytes);
            // Reads every token because the parser finds errors only as it reaches them. An error
            // also makes atEnd() true, so malformed XML ends the loop too.
            while (!xml.atEnd())
                xml.readNext();
            // Printed before the check aborts, so the log names the damaged part.
            if (xml.hasError())
                std::fprintf(stderr, "%s: %s\n", name.constData(), qPrintable(xml.errorString()));
            check(!xml.hasError());
        }
    }
    zip_close(zip);
    zip_error_fini(&error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    Input in(data, size);
    WordDocumentWriter w;
    check(w.NewDocument());
    w.PageSetup(in.number(), in.number());
    w.SetOrientation();
    int calls = 0;
    // Allows at most 399 calls, which bounds the document however long the input is.
    while (in.more() && ++calls < 400) {
        switch (in.byte() % 12) {
        case 0: w.SetFont(in.number(), in.text(), in.byte()); break;
        case 1: w.SetAlignment(in.byte() - 128); break;
        case 2: w.NewParagraph(); break;
        case 3: w.TypeText(in.text()); break;
        case 4: w.InsertPageBreak(); break;
        case 5: w.MoveToEnd(); break;
        // Gives -8 to 247, while a table has at most 11 rows and 69 columns, so cells on both
        // sides of its bounds are asked for.
        case 6: w.SelectCell(in.byte() - 8, in.byte() - 8); break;
        case 7: {
            const int rows = in.byte() % 12, columns = in.byte() % 70;
            // The extra entry keeps data() non-null for 0 rows or columns, so a null pointer comes
            // only from the choice below.
            std::vector<float> widths(size_t(columns) + 1), heights(size_t(rows) + 1);
            for (float& v : widths)
                v = in.number();
            for (float& v : heights)
                v = in.number();
            w.AddTable(rows, columns, in.byte() % 5 ? widths.data() : nullptr,
                       in.byte() % 5 ? heights.data() : nullptr, in.byte() % 4);
            break;
        }
        case 8: {
            QImage img(1 + in.byte() % 8, 1 + in.byte() % 8, QImage::Format_RGB32);
            img.fill(in.byte());
            // A byte divisible by 7, including the 0 of a used-up input, passes a null image
            // instead.
            w.InsertPicture(in.number(), in.number(), in.byte() % 7 ? img : QImage());
            break;
        }
        case 9: w.SetHeaderFooter(); break;
        // Selectors 10 and 11 end here, so with case 3 text is typed for three of the twelve
        // values.
        default: w.TypeText(in.text()); break;
        }
    }
    CheckPackage(w.BuildPackage());
    return 0;
}
