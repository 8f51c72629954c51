/*
 * Builds a grid of cells, lays it out over pages and draws it. InitTable creates the cells, after
 * which the text, picture and font calls go to the one cell chosen by SelectCell. Layout lays out
 * each cell, counts the rows that fit and moves the others into continuation tables, which it
 * links into the print list behind this one with page breaks between them. Draw relies on the row
 * count set there, so Layout has to run first.
 */
#include "report/CTTable.h"

#include "common/Globals.h"

// ---- CCells ----------------------------------------------------------------

std::unique_ptr<CParagraph> CCells::MakeParagraph() const
{
    auto p = std::make_unique<CParagraph>();
    p->SetDefaultFont(m_family, m_size, m_style, m_alignment);
    return p;
}

// Takes ownership of obj and links it at the end. The raw pointer is fetched before the move
// empties obj; m_last owns nothing and must point at the list's final item.
void CCells::Append(std::unique_ptr<CPrintObject> obj)
{
    CPrintObject* raw = obj.get();
    if (m_last)
        m_last->SetNext(std::move(obj));
    else
        m_first = std::move(obj);
    m_last = raw;
}

void CCells::AddText(const QString& text)
{
    // A pending break is turned into a paragraph only when text arrives. As AddPicture also sets
    // the flag, text after a picture gets its own paragraph instead of going to the picture.
    if (!m_first || m_newParagraph) {
        Append(MakeParagraph());
        m_newParagraph = false;
    }
    m_last->AppendText(text);
}

void CCells::AddPicture(const QImage& bitmap, float width, float height, int alignment)
{
    auto pic = std::make_unique<CPicture>();
    pic->SetPicture(bitmap, width, height, alignment);
    Append(std::move(pic));
    m_newParagraph = true;
}

// The first call only marks a break, and a second one in a row adds the empty line. Text "a", two
// calls, then text "b" gives three paragraphs: a, an empty one and b.
void CCells::NewParagraph()
{
    if (m_newParagraph)
        Append(MakeParagraph());   // an empty line
    else
        m_newParagraph = true;
}

// Like the three setters below, stores the value for paragraphs made later and also passes it to
// the last item, even if a new paragraph is already pending.
void CCells::SetFontFamily(int f)
{
    m_family = f;
    if (m_last)
        m_last->SetFontFamily(f);
}

void CCells::SetFontStyle(int s)
{
    m_style = s;
    if (m_last)
        m_last->SetFontStyle(s);
}

void CCells::SetFontSize(float p)
{
    m_size = p;
    if (m_last)
        m_last->SetFontSize(p);
}

void CCells::SetAlignment(int a)
{
    m_alignment = a;
    if (m_last)
        m_last->SetAlignment(a);
}

void CCells::Reserved()
{
    for (CPrintObject* o = m_first.get(); o; o = o->Next())
        o->Reserved();
}

void CCells::Layout(const TextMeasurer& m)
{
    float y = 0;
    for (CPrintObject* o = m_first.get(); o; o = o->Next()) {
        y = o->Layout(m, m_width, y, 0);
        // Reaching the bottom exactly counts as full: in a cell 10 high, an item ending at 10
        // stays and those after it are deleted for good. m_last must then move back to the kept
        // item, or it would point at a deleted one.
        if (y >= m_height) {
            // The content crossing the bottom stays and is clipped when drawn.
            std::unique_ptr<CPrintObject> rest = o->TakeNext();
            DeletePrintList(rest);
            m_last = o;
            break;
        }
    }
}

void CCells::Draw(ReportSurface& g, float x, float y)
{
    const QRectF cell(x, y, m_width, m_height);
    g.SetClip(cell);
    float running = y;
    for (CPrintObject* o = m_first.get(); o; o = o->Next()) {
        const bool turned = g_reports.pageLandscape && o->IsPicture();
        if (turned) {
            // The cell in unrotated device millimetres, for the turned picture.
            g_reports.rotatePicture = true;
            // The page is turned, so the height becomes the rectangle's width, and its left edge
            // is measured back from the page width. With page width 210, top margin 10, y 50 and
            // height 20, it is 210 - 10 - 50 - 20 = 130.
            g_reports.rotatedClipRect[0] = g_reports.pageWidth - g_reports.marginTop - y - m_height;
            g_reports.rotatedClipRect[1] = g_reports.marginLeft + x;
            g_reports.rotatedClipRect[2] = m_height;
            g_reports.rotatedClipRect[3] = m_width;
        }
        running = o->Draw(g, x, running, m_width, m_height);
        if (turned) {
            // Sets the cell's clip again for the items that follow and clears the shared rotation
            // state, so that it applies to this picture only.
            g.SetClip(cell);
            g_reports.rotatePicture = false;
            for (float& v : g_reports.rotatedClipRect)
                v = 0;
        }
    }
    g.ResetClip();
}

// ---- CTTable ---------------------------------------------------------------

CCells* CTTable::Cell(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    // Cells lie row by row: with 3 columns, row 2, column 1 is index 7.
    return m_cells[size_t(row) * size_t(m_columns) + size_t(column)].get();
}

void CTTable::InitTable(int rows, int columns, const float* columnWidths, const float* rowHeights,
                        int alignment)
{
    // Bad arguments leave an existing grid as it was.
    if (rows <= 0 || columns <= 0 || !columnWidths || !rowHeights)
        return;
    m_rows = rows;
    m_columns = columns;
    m_columnWidths.assign(columnWidths, columnWidths + columns);
    m_rowHeights.assign(rowHeights, rowHeights + rows);
    m_cells.clear();
    m_cells.reserve(size_t(rows) * size_t(columns));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            auto cell = std::make_unique<CCells>();
            cell->m_width = m_columnWidths[size_t(c)];
            cell->m_height = m_rowHeights[size_t(r)];
            // The defaults are copied now, so SetDefaultFont affects only grids created after it.
            // Its alignment argument is ignored; cells start with 0.
            cell->m_family = m_defFamily;
            cell->m_size = m_defSize;
            cell->m_style = m_defStyle;
            cell->m_alignment = 0;
            m_cells.push_back(std::move(cell));
        }
    }
    m_totalWidth = 0;
    for (float w : m_columnWidths)
        m_totalWidth += w;
    m_alignment = alignment;
    m_selRow = 0;
    m_selColumn = 0;
}

void CTTable::SetDefaultFont(int family, float size, int style, int)
{
    m_defFamily = family;
    m_defSize = size;
    m_defStyle = style;
}

void CTTable::SelectCell(int row, int column)
{
    // An invalid position keeps the previous selection, so later content still goes to that cell.
    if (!Cell(row, column))
        return;
    m_selRow = row;
    m_selColumn = column;
}

void CTTable::AddCellText(const QString& text)
{
    if (CCells* cell = Selected())
        cell->AddText(text);
}

void CTTable::AddCellPicture(const QImage& bitmap, float width, float height, int alignment)
{
    if (CCells* cell = Selected())
        cell->AddPicture(bitmap, width, height, alignment);
}

void CTTable::NewCellParagraph()
{
    if (CCells* cell = Selected())
        cell->NewParagraph();
}

void CTTable::Reserved()
{
    for (auto& cell : m_cells)
        if (cell)
            cell->Reserved();
}

void CTTable::SetFontFamily(int f)
{
    if (CCells* cell = Selected())
        cell->SetFontFamily(f);
}

void CTTable::SetFontStyle(int s)
{
    if (CCells* cell = Selected())
        cell->SetFontStyle(s);
}

void CTTable::SetFontSize(float p)
{
    if (CCells* cell = Selected())
        cell->SetFontSize(p);
}

void CTTable::SetAlignment(int a)
{
    if (CCells* cell = Selected())
        cell->SetAlignment(a);
}

std::unique_ptr<CTTable> CTTable::TakeRows(int row)
{
    auto rest = std::make_unique<CTTable>();
    // The moved cells keep the layout they already have, so the new table is marked as laid out.
    // Its m_rowsOnPage and m_height are left for PlaceContinuations to set.
    rest->m_laidOut = true;
    rest->m_rows = m_rows - row;
    rest->m_columns = m_columns;
    rest->m_columnWidths = m_columnWidths;
    rest->m_rowHeights.assign(m_rowHeights.begin() + row, m_rowHeights.end());
    rest->m_totalWidth = m_totalWidth;
    rest->m_alignment = m_alignment;
    rest->m_defFamily = m_defFamily;
    rest->m_defSize = m_defSize;
    rest->m_defStyle = m_defStyle;
    const auto first = m_cells.begin() + long(row) * m_columns;
    rest->m_cells.assign(std::make_move_iterator(first), std::make_move_iterator(m_cells.end()));
    // Moving left null pointers behind; they must go, since Layout and Draw use each cell without
    // a check.
    m_cells.erase(first, m_cells.end());
    m_rowHeights.resize(size_t(row));
    m_rows = row;
    // The selected row may have moved away, so the selection returns to the first cell.
    m_selRow = 0;
    m_selColumn = 0;
    return rest;
}

float CTTable::Layout(const TextMeasurer& m, float, float y, float pageHeight)
{
    for (auto& cell : m_cells)
        cell->Layout(m);
    m_laidOut = true;
    m_height = 0;
    if (m_rows == 0) {
        m_rowsOnPage = 0;
        return y;
    }
    float running = y + m_rowHeights[0];
    CPrintObject* tail = this;
    // A pageHeight of 0 or less means no limit, and the table stays whole.
    if (pageHeight > 0 && running > pageHeight) {
        // Not even the first row fits: the whole table starts the next page.
        m_pageBreak = true;
        m_rowsOnPage = 0;
        return PlaceContinuations(TakeRows(0), tail, pageHeight);
    }
    m_rowsOnPage = 1;
    // A row ending exactly at pageHeight still fits. With y 200, page height 277 and three rows of
    // 30, the ends are 230, 260 and 290: two rows stay, m_height is 60 and the third moves on.
    for (int i = 1; i < m_rows; ++i) {
        if (pageHeight > 0 && running + m_rowHeights[size_t(i)] > pageHeight)
            break;
        running += m_rowHeights[size_t(i)];
        ++m_rowsOnPage;
    }
    m_height = running - y;
    if (m_rowsOnPage == m_rows)
        return running;
    auto br = std::make_unique<CNewPage>();
    br->m_laidOut = true;
    tail = tail->InsertAfter(std::move(br));
    return PlaceContinuations(TakeRows(m_rowsOnPage), tail, pageHeight);
}

float CTTable::PlaceContinuations(std::unique_ptr<CTTable> rest, CPrintObject* tail, float pageHeight)
{
    const float title = CurrentTitleHeight();
    for (;;) {
        // The pointer is kept because the list takes ownership of the table on the next line.
        CTTable* cont = rest.get();
        tail = tail->InsertAfter(std::move(rest));
        float running = title;
        bool cut = false;
        // Without the cut, such a row would never fit and the loop would add tables without end.
        // With a title of 20 and a page height of 277, a row of 300 becomes 257. The cells are not
        // laid out again; their lower height just clips the drawing.
        if (title + cont->m_rowHeights[0] > pageHeight) {
            // A row taller than the page below the title is cut to that
            // height; so every continuation holds at least one row.
            const float h = pageHeight - title;
            cont->m_rowHeights[0] = h;
            for (int c = 0; c < cont->m_columns; ++c)
                cont->m_cells[size_t(c)]->m_height = h;
            cont->m_rowsOnPage = 1;
            running = pageHeight;
            cut = true;
        } else {
            cont->m_rowsOnPage = 0;
            while (cont->m_rowsOnPage < cont->m_rows &&
                   running + cont->m_rowHeights[size_t(cont->m_rowsOnPage)] <= pageHeight) {
                running += cont->m_rowHeights[size_t(cont->m_rowsOnPage)];
                ++cont->m_rowsOnPage;
            }
        }
        cont->m_height = running - title;
        if (cont->m_rowsOnPage == cont->m_rows) {
            if (!cut)
                return running;
            // A cut last row fills its page: what follows starts the next
            // one; with nothing following, no empty page is added.
            if (!tail->Next())
                return pageHeight;
            auto br = std::make_unique<CNewPage>();
            br->m_laidOut = true;
            tail->InsertAfter(std::move(br));
            return title;
        }
        auto br = std::make_unique<CNewPage>();
        br->m_laidOut = true;
        tail = tail->InsertAfter(std::move(br));
        // The rows left over become the next page's table, and the loop ends once a table keeps
        // all of its rows.
        rest = cont->TakeRows(cont->m_rowsOnPage);
    }
}

float CTTable::Draw(ReportSurface& g, float x, float y, float width, float)
{
    if (m_pageBreak)
        return y;
    // With x 20, width 170 and a table 100 wide, the left edge is 90 for alignment 1 and 55 for
    // alignment 2.
    float left = x;
    if (m_alignment == 1)
        left = x + width - m_totalWidth;
    else if (m_alignment == 2)
        left = x + (width - m_totalWidth) * 0.5f;
    float rowY = y;
    for (int r = 0; r < m_rowsOnPage && r < m_rows; ++r) {
        float cellX = left;
        for (int c = 0; c < m_columns; ++c) {
            Cell(r, c)->Draw(g, cellX, rowY);
            cellX += m_columnWidths[size_t(c)];
        }
        // Advances by the fixed row height, however much the cells hold.
        rowY += m_rowHeights[size_t(r)];
    }
    return rowY;
}
