/*
 * Lays out and draws the pieces of a report, paragraphs and pictures kept in a linked list where
 * each object owns the next. Layout takes the y at which an object starts and returns the y for
 * what follows it; what runs off the page is split or moved into further objects inserted behind,
 * with page breaks between them. Draw works from the lines, picture and heights stored by then, so
 * text must be laid out before it is drawn. Words refer to their fonts by index into the shared
 * g_fontCollection, while title heights and the margins for turned pictures come from g_reports.
 */
#include "report/PrintObject.h"

#include "common/Globals.h"

#include <QPainter>

#include <cmath>

CFontCollection g_fontCollection;

CPrintObject::~CPrintObject()
{
    // The followers are released in a loop; left to the members' own destructors, each object
    // would destroy the next from inside itself and a long report would nest that deep.
    DeletePrintList(m_next);
}

CPrintObject* CPrintObject::InsertAfter(std::unique_ptr<CPrintObject> obj)
{
    CPrintObject* raw = obj.get();
    // The old followers must go to obj before m_next is overwritten, or they would be destroyed.
    // Followers that obj already had are lost here, so pass a single, non-null object.
    obj->m_next = std::move(m_next);
    m_next = std::move(obj);
    return raw;
}

void DeletePrintList(std::unique_ptr<CPrintObject>& first)
{
    while (first) {
        // Detaching the rest first means that the assignment below destroys just one object, with
        // nothing hanging from it.
        std::unique_ptr<CPrintObject> rest = first->TakeNext();
        first = std::move(rest);
    }
}

float CurrentTitleHeight()
{
    // This is the y at which content starts on a page opened by a split, so Layout counts
    // continuations from here.
    return g_reports.pageLandscape ? g_reports.titleHeightLandscape : g_reports.titleHeightPortrait;
}

int CFontCollection::GetFont(float size, int family, int style)
{
    // An unknown family becomes 0 before the search, so it shares the entries of family 0 and adds
    // no duplicates.
    if (family < 0 || family > 2)
        family = 0;
    for (size_t i = 0; i < m_fonts.size(); ++i) {
        const ReportFont& f = m_fonts[i];
        // Sizes closer than 0.01 count as equal: asking for 10.005 returns the entry made for 10.
        if (f.family == family && f.style == style && std::fabs(f.size - size) < 0.01f)
            return int(i);
    }
    m_fonts.push_back({family, style, size});
    return int(m_fonts.size()) - 1;
}

const ReportFont* CFontCollection::Get(int index) const
{
    if (index < 0 || index >= int(m_fonts.size()))
        return nullptr;
    // The pointer leads into the vector and may dangle once GetFont adds a font, so copy the font
    // if it has to outlive that.
    return &m_fonts[size_t(index)];
}

// ---- CParagraph ----------------------------------------------------------

void CParagraph::SetDefaultFont(int family, float size, int style, int alignment)
{
    m_family = family;
    m_size = size;
    m_style = style;
    m_alignment = alignment;
}

void CParagraph::SetFontFamily(int f)
{
    // The flag stays up until text is appended: switching to another family and back still starts
    // a new run, though with the same font.
    if (f != m_family)
        m_fontChanged = true;
    m_family = f;
}

void CParagraph::SetFontStyle(int s)
{
    if (s != m_style)
        m_fontChanged = true;
    m_style = s;
}

void CParagraph::SetFontSize(float p)
{
    if (p != m_size)
        m_fontChanged = true;
    m_size = p;
}

void CParagraph::AppendText(const QString& text)
{
    // A run keeps the font that was current when it was opened; text joins the last run as long as
    // no setter has reported a change.
    if (m_runs.empty() || m_fontChanged) {
        m_runs.push_back({text, m_family, m_size, m_style});
        m_fontChanged = false;
    } else {
        m_runs.back().text += text;
    }
}

// Closes a line of words: drops the blank at its end, aligns the baselines, stretches the gaps if
// asked, then stores the line and leaves an empty one for the caller to fill.
void CParagraph::FinishLine(TextLine& line, float width, bool justify)
{
    if (!line.words.empty()) {
        // The last word's gap was counted when the word was added. Left in, it would shift
        // right-aligned and centred lines and spoil the justified width.
        line.width -= line.words.back().gap;
        line.words.back().gap = 0;
    }
    float maxBase = 0;
    for (const LineWord& w : line.words)
        maxBase = std::max(maxBase, w.baseline);
    // Words in smaller fonts are moved down so that all share the lowest baseline: with baselines
    // of 4 and 3 mm the offsets are 0 and 1.
    for (LineWord& w : line.words)
        w.offset = maxBase - w.baseline;
    if (justify) {
        float gaps = 0;
        for (const LineWord& w : line.words)
            gaps += w.gap;
        // The spare width is shared in proportion to the gaps: with 10 mm to spare, gaps of 2 and
        // 3 mm grow by 4 and 6. A line without gaps, such as a single word, keeps its width.
        if (gaps > 0) {
            const float extra = width - line.width;
            for (LineWord& w : line.words)
                w.gap += extra * (w.gap / gaps);
            line.width = width;
        }
    }
    m_lines.push_back(std::move(line));
    line = TextLine();
}

// Breaks the runs into lines no wider than width, then places the lines from y on and splits the
// paragraph where pageHeight is passed. A pageHeight of 0 or less means no page limit. The result
// is the y below the last line, on the last page reached.
float CParagraph::Layout(const TextMeasurer& m, float width, float y, float pageHeight)
{
    m_lines.clear();
    m_height = 0;
    TextLine line;
    bool haveLine = false;
    std::vector<WordSpan> spans;
    std::vector<TextExtent> extents;
    for (const TextRun& run : m_runs) {
        const int fontIndex = g_fontCollection.GetFont(run.size, run.family, run.style);
        // Copied, because the collection may move its entries when a font is added.
        const ReportFont font = *g_fontCollection.Get(fontIndex);
        const float spaceWidth = m.Measure(font, QStringLiteral(" ")).width;
        // The run's words, as positions in its text, measured together.
        const QString& text = run.text;
        const qsizetype length = text.size();
        spans.clear();
        for (qsizetype pos = 0; pos < length;) {
            while (pos < length && text[pos] == u' ')
                ++pos;
            if (pos >= length)
                break;
            qsizetype end = text.indexOf(u' ', pos);
            if (end < 0)
                end = length;
            spans.push_back({pos, end - pos});
            pos = end;
        }
        m.MeasureWords(font, text, spans, extents);
        bool dropRest = false;
        for (size_t i = 0; i < spans.size() && !dropRest; ++i) {
            const qsizetype end = spans[i].start + spans[i].length;
            qsizetype pos = spans[i].start;
            while (pos < end) {
                const QString word = text.mid(pos, end - pos);
                haveLine = true;
                // The rest of a word that was cut is measured anew.
                TextExtent e = pos == spans[i].start ? extents[i] : m.Measure(font, word);
                // The gap of the previous word is already in line.width, but this word's own gap
                // is not tested: a blank may hang over the edge, since FinishLine removes it.
                if (line.width + e.width <= width) {
                    // A blank after the word gives it a gap.
                    const float gap = end < length ? spaceWidth : 0;
                    line.height = std::max(line.height, e.height);
                    line.words.push_back({word, fontIndex, e.width, gap, e.baseline, e.baseline});
                    line.width += e.width + gap;
                    break;
                }
                if (!line.words.empty()) {
                    // The word starts the next line.
                    FinishLine(line, width, m_alignment == 3);
                    haveLine = false;
                    // pos has not moved, so the same word is tried again on the empty line, where
                    // it either fits or is cut.
                    continue;
                }
                // One word wider than the line: cut it to what fits.
                QString cut = word;
                // The whole word is known to be too wide, so a character goes before each
                // measurement, and the first prefix that fits is the longest. If 4 characters fit,
                // a word of 10 becomes pieces of 4, 4 and 2, the last placed like an ordinary
                // word.
                while (!cut.isEmpty()) {
                    cut.chop(1);
                    e = m.Measure(font, cut);
                    if (!cut.isEmpty() && e.width <= width)
                        break;
                }
                if (cut.isEmpty()) {
                    line = TextLine();
                    haveLine = false;
                    dropRest = true;   // not even one character fits: the rest of this run is dropped
                    break;
                }
                pos += cut.size();
                line.words.push_back({cut, fontIndex, e.width, 0, 0, e.baseline});
                line.height = e.height;
                line.width = e.width;
                // Stored without FinishLine: a single piece has no gap to drop and no other
                // baseline to meet.
                m_lines.push_back(std::move(line));
                line = TextLine();
                haveLine = false;
            }
        }
    }
    // The paragraph's last line is never justified.
    if (haveLine && !line.words.empty())
        FinishLine(line, width, false);

    // Without any line, as with no text or only blanks, the paragraph still takes the height of
    // one blank in its current font.
    if (m_lines.empty()) {
        const int fi = g_fontCollection.GetFont(m_size, m_family, m_style);
        m_height = m.Measure(*g_fontCollection.Get(fi), QStringLiteral(" ")).height;
        if (pageHeight > 0 && y + m_height > pageHeight) {
            m_pageBreak = true;
            m_laidOut = true;
            auto cont = std::make_unique<CParagraph>();
            cont->m_height = m_height;
            cont->m_laidOut = true;
            InsertAfter(std::move(cont));
            return CurrentTitleHeight() + m_height;
        }
        m_laidOut = true;
        return y + m_height;
    }

    float running = y;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        // With a page height of 100, a title of 20 and y = 70, six lines of 20 split as follows:
        // one stays, four fill the next page from 20 to 100, and the last goes on a third page, so
        // 40 is returned.
        if (pageHeight > 0 && running + m_lines[i].height > pageHeight) {
            // Split at line i; the lines from i on move to continuations.
            std::vector<TextLine> moved(std::make_move_iterator(m_lines.begin() + long(i)),
                                        std::make_move_iterator(m_lines.end()));
            m_lines.resize(i);
            m_laidOut = true;
            CPrintObject* tail = this;
            // If not even the first line fits, this object itself turns into the page break;
            // otherwise a CNewPage is put behind the lines that stay.
            if (i == 0) {
                m_pageBreak = true;
                m_height = 0;
            } else {
                auto br = std::make_unique<CNewPage>();
                br->m_laidOut = true;
                tail = tail->InsertAfter(std::move(br));
            }
            const float title = CurrentTitleHeight();
            size_t next = 0;
            for (;;) {
                auto cont = std::make_unique<CParagraph>();
                cont->m_alignment = m_alignment;
                // A continuation has lines but no runs; running Layout on it would clear the lines
                // with nothing to rebuild them from.
                cont->m_laidOut = true;
                running = title;
                // Every continuation takes at least one line, so a line
                // taller than the page cannot hold the layout in a loop.
                do {
                    cont->m_height += moved[next].height;
                    running += moved[next].height;
                    cont->m_lines.push_back(std::move(moved[next]));
                    ++next;
                } while (next < moved.size() && running + moved[next].height <= pageHeight);
                tail = tail->InsertAfter(std::move(cont));
                if (next >= moved.size())
                    return running;
                auto br = std::make_unique<CNewPage>();
                br->m_laidOut = true;
                tail = tail->InsertAfter(std::move(br));
            }
        }
        running += m_lines[i].height;
        m_height += m_lines[i].height;
    }
    m_laidOut = true;
    return y + m_height;
}

float CParagraph::Draw(ReportSurface& g, float x, float y, float width, float maxHeight)
{
    if (m_lines.empty())
        return y + m_height;
    float running = y;
    for (const TextLine& line : m_lines) {
        // Only whole lines are drawn: the first one to pass maxHeight ends the drawing, and the
        // result is the bottom of the last line drawn. A maxHeight of 0 or less sets no limit.
        if (maxHeight > 0 && (running - y) + line.height > maxHeight)
            break;
        float left = x;
        // For a 60 mm line in a width of 100, right alignment starts at x + 40 and centring at x +
        // 20. Justified lines start at x, their gaps being widened already.
        if (m_alignment == 1)
            left = x + width - line.width;
        else if (m_alignment == 2)
            left = x + (width - line.width) * 0.5f;
        for (const LineWord& w : line.words) {
            if (const ReportFont* f = g_fontCollection.Get(w.fontIndex))
                g.DrawText(*f, QPointF(left, running + w.offset), w.text);
            left += w.width + w.gap;
        }
        running += line.height;
    }
    return running;
}

// ---- CPicture ------------------------------------------------------------

void CPicture::SetPicture(const QImage& bitmap, float width, float height, int alignment)
{
    // A deep copy, so later changes to the caller's pixels do not reach the report.
    m_bitmap = bitmap.copy();
    m_picWidth = width;
    m_picHeight = height;
    m_alignment = alignment;
}

// Keeps the picture whole where it can: if it does not fit below y, this object becomes a page
// break and a new CPicture behind it takes over the bitmap. With a page of 250, a title of 20 and
// y = 200, a picture 60 high moves and the result is 80.
float CPicture::Layout(const TextMeasurer&, float, float y, float pageHeight)
{
    if (pageHeight > 0 && y + m_picHeight > pageHeight) {
        m_pageBreak = true;
        m_laidOut = true;
        auto moved = std::make_unique<CPicture>();
        moved->m_bitmap = std::move(m_bitmap);
        m_bitmap = QImage();
        moved->m_picWidth = m_picWidth;
        moved->m_picHeight = m_picHeight;
        moved->m_alignment = m_alignment;
        moved->m_laidOut = true;
        const float title = CurrentTitleHeight();
        CPicture* raw = static_cast<CPicture*>(InsertAfter(std::move(moved)));
        if (title + m_picHeight <= pageHeight) {
            raw->m_height = m_picHeight;
            return title + m_picHeight;
        }
        // Taller than the page below the title: cut at the bottom margin.
        raw->m_height = std::max(0.0f, pageHeight - title);
        // InsertAfter has passed the old followers to the moved picture, so Next() tells whether
        // anything comes after it. The cut picture fills its page, so whatever follows needs a
        // fresh one.
        if (raw->Next()) {
            auto br = std::make_unique<CNewPage>();
            br->m_laidOut = true;
            raw->InsertAfter(std::move(br));
            return title;
        }
        return pageHeight;
    }
    m_laidOut = true;
    m_height = m_picHeight;
    return y + m_picHeight;
}

float CPicture::Draw(ReportSurface& g, float x, float y, float width, float)
{
    if (m_bitmap.isNull() || m_pageBreak)
        return y + m_height;
    float pos = x;
    if (m_alignment == 1)
        pos = x + width - m_picWidth;
    else if (m_alignment == 2)
        pos = x + (width - m_picWidth) * 0.5f;
    // The image is drawn at its full size under a clip, so a cut picture loses its lower part
    // instead of being squeezed. The small margin keeps rounding from counting as a cut.
    const bool cut = m_laidOut && m_height + 1e-4f < m_picHeight;
    if (!g_reports.rotatePicture) {
        if (cut)
            g.SetClip(QRectF(pos, y, m_picWidth, m_height));
        g.DrawImage(QRectF(pos, y, m_picWidth, m_picHeight), m_bitmap);
        if (cut)
            g.ResetClip();
        return y + m_height;
    }
    const QTransform saved = g.WorldTransform();
    // From here on coordinates are mm on the unturned sheet; the clip rectangles below rely on
    // this too, so the reset has to come first.
    g.SetWorldTransform(QTransform());
    const float* r = g_reports.rotatedClipRect;
    const bool cellClip = r[2] > 1.1920929e-7f && r[3] > 1.1920929e-7f;
    // On the turned page, y runs from the sheet's right edge to the left. With a page width of
    // 210, a top margin of 10, y = 50 and a height of 40, the picture spans 110 to 150, its top
    // edge at 150.
    const float dx = g_reports.pageWidth - g_reports.marginTop - y - m_picHeight;
    const float dy = g_reports.marginLeft + pos;
    // A clip rectangle with a real width and height takes precedence over the cut. The cut's own
    // strip ends at the same right edge as the picture, which is where its top lies after turning.
    if (cellClip)
        g.SetClip(QRectF(r[0], r[1], r[2], r[3]));
    else if (cut)
        g.SetClip(QRectF(g_reports.pageWidth - g_reports.marginTop - y - m_height, dy, m_height,
                         m_picWidth));
    QTransform turn;
    turn.rotate(90);
    g.DrawImage(QRectF(dx, dy, m_picHeight, m_picWidth), m_bitmap.transformed(turn));
    // Only the clip made for the cut is lifted here; one taken from rotatedClipRect is still set
    // on return.
    if (cut && !cellClip)
        g.ResetClip();
    g.SetWorldTransform(saved);
    return y + m_height;
}
