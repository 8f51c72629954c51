/*
 * Builds a Word document (.docx) in memory and writes it to disk in one go. The editing calls
 * change a model of blocks, tables and pictures at a cursor that acts like Word's selection;
 * nothing is turned into XML until the package is built. BuildPackage then writes the model out as
 * XML parts and packs them with the PNG pictures into a ZIP archive, which Finish hands to the
 * file writer. NewDocument has to come first, because it resets the model and the editing calls do
 * nothing before it. SaveAs must have supplied a path before Finish is called.
 */
#include "report/WordDocumentWriter.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "platform/AtomicFile.h"

#include <QBuffer>

#include <zip.h>

#include <algorithm>
#include <cmath>

namespace {

// Shared by MmToTwips and MmToEmu, so margins, table sizes and pictures all scale alike.
constexpr double PointsPerMm = 2.85;
// The sheet is given directly in twips (1/20 point) and not derived from PointsPerMm, which would
// turn 210 mm into 11970.
constexpr int A4WidthTwips = 11906;
constexpr int A4HeightTwips = 16838;
constexpr int HeaderDistanceTwips = 708;
constexpr float HeaderFontSize = 12.0f;
constexpr int TextPage = 401;
constexpr int TextOf = 402;

// Paragraph and row alignment as the document stores them.
enum Justification { JcLeft = 0, JcCenter = 1, JcRight = 2 };

// Takes a Justification, not an alignment code of the interface: there 1 is right and 2 is centre,
// the reverse of this enum. SetAlignment and AddTable do the translation.
const char* JcName(int jc)
{
    switch (jc) {
    case JcCenter: return "center";
    case JcRight: return "right";
    default: return "left";
    }
}

// Compared as a whole by TypeText: text typed in an equal font extends the run before the cursor
// instead of starting a new one.
struct RunFont
{
    QString name;
    float size = 0;   // 0: the document's default
    int style = 0;
    bool operator==(const RunFont&) const = default;
};

struct Inline
{
    enum Kind : unsigned char { Text, Picture, PageBreak };
    Kind kind = Text;
    RunFont font;
    QString text;
    // Index into the model's pictures; text and page breaks leave it at -1.
    int picture = -1;
};

struct Paragraph
{
    int jc = JcLeft;
    // Set by NewParagraph when it turns a trailing page break item into a property of the
    // paragraph that follows.
    bool pageBreakBefore = false;
    std::vector<Inline> items;
};

struct Cell
{
    // Starts with one paragraph because the format requires one in every table cell and SelectCell
    // puts the cursor at paragraph 0 without checking.
    std::vector<Paragraph> paragraphs = std::vector<Paragraph>(1);
    // Turned on by SelectCell, so a cell that was never selected is drawn without borders.
    bool borders = false;
};

struct Table
{
    int rows = 0;
    int columns = 0;
    std::vector<int> widths;    // twips, 0 = none given
    std::vector<int> heights;   // twips, 0 = none given
    int jc = JcLeft;
    std::vector<Cell> cells;    // row-major
};

// One entry of the document body in reading order. A table block leaves its paragraph unused; the
// table itself lives in a separate list, so inserting blocks does not change its index.
struct Block
{
    int table = -1;   // index into the tables, or -1 for a paragraph
    Paragraph paragraph;
};

struct Picture
{
    QByteArray png;
    // Width and height in EMU, 12700 to the point, as DrawingML expects them.
    qint64 cx = 0;
    qint64 cy = 0;
};

// The insertion point, kept as indices because pointers would dangle when the vectors grow. In the
// body, paragraph indexes the blocks and cell is ignored; in a table it counts within the cell.
// The value of item is the number of inlines in front of the cursor, so 0 is the paragraph's
// start.
struct Cursor
{
    int table = -1;   // -1: the body
    int cell = 0;
    int paragraph = 0;
    int item = 0;
};

// ---- XML text -----------------------------------------------------------

class Xml
{
public:
    explicit Xml(qsizetype reserve = 4096) { m_out.reserve(reserve); }
    // Goes out as it stands, so this is for markup only; text that came from a caller must use
    // escaped().
    Xml& operator<<(const char* raw)
    {
        m_out.append(raw);
        return *this;
    }
    Xml& operator<<(qint64 n)
    {
        m_out.append(QByteArray::number(n));
        return *this;
    }
    Xml& operator<<(int n) { return *this << qint64(n); }
    // Character data or an attribute value, escaped.
    Xml& escaped(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // Going byte by byte is correct in UTF-8: every byte of a multi-byte character is 0x80 or
        // above and cannot be mistaken for one of these four.
        for (const char c : utf8) {
            switch (c) {
            case '&': m_out.append("&amp;"); break;
            case '<': m_out.append("&lt;"); break;
            case '>': m_out.append("&gt;"); break;
            case '"': m_out.append("&quot;"); break;
            default: m_out.append(c); break;
            }
        }
        return *this;
    }
    // Moves the buffer out, so call it once, when the part is complete.
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

const char* const XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const NsW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
const char* const NsR = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Declared on the root of document.xml only. WritePicture depends on these prefixes, so a picture
// in the header or footer would need them declared there too.
const char* const NsDrawing =
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// The format counts font sizes in half points: 10.5 pt becomes 21.
int HalfPoints(float size)
{
    return int(RoundHalfAway(double(size) * 2.0));
}

// The element order follows the schema's sequence for run properties, with underline after the
// sizes; keep it when adding a property. An entirely default font writes nothing, and the run then
// takes the document defaults.
void WriteRunProperties(Xml& x, const RunFont& f)
{
    if (f.name.isEmpty() && f.size <= 0 && f.style == 0)
        return;
    x << "<w:rPr>";
    if (!f.name.isEmpty()) {
        x << "<w:rFonts w:ascii=\"";
        x.escaped(f.name) << "\" w:hAnsi=\"";
        x.escaped(f.name) << "\" w:cs=\"";
        x.escaped(f.name) << "\"/>";
    }
    if (f.style & 1)
        x << "<w:b/><w:bCs/>";
    if (f.style & 2)
        x << "<w:i/><w:iCs/>";
    if (f.size > 0) {
        // At least 1 pt: a size of 0.2 would otherwise round to 0 half points.
        const int hp = std::max(2, HalfPoints(f.size));
        x << "<w:sz w:val=\"" << hp << "\"/><w:szCs w:val=\"" << hp << "\"/>";
    }
    if (f.style & 4)
        x << "<w:u w:val=\"single\"/>";
    x << "</w:rPr>";
}

// Text of one run: tabs and line ends become their own elements.
void WriteRunText(Xml& x, const RunFont& font, const QString& text)
{
    x << "<w:r>";
    WriteRunProperties(x, font);
    qsizetype start = 0;
    // Writes the characters from start up to end, or nothing when two separators adjoin. For "a",
    // tab, "b" the run holds a text element, a tab element and another text element. The preserve
    // attribute keeps leading and trailing spaces, which a reader may otherwise drop.
    auto flush = [&](qsizetype end) {
        if (end > start) {
            x << "<w:t xml:space=\"preserve\">";
            x.escaped(text.mid(start, end - start)) << "</w:t>";
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            flush(i);
            x << (c == u'\t' ? "<w:tab/>" : "<w:br/>");
            start = i + 1;
        }
    }
    flush(text.size());
    x << "</w:r>";
}

void WritePicture(Xml& x, const RunFont& font, const Picture& p, int index, int& drawingId)
{
    // The counter runs through the whole document, body and tables alike, so each drawing gets its
    // own id. The picture's index, in contrast, selects the image: index 0 refers to rIdImage1,
    // which BuildPackage must define under the same number.
    const int id = ++drawingId;
    x << "<w:r>";
    WriteRunProperties(x, font);
    x << "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
      << "<wp:extent cx=\"" << p.cx << "\" cy=\"" << p.cy << "\"/>"
      << "<wp:docPr id=\"" << id << "\" name=\"Picture " << id << "\"/>"
      << "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
      << "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      << "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" << id << "\" name=\"image" << (index + 1)
      << ".png\"/><pic:cNvPicPr/></pic:nvPicPr>"
      << "<pic:blipFill><a:blip r:embed=\"rIdImage" << (index + 1)
      << "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
      << "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" << p.cx << "\" cy=\"" << p.cy
      << "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
      << "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

void WriteParagraph(Xml& x, const Paragraph& p, const std::vector<Picture>& pictures, int& drawingId)
{
    x << "<w:p><w:pPr>";
    // Must stay in front of the alignment, because the schema fixes the order of paragraph
    // properties.
    if (p.pageBreakBefore)
        x << "<w:pageBreakBefore/>";
    x << "<w:jc w:val=\"" << JcName(p.jc) << "\"/></w:pPr>";
    for (const Inline& in : p.items) {
        switch (in.kind) {
        case Inline::Text: WriteRunText(x, in.font, in.text); break;
        case Inline::Picture:
            if (in.picture >= 0 && in.picture < int(pictures.size()))
                WritePicture(x, in.font, pictures[size_t(in.picture)], in.picture, drawingId);
            break;
        case Inline::PageBreak: x << "<w:r><w:br w:type=\"page\"/></w:r>"; break;
        }
    }
    x << "</w:p>";
}

void WriteTable(Xml& x, const Table& t, const std::vector<Picture>& pictures, int& drawingId)
{
    qint64 total = 0;
    for (int w : t.widths)
        total += w;
    x << "<w:tbl><w:tblPr>";
    // Two columns of 2850 twips give a table width of 5700. When no column has a width, the sum is
    // 0 and Word is left to choose the table's width.
    if (total > 0)
        x << "<w:tblW w:w=\"" << total << "\" w:type=\"dxa\"/>";
    else
        x << "<w:tblW w:w=\"0\" w:type=\"auto\"/>";
    x << "<w:jc w:val=\"" << JcName(t.jc) << "\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
    for (int w : t.widths)
        x << "<w:gridCol w:w=\"" << w << "\"/>";
    x << "</w:tblGrid>";
    for (int r = 0; r < t.rows; ++r) {
        x << "<w:tr>";
        // The height is a minimum, so a row still grows with its content; a height of 0 leaves the
        // row entirely to its content.
        if (t.heights[size_t(r)] > 0)
            x << "<w:trPr><w:trHeight w:val=\"" << t.heights[size_t(r)] << "\" w:hRule=\"atLeast\"/></w:trPr>";
        for (int c = 0; c < t.columns; ++c) {
            // Relies on AddTable having sized cells to rows x columns, and widths and heights to
            // one entry per column and row. In a table of 3 columns, r 1 and c 2 reach cell 5.
            const Cell& cell = t.cells[size_t(r) * size_t(t.columns) + size_t(c)];
            x << "<w:tc><w:tcPr><w:tcW w:w=\"" << t.widths[size_t(c)] << "\" w:type=\"dxa\"/>";
            if (cell.borders) {
                x << "<w:tcBorders>";
                // Border sizes count eighths of a point, so 4 is a half-point line.
                for (const char* side : {"top", "left", "bottom", "right"})
                    x << "<w:" << side << " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
                x << "</w:tcBorders>";
            }
            x << "</w:tcPr>";
            for (const Paragraph& p : cell.paragraphs)
                WriteParagraph(x, p, pictures, drawingId);
            x << "</w:tc>";
        }
        x << "</w:tr>";
    }
    x << "</w:tbl>";
}

// A field takes five runs in this fixed order: begin, instruction, separate, shown result, end.
// The shown text is only the stored result, which stands until the field is updated. Each run
// repeats the font, since properties do not carry over from one run to the next.
void WriteFieldRuns(Xml& x, const RunFont& font, const char* instruction, const char* shown)
{
    auto run = [&](const char* body) {
        x << "<w:r>";
        WriteRunProperties(x, font);
        x << body << "</w:r>";
    };
    run("<w:fldChar w:fldCharType=\"begin\"/>");
    x << "<w:r>";
    WriteRunProperties(x, font);
    x << "<w:instrText xml:space=\"preserve\"> " << instruction << " </w:instrText></w:r>";
    run("<w:fldChar w:fldCharType=\"separate\"/>");
    x << "<w:r>";
    WriteRunProperties(x, font);
    x << "<w:t>" << shown << "</w:t></w:r>";
    run("<w:fldChar w:fldCharType=\"end\"/>");
}

// ---- the package ------------------------------------------------------------

// A ZIP archive built in memory with libzip.
class ZipBuilder
{
public:
    ZipBuilder()
    {
        zip_error_init(&m_error);
        m_source = zip_source_buffer_create(nullptr, 0, 0, &m_error);
        if (m_source) {
            // On success the archive takes over the reference to the source. The extra one from
            // zip_source_keep leaves the buffer alive after zip_close, so that Finish can read the
            // packed bytes from it.
            m_zip = zip_open_from_source(m_source, ZIP_TRUNCATE, &m_error);
            if (m_zip)
                zip_source_keep(m_source);
        }
    }
    ~ZipBuilder()
    {
        // Reached with an archive only if Finish was not called or failed; discarding drops it
        // without writing. The source reference held by this object is released separately
        // afterwards.
        if (m_zip)
            zip_discard(m_zip);
        if (m_source)
            zip_source_free(m_source);
        zip_error_fini(&m_error);
    }
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // The bytes must stay alive until Finish().
    bool Add(const char* name, const QByteArray& bytes, bool compress)
    {
        if (!m_zip)
            return false;
        zip_source_t* s = zip_source_buffer(m_zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!s)
            return fail();
        const zip_int64_t index = zip_file_add(m_zip, name, s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive owns the source only once zip_file_add has succeeded, so on failure it
            // has to be freed here.
            zip_source_free(s);
            return fail();
        }
        if (zip_set_file_compression(m_zip, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
            return fail();
        return true;
    }

    QByteArray Finish()
    {
        if (!m_zip) {
            fail();
            return {};
        }
        // This is where the added buffers are read and compressed. A successful close frees the
        // archive handle, hence the reset below, which keeps the destructor from discarding it
        // again; after a failure the handle is still valid and stays set.
        if (zip_close(m_zip) != 0) {
            fail();
            return {};
        }
        m_zip = nullptr;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(m_source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(m_source) != 0) {
            m_message = QString::fromUtf8(zip_error_strerror(zip_source_error(m_source)));
            return {};
        }
        QByteArray out(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = zip_source_read(m_source, out.data(), st.size);
        zip_source_close(m_source);
        // A short read counts as failure, so a truncated package is not returned.
        if (got < 0 || zip_uint64_t(got) != st.size) {
            m_message = QStringLiteral("the package could not be read back from memory");
            return {};
        }
        return out;
    }

    // Prefers the text saved when a step failed. If the archive could not even be opened there is
    // none, and the error left by the constructor is used.
    QString Message() const
    {
        if (!m_message.isEmpty())
            return m_message;
        return QString::fromUtf8(zip_error_strerror(const_cast<zip_error_t*>(&m_error)));
    }

private:
    // Copies the message at once, while the archive handle still exists. Returns false so that a
    // caller can report and leave in one statement.
    bool fail()
    {
        if (m_zip)
            m_message = QString::fromUtf8(zip_strerror(m_zip));
        return false;
    }

    zip_error_t m_error;
    zip_source_t* m_source = nullptr;
    zip_t* m_zip = nullptr;
    QString m_message;
};

} // namespace

// ---- the model --------------------------------------------------------------

struct WordDocumentWriter::Model
{
    bool started = false;
    // After NewDocument the last block is a paragraph, not a table. InsertPageBreak, MoveToEnd and
    // AddTable rely on this, and AddTable preserves it.
    std::vector<Block> blocks;
    std::vector<Table> tables;
    std::vector<Picture> pictures;
    Cursor cursor;
    RunFont font;
    // The table added last, which SelectCell addresses. MoveToEnd leaves it unchanged, so its
    // cells can still be selected afterwards.
    int currentTable = -1;
    bool landscape = false;
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    QString path;
    bool header = false;
    QString headerFont, headerPage, headerOf;

    // Needs a started document. The reference holds only until the list containing the paragraph
    // changes, so fetch it again after an insertion.
    Paragraph& paragraph()
    {
        if (cursor.table < 0)
            return blocks[size_t(cursor.paragraph)].paragraph;
        return tables[size_t(cursor.table)].cells[size_t(cursor.cell)].paragraphs[size_t(cursor.paragraph)];
    }

    // Inserts p behind the selection's paragraph and moves the selection
    // to its start.
    void insertParagraphAfter(Paragraph&& p)
    {
        if (cursor.table < 0) {
            blocks.insert(blocks.begin() + cursor.paragraph + 1, Block{-1, std::move(p)});
        } else {
            auto& list = tables[size_t(cursor.table)].cells[size_t(cursor.cell)].paragraphs;
            list.insert(list.begin() + cursor.paragraph + 1, std::move(p));
        }
        ++cursor.paragraph;
        cursor.item = 0;
    }

    void insertInline(Inline&& in)
    {
        Paragraph& p = paragraph();
        p.items.insert(p.items.begin() + cursor.item, std::move(in));
        // Stepping behind the new item keeps consecutive insertions in the order of the calls.
        ++cursor.item;
    }

    int lastParagraph() const { return int(blocks.size()) - 1; }
};

WordDocumentWriter::WordDocumentWriter() : m(std::make_unique<Model>()) {}

// Defined here because destroying the unique_ptr needs the complete Model, which only this source
// file has.
WordDocumentWriter::~WordDocumentWriter() = default;

// 10 mm x 2.85 x 20 gives 570 twips.
int WordDocumentWriter::MmToTwips(float mm)
{
    return int(RoundHalfAway(double(mm) * PointsPerMm * 20.0));
}

// 10 mm x 2.85 x 12700 gives 361950 EMU.
qint64 WordDocumentWriter::MmToEmu(float mm)
{
    return RoundHalfAway<qint64>(double(mm) * PointsPerMm * 12700.0);
}

// Drops what XML 1.0 does not allow: most control characters, unpaired surrogates and the code
// units FFFE and FFFF. Text is filtered on its way into the model, so the XML writers only have to
// escape it.
QString WordDocumentWriter::XmlSafe(const QString& text)
{
    auto allowed = [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0x10FFFF);
    };
    // Most texts need nothing dropped: check first, copy only when needed.
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // A valid pair encodes a character above FFFF, which is allowed, so both halves are passed
        // over together.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c) || !allowed(c))
            break;
    }
    if (i == n)
        return text;
    QString out;
    out.reserve(n);
    // Here i is the first unit to drop. For "ab", a 0x01 and "c" it is 2: "ab" is copied in one
    // piece, the loop skips the control character and adds "c".
    out.append(QStringView(text).left(i));
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append(text[i]);
            out.append(text[i + 1]);
            ++i;
            continue;
        }
        if (!QChar::isSurrogate(c) && allowed(c))
            out.append(text[i]);
    }
    return out;
}

// Replaces the whole model, so a font, margins, orientation or path set earlier are lost and must
// be set after this call. The new document has one empty paragraph, and the default cursor stands
// at its start.
bool WordDocumentWriter::NewDocument()
{
    *m = Model();
    m->started = true;
    m->blocks.push_back(Block{});
    m_error.clear();
    return true;
}

void WordDocumentWriter::PageSetup(float rightMarginMm, float bottomMarginMm)
{
    // A4 is 297 mm: no margin is wider than the sheet, none negative.
    auto margin = [](float mm) { return std::clamp(MmToTwips(mm), 0, A4HeightTwips); };
    // Left and top come from the global settings, the other two from the caller. A margin of 20 mm
    // is stored as 1140 twips.
    m->marginLeft = margin(g_reports.marginLeft);
    m->marginTop = margin(g_reports.marginTop);
    m->marginRight = margin(rightMarginMm);
    m->marginBottom = margin(bottomMarginMm);
}

void WordDocumentWriter::SaveAs()
{
    // Remembered only: the file is written once, complete, by Finish().
    m->path = g_folders.lastReportFile;
}

void WordDocumentWriter::SetOrientation()
{
    // Holds for the entire document, which has a single section: the last call before the package
    // is built decides.
    m->landscape = g_reports.pageLandscape;
}

void WordDocumentWriter::SetFont(float size, const QString& name, int style)
{
    // An infinite, NaN, zero or negative size becomes 0 and so selects the document's default;
    // larger ones are capped at Word's limit of 1638 pt. The mask keeps bold, italic and
    // underline. Only text inserted later is affected, since each run stores its own copy.
    m->font = RunFont{XmlSafe(name), std::isfinite(size) && size > 0 ? std::min(size, 1638.0f) : 0.0f, style & 7};
}

void WordDocumentWriter::SetAlignment(int alignment)
{
    if (!m->started)
        return;
    m->paragraph().jc = alignment == 1 ? JcRight : alignment == 2 ? JcCenter : JcLeft;
}

void WordDocumentWriter::NewParagraph()
{
    if (!m->started)
        return;
    // Splits at the cursor: what stands behind it moves to the new paragraph, which inherits the
    // alignment. At the paragraph's end the new one is simply empty.
    Paragraph& p = m->paragraph();
    Paragraph next;
    next.jc = p.jc;
    // A page break that ends the paragraph moves to the start of the next one,
    // so that the new page does not begin with an empty line.
    if (m->cursor.item == int(p.items.size()) && !p.items.empty() && p.items.back().kind == Inline::PageBreak) {
        p.items.pop_back();
        // The cursor stood behind the removed break. Without this step it would point past the end
        // of the items, and the split below would use an invalid iterator.
        --m->cursor.item;
        next.pageBreakBefore = true;
    }
    next.items.assign(std::make_move_iterator(p.items.begin() + m->cursor.item),
                      std::make_move_iterator(p.items.end()));
    p.items.erase(p.items.begin() + m->cursor.item, p.items.end());
    // Has to come last: inserting may reallocate the list and invalidate p.
    m->insertParagraphAfter(std::move(next));
}

void WordDocumentWriter::TypeText(const QString& text)
{
    if (!m->started)
        return;
    const QString safe = XmlSafe(text);
    // Adding no empty run matters to AddTable, which recognises an unused last paragraph by its
    // lack of items.
    if (safe.isEmpty())
        return;
    Paragraph& p = m->paragraph();
    // Extends the run in front of the cursor if its font is the same. The cursor needs no move,
    // because it counts items and not characters.
    if (m->cursor.item > 0) {
        Inline& before = p.items[size_t(m->cursor.item - 1)];
        if (before.kind == Inline::Text && before.font == m->font) {
            before.text += safe;
            return;
        }
    }
    m->insertInline(Inline{Inline::Text, m->font, safe, -1});
}

void WordDocumentWriter::InsertPageBreak()
{
    if (!m->started)
        return;
    // The break goes to the end of the document wherever the cursor is, even inside a table. The
    // cursor then follows it, which lets a NewParagraph called next find the break and convert it.
    m->blocks.back().paragraph.items.push_back(Inline{Inline::PageBreak, {}, {}, -1});
    MoveToEnd();
}

void WordDocumentWriter::MoveToEnd()
{
    if (!m->started)
        return;
    m->cursor = Cursor{-1, 0, m->lastParagraph(), int(m->blocks.back().paragraph.items.size())};
}

void WordDocumentWriter::SelectCell(int row, int column)
{
    if (!m->started || m->currentTable < 0)
        return;
    Table& t = m->tables[size_t(m->currentTable)];
    // Rows and columns count from 1. A cell outside the table is ignored and the cursor stays
    // where it was.
    if (row < 1 || row > t.rows || column < 1 || column > t.columns)
        return;
    // Row 2, column 3 in a table of 4 columns gives 1 x 4 + 2 = 6.
    const int index = (row - 1) * t.columns + (column - 1);
    t.cells[size_t(index)].borders = true;
    // The cursor goes to the start of the cell, so text for a cell that is already filled lands in
    // front of its content.
    m->cursor = Cursor{m->currentTable, index, 0, 0};
}

void WordDocumentWriter::AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                                  int alignment)
{
    if (!m->started || rows < 1 || columns < 1 || rows > MaxTableRows || columns > MaxTableColumns)
        return;
    Table t;
    t.rows = rows;
    t.columns = columns;
    t.jc = alignment == 1 ? JcRight : alignment == 2 ? JcCenter : JcLeft;
    // A missing array or an unusable value gives 0, meaning no size. The cap of 10000 mm keeps the
    // result at 570000 twips, well inside an int.
    auto twips = [](const float* v, int i) {
        if (!v || !std::isfinite(v[i]) || v[i] <= 0)
            return 0;
        return MmToTwips(std::min(v[i], 10000.0f));
    };
    for (int c = 0; c < columns; ++c)
        t.widths.push_back(twips(columnWidthsMm, c));
    for (int r = 0; r < rows; ++r)
        t.heights.push_back(twips(rowHeightsMm, r));
    t.cells.resize(size_t(rows) * size_t(columns));
    const int index = int(m->tables.size());
    m->tables.push_back(std::move(t));
    m->currentTable = index;

    // At the document's end: in front of an empty last paragraph, else
    // behind the last paragraph with a new empty one after it.
    const int last = m->lastParagraph();
    if (m->blocks.back().paragraph.items.empty()) {
        m->blocks.insert(m->blocks.begin() + last, Block{index, {}});
        // With a single empty paragraph the table takes block 0 and the paragraph moves to 1, so a
        // cursor on it has to move along. A cursor inside a cell is left alone, because its
        // paragraph number counts within that cell.
        if (m->cursor.table < 0 && m->cursor.paragraph >= last)
            ++m->cursor.paragraph;
    } else {
        // The cursor stays in the earlier paragraph, so text typed before a SelectCell or
        // MoveToEnd still appears in front of the table.
        m->blocks.push_back(Block{index, {}});
        m->blocks.push_back(Block{});
    }
}

void WordDocumentWriter::InsertPicture(float widthMm, float heightMm, const QImage& bitmap)
{
    if (!m->started || bitmap.isNull() || !std::isfinite(widthMm) || !std::isfinite(heightMm) || widthMm <= 0 ||
        heightMm <= 0)
        return;
    Picture p;
    QBuffer buffer(&p.png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding comes before any change to the model, so a picture that fails to encode leaves no
    // trace in it.
    if (!bitmap.save(&buffer, "PNG"))
        return;
    p.cx = MmToEmu(std::min(widthMm, 10000.0f));
    p.cy = MmToEmu(std::min(heightMm, 10000.0f));
    m->pictures.push_back(std::move(p));
    m->insertInline(Inline{Inline::Picture, m->font, {}, int(m->pictures.size()) - 1});
}

void WordDocumentWriter::SetHeaderFooter()
{
    if (!m->started)
        return;
    // The flag makes DocumentXml refer to the header and footer and BuildPackage add both parts.
    // Font and texts are fixed now, so a later change of language does not reach this document.
    m->header = true;
    m->headerFont = XmlSafe(g_style.fontFamilyReportB);
    m->headerPage = XmlSafe(LangText(TextPage));
    m->headerOf = XmlSafe(LangText(TextOf));
}

QByteArray WordDocumentWriter::DocumentXml() const
{
    // Only a size to reserve, to spare repeated growth. Table content is not counted, and the
    // buffer grows if the guess is too low.
    qsizetype estimate = 4096;
    for (const Block& b : m->blocks)
        for (const Inline& in : b.paragraph.items)
            estimate += 200 + in.text.size() * 2;
    Xml x(estimate);
    x << XmlDeclaration << "<w:document " << NsW << " " << NsR << " " << NsDrawing << "><w:body>";
    int drawingId = 0;
    for (const Block& b : m->blocks) {
        if (b.table >= 0)
            WriteTable(x, m->tables[size_t(b.table)], m->pictures, drawingId);
        else
            WriteParagraph(x, b.paragraph, m->pictures, drawingId);
    }
    // The section properties must be the last element of the body. Their header and footer ids
    // have to match those in the relationships part.
    x << "<w:sectPr>";
    if (m->header)
        x << "<w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/>"
          << "<w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/>";
    // Landscape swaps width and height itself; the orient attribute does not turn the page on its
    // own.
    if (m->landscape)
        x << "<w:pgSz w:w=\"" << A4HeightTwips << "\" w:h=\"" << A4WidthTwips << "\" w:orient=\"landscape\"/>";
    else
        x << "<w:pgSz w:w=\"" << A4WidthTwips << "\" w:h=\"" << A4HeightTwips << "\"/>";
    x << "<w:pgMar w:top=\"" << m->marginTop << "\" w:right=\"" << m->marginRight << "\" w:bottom=\""
      << m->marginBottom << "\" w:left=\"" << m->marginLeft << "\" w:header=\"" << HeaderDistanceTwips
      << "\" w:footer=\"" << HeaderDistanceTwips << "\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
    return x.take();
}

// Returns an empty array on failure, with the reason in m_error. The model is only read, so the
// package can be built more than once.
QByteArray WordDocumentWriter::BuildPackage()
{
    if (!m->started) {
        m_error = QStringLiteral("no document was started");
        return {};
    }
    const QByteArray document = DocumentXml();

    Xml types;
    // Every part needs a content type here. Pictures are covered by the png extension, while the
    // header and footer need their own entries, added only when those parts exist.
    types << XmlDeclaration
          << "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Default Extension=\"png\" ContentType=\"image/png\"/>"
             "<Override PartName=\"/word/document.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
             "<Override PartName=\"/word/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
             "<Override PartName=\"/word/settings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
    if (m->header)
        types << "<Override PartName=\"/word/header1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
                 "<Override PartName=\"/word/footer1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>";
    types << "</Types>";

    Xml rootRels;
    rootRels << XmlDeclaration
             << "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"word/document.xml\"/></Relationships>";

    // Targets are relative to the word folder. The ids are the ones DocumentXml and WritePicture
    // write, so change both sides together.
    const char* const relBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    Xml rels;
    rels << XmlDeclaration
         << "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         << "<Relationship Id=\"rIdStyles\" Type=\"" << relBase << "styles\" Target=\"styles.xml\"/>"
         << "<Relationship Id=\"rIdSettings\" Type=\"" << relBase << "settings\" Target=\"settings.xml\"/>";
    if (m->header)
        rels << "<Relationship Id=\"rIdHeader\" Type=\"" << relBase << "header\" Target=\"header1.xml\"/>"
             << "<Relationship Id=\"rIdFooter\" Type=\"" << relBase << "footer\" Target=\"footer1.xml\"/>";
    for (size_t i = 0; i < m->pictures.size(); ++i)
        rels << "<Relationship Id=\"rIdImage" << int(i + 1) << "\" Type=\"" << relBase
             << "image\" Target=\"media/image" << int(i + 1) << ".png\"/>";
    rels << "</Relationships>";

    // No spacing between paragraphs and single lines, as on the printed page.
    Xml styles;
    // The size of 24 half points is the 12 pt that a run with font size 0 falls back to. A line
    // value of 240 with the auto rule means single spacing.
    styles << XmlDeclaration << "<w:styles " << NsW << ">"
           << "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr></w:rPrDefault>"
              "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
              "</w:pPrDefault></w:docDefaults>"
              "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
              "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
              "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/>"
              "<w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
              "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style></w:styles>";

    Xml settings;
    settings << XmlDeclaration << "<w:settings " << NsW << "><w:view w:val=\"print\"/>"
             << "<w:defaultTabStop w:val=\"708\"/></w:settings>";

    QByteArray header, footer;
    if (m->header) {
        const RunFont font{m->headerFont, HeaderFontSize, 0};
        Xml h;
        h << XmlDeclaration << "<w:hdr " << NsW << "><w:p>";
        // Gives the page text, the current page, the "of" text and the page count. The spaces are
        // added here, outside the language texts.
        WriteRunText(h, font, m->headerPage + u' ');
        WriteFieldRuns(h, font, "PAGE", "1");
        WriteRunText(h, font, u' ' + m->headerOf + u' ');
        WriteFieldRuns(h, font, "NUMPAGES", "1");
        h << "</w:p></w:hdr>";
        header = h.take();
        Xml f;
        // The footer has no text, but the part still needs a paragraph to be valid.
        f << XmlDeclaration << "<w:ftr " << NsW << "><w:p/></w:ftr>";
        footer = f.take();
    }

    // Named variables, not temporaries: the archive keeps pointers to these bytes and reads them
    // only in zip.Finish().
    const QByteArray typesXml = types.take(), rootRelsXml = rootRels.take(), relsXml = rels.take(),
                     stylesXml = styles.take(), settingsXml = settings.take();
    ZipBuilder zip;
    // The chain stops at the first part that fails, so the message reported below belongs to that
    // failure.
    bool ok = zip.Add("[Content_Types].xml", typesXml, true) && zip.Add("_rels/.rels", rootRelsXml, true) &&
              zip.Add("word/document.xml", document, true) && zip.Add("word/_rels/document.xml.rels", relsXml, true) &&
              zip.Add("word/styles.xml", stylesXml, true) && zip.Add("word/settings.xml", settingsXml, true);
    if (ok && m->header)
        ok = zip.Add("word/header1.xml", header, true) && zip.Add("word/footer1.xml", footer, true);
    std::vector<QByteArray> names;
    names.reserve(m->pictures.size());
    for (size_t i = 0; ok && i < m->pictures.size(); ++i) {
        names.push_back("word/media/image" + QByteArray::number(qulonglong(i + 1)) + ".png");
        ok = zip.Add(names.back().constData(), m->pictures[i].png, false);   // PNG is compressed already
    }
    QByteArray package = ok ? zip.Finish() : QByteArray();
    if (package.isEmpty())
        m_error = QStringLiteral("the document could not be packed (%1)").arg(zip.Message());
    return package;
}

bool WordDocumentWriter::Finish()
{
    // Checked here as well as in BuildPackage, so that a missing document is reported ahead of a
    // missing file name.
    if (!m->started) {
        m_error = QStringLiteral("no document was started");
        return false;
    }
    if (m->path.isEmpty()) {
        m_error = QStringLiteral("no file name was given");
        return false;
    }
    // The package is complete in memory before the file is touched; if packing fails, nothing is
    // written and m_error already holds the reason.
    const QByteArray package = BuildPackage();
    if (package.isEmpty())
        return false;
    QString error;
    if (!platform::WriteFileAtomically(m->path, package, &error)) {
        m_error = error;
        return false;
    }
    return true;
}
