/*
 * Collects a report as linked lists of print objects, one for the body and two for the page title,
 * and turns them into pages. The Add and Set calls go to the title, to the selected cell of an
 * open table or to the body, depending on the mode. Print and PrintToPdf open an output and pass
 * through PrintOn to PrintTo, which first lays out the body and counts its pages, then draws them;
 * Word output leaves this path early in Print. Page size, left and top margins, orientation and
 * title heights are kept in the global g_reports, so two documents must not be set up and printed
 * in turns.
 */
#include "report/CPrinter.h"

#include "report/CTTable.h"
#include "report/FontMeasurer.h"
#include "report/PainterSurface.h"
#include "report/ReportPrintJob.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QPageLayout>
#include <QPdfWriter>

// ---- CPageTitle ------------------------------------------------------------

void CPageTitle::Clear()
{
    for (int i = 0; i < 2; ++i) {
        // m_last points into the list being deleted, so it has to be reset together with it.
        DeletePrintList(m_first[i]);
        m_last[i] = nullptr;
    }
    m_alignment = 0;
    m_style = 0;
    m_size = 12.0f;
    m_family = 0;
    m_tableOpen = false;
}

std::unique_ptr<CParagraph> CPageTitle::MakeParagraph() const
{
    auto p = std::make_unique<CParagraph>();
    p->SetDefaultFont(m_family, m_size, m_style, m_alignment);
    return p;
}

void CPageTitle::Append(int list, std::unique_ptr<CPrintObject> obj)
{
    // The list takes ownership, so the raw pointer is read before the move leaves obj empty. List
    // 0 is portrait and list 1 landscape.
    CPrintObject* raw = obj.get();
    if (m_last[list])
        m_last[list]->SetNext(std::move(obj));
    else
        m_first[list] = std::move(obj);
    m_last[list] = raw;
}

void CPageTitle::AddText(const QString& part)
{
    if (m_tableOpen) {
        for (int i = 0; i < 2; ++i)
            m_last[i]->AddCellText(part);
        return;
    }
    // Both lists receive the same content, as separate objects. m_pending is cleared after the
    // loop, not in it: otherwise the landscape list would miss the break and run the text on in
    // its old paragraph.
    for (int i = 0; i < 2; ++i) {
        if (!m_first[i] || m_pending)
            Append(i, MakeParagraph());
        m_last[i]->AppendText(part);
    }
    m_pending = false;
}

void CPageTitle::NewParagraph()
{
    if (m_tableOpen) {
        for (int i = 0; i < 2; ++i)
            m_last[i]->NewCellParagraph();
        return;
    }
    // A first break is only remembered, and the next text opens the paragraph. A second break in a
    // row adds an empty paragraph and leaves the mark set, which gives a blank line.
    if (m_pending) {
        for (int i = 0; i < 2; ++i)
            Append(i, MakeParagraph());
    } else {
        m_pending = true;
    }
}

void CPageTitle::AddPicture(float widthMm, float heightMm, const QImage& bitmap)
{
    if (m_tableOpen) {
        for (int i = 0; i < 2; ++i)
            m_last[i]->AddCellPicture(bitmap, widthMm, heightMm, 2);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        auto pic = std::make_unique<CPicture>();
        pic->SetPicture(bitmap, widthMm, heightMm, 2);
        Append(i, std::move(pic));
    }
    // Makes the next text open a paragraph of its own instead of being appended to the picture,
    // which is now the last object.
    m_pending = true;
}

void CPageTitle::AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                          int alignment)
{
    for (int i = 0; i < 2; ++i) {
        auto table = std::make_unique<CTTable>();
        table->SetDefaultFont(m_family, m_size, m_style, m_alignment);
        table->InitTable(rows, columns, columnWidthsMm, rowHeightsMm, alignment);
        Append(i, std::move(table));
    }
    // From here text, breaks and pictures go to m_last as cell content, until EndTable.
    m_tableOpen = true;
}

void CPageTitle::SelectCell(int row, int column)
{
    if (!m_tableOpen)
        return;
    for (int i = 0; i < 2; ++i)
        m_last[i]->SelectCell(row, column);
}

void CPageTitle::EndTable()
{
    m_tableOpen = false;
    m_pending = true;
}

void CPageTitle::SetFontStyle(int style)
{
    m_style = style;
    for (int i = 0; i < 2; ++i)
        if (m_last[i])
            m_last[i]->SetFontStyle(style);
}

void CPageTitle::SetFontSize(float points)
{
    m_size = points;
    for (int i = 0; i < 2; ++i)
        if (m_last[i])
            m_last[i]->SetFontSize(points);
}

void CPageTitle::SetAlignment(int alignment)
{
    m_alignment = alignment;
    // After a pending break the new alignment is meant for the paragraph still to come; passing it
    // on would realign the finished one. An empty title has no last object to call.
    if (IsEmpty() || m_pending)
        return;
    for (int i = 0; i < 2; ++i)
        m_last[i]->SetAlignment(alignment);
}

void CPageTitle::Layout(const TextMeasurer& m, float width)
{
    // Portrait counts from 10 and landscape from 0. The position after the last object is stored
    // as the title height, which PrintTo checks against the page before it places the body.
    float y = 10.0f;
    for (CPrintObject* o = m_first[0].get(); o; o = o->Next())
        y = o->Layout(m, width, y, 0);
    g_reports.titleHeightPortrait = y;
    y = 0;
    for (CPrintObject* o = m_first[1].get(); o; o = o->Next())
        y = o->Layout(m, width, y, 0);
    g_reports.titleHeightLandscape = y;
}

void CPageTitle::Draw(ReportSurface& g, bool landscape, float width)
{
    float y = 0;
    for (CPrintObject* o = m_first[landscape ? 1 : 0].get(); o; o = o->Next()) {
        // The flag is global, so it is raised just for a picture on a landscape page and dropped
        // right after the call, before another object is drawn.
        g_reports.rotatePicture = landscape && o->IsPicture();
        y = o->Draw(g, 0, y, width, 0);
        g_reports.rotatePicture = false;
    }
}

// ---- page transform ------------------------------------------------------

QTransform ReportPageTransform(bool landscape)
{
    // QTransform applies the step added last to a point first: margins, then the quarter turn,
    // then the shift back onto the sheet. With a page width of 210 and margins of 10, landscape
    // point (5, 20) becomes (15, 30), turns to (-30, 15) and lands at (180, 15). The sheet itself
    // stays portrait.
    QTransform t;
    if (landscape) {
        t.translate(g_reports.pageWidth, 0);
        t.rotate(90);
    }
    t.translate(g_reports.marginLeft, g_reports.marginTop);
    return t;
}

void SetPageTransform(ReportSurface& g)
{
    g.SetWorldTransform(ReportPageTransform(g_reports.pageLandscape));
}

// ---- CPrinter --------------------------------------------------------------

CPrinter::CPrinter()
{
    // Creating a CPrinter overwrites the shared page settings, in millimetres, with A4 portrait
    // and margins of 10. A layout set for another document is lost by this.
    g_reports.pageHeight = 297;
    g_reports.pageWidth = 210;
    g_reports.marginLeft = 10;
    g_reports.marginTop = 10;
    g_reports.pageLandscape = false;
}

CPrinter::~CPrinter()
{
    DeletePrintList(m_first);
    m_title.Clear();
}

void CPrinter::SetPageLayout(float pageHeight, float pageWidth, float left, float right, float top,
                             float bottom, bool landscape)
{
    // The layout is fixed once the body has its first object, and later calls are ignored without
    // notice. Title content does not lock it.
    if (m_first)
        return;
    g_reports.pageHeight = pageHeight;
    g_reports.pageWidth = pageWidth;
    g_reports.marginLeft = left;
    m_marginRight = right;
    g_reports.marginTop = top;
    m_marginBottom = bottom;
    // Kept apart from g_reports.pageLandscape, which changes at page breaks during printing;
    // PrintTo starts both of its passes from this value.
    m_landscape = landscape;
    g_reports.pageLandscape = landscape;
}

void CPrinter::ClearTitle()
{
    if (!m_title.IsEmpty())
        m_title.Clear();
}

void CPrinter::SetPageNumbering(int total)
{
    // Any positive total switches numbering on; PrintTo replaces it with the real page count. It
    // goes back to 0 after drawing, so numbering has to be requested again for another print.
    m_pageNumber = 0;
    m_pageTotal = total;
}

float CPrinter::UsableWidth(bool landscape) const
{
    // Landscape swaps the sides but not the margins. On A4 with margins of 10 the usable width is
    // 210 - 20 = 190 in portrait and 297 - 20 = 277 in landscape.
    const float side = landscape ? g_reports.pageHeight : g_reports.pageWidth;
    return side - g_reports.marginLeft - m_marginRight;
}

float CPrinter::UsableHeight(bool landscape) const
{
    const float side = landscape ? g_reports.pageWidth : g_reports.pageHeight;
    return side - g_reports.marginTop - m_marginBottom;
}

std::unique_ptr<CParagraph> CPrinter::MakeParagraph() const
{
    auto p = std::make_unique<CParagraph>();
    p->SetDefaultFont(m_family, m_size, m_style, m_alignment);
    return p;
}

void CPrinter::AppendBody(std::unique_ptr<CPrintObject> obj)
{
    CPrintObject* raw = obj.get();
    if (m_last)
        m_last->SetNext(std::move(obj));
    else
        m_first = std::move(obj);
    m_last = raw;
}

void CPrinter::AddText(const QString& text)
{
    // Splits at line feeds, each of which becomes a NewParagraph call. In the body "a\n\nb" gives
    // paragraph a, a pending break, an empty paragraph and then b. A final line feed leaves just
    // the pending mark, and an empty string does nothing.
    QString rest = text;
    for (;;) {
        const int lf = rest.indexOf(u'\n');
        if (lf < 0) {
            if (!rest.isEmpty())
                AddPart(rest);
            return;
        }
        if (lf > 0)
            AddPart(rest.left(lf));
        NewParagraph();
        rest = rest.mid(lf + 1);
    }
}

void CPrinter::AddPart(const QString& part)
{
    // Title mode is tested before m_tableOpen, because the title keeps its own table state; a
    // table left open in the body is not touched by title text.
    if (m_titleMode) {
        m_title.AddText(part);
        return;
    }
    if (m_tableOpen) {
        m_last->AddCellText(part);
        return;
    }
    if (!m_first || m_pending) {
        AppendBody(MakeParagraph());
        m_pending = false;
    }
    m_last->AppendText(part);
}

void CPrinter::NewParagraph()
{
    if (m_titleMode) {
        m_title.NewParagraph();
        return;
    }
    if (m_tableOpen) {
        m_last->NewCellParagraph();
        return;
    }
    if (m_pending)
        AppendBody(MakeParagraph());
    else
        m_pending = true;
}

void CPrinter::SetFontStyle(int style)
{
    if (m_titleMode) {
        m_title.SetFontStyle(style);
        return;
    }
    m_style = style;
    if (m_last)
        m_last->SetFontStyle(style);
}

void CPrinter::SetFontSize(float points)
{
    if (m_titleMode) {
        m_title.SetFontSize(points);
        return;
    }
    m_size = points;
    if (m_last)
        m_last->SetFontSize(points);
}

void CPrinter::SetAlignment(int alignment)
{
    if (m_titleMode) {
        m_title.SetAlignment(alignment);
        return;
    }
    m_alignment = alignment;
    if (m_last)
        m_last->SetAlignment(alignment);
}

void CPrinter::AddPicture(float widthMm, float heightMm, const QImage& bitmap)
{
    if (m_titleMode) {
        m_title.AddPicture(widthMm, heightMm, bitmap);
        return;
    }
    if (m_tableOpen) {
        m_last->AddCellPicture(bitmap, widthMm, heightMm, 2);
        return;
    }
    auto pic = std::make_unique<CPicture>();
    pic->SetPicture(bitmap, widthMm, heightMm, 2);
    AppendBody(std::move(pic));
    m_pending = true;
}

void CPrinter::NewPage()
{
    if (m_titleMode)
        return;
    // A page break ends an open table: the break becomes m_last, which can no longer take cell
    // content. The pending mark makes the next text start a new paragraph behind the break.
    m_tableOpen = false;
    AppendBody(std::make_unique<CNewPage>(0));
    m_pending = true;
}

void CPrinter::AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                        int alignment)
{
    if (m_titleMode) {
        m_title.AddTable(rows, columns, columnWidthsMm, rowHeightsMm, alignment);
        return;
    }
    // A table inside a table is ignored. Cell calls go through m_last, so the open table has to
    // remain the last object.
    if (m_tableOpen)
        return;
    auto table = std::make_unique<CTTable>();
    table->SetDefaultFont(m_family, m_size, m_style, m_alignment);
    table->InitTable(rows, columns, columnWidthsMm, rowHeightsMm, alignment);
    AppendBody(std::move(table));
    m_tableOpen = true;
}

void CPrinter::SelectCell(int row, int column)
{
    if (m_titleMode) {
        m_title.SelectCell(row, column);
        return;
    }
    if (m_tableOpen)
        m_last->SelectCell(row, column);
}

void CPrinter::EndTable()
{
    if (m_titleMode) {
        m_title.EndTable();
        return;
    }
    m_tableOpen = false;
    m_pending = true;
}

void CPrinter::DrawPageNumber(ReportSurface& g, const TextMeasurer& m, float width)
{
    if (m_pageTotal <= 0)
        return;
    // A temporary paragraph outside the lists, placed at the top of the usable area; it does not
    // move the y at which the title or the body starts. Each arg call applies to its own literal,
    // so a percent sign in the language texts is left alone.
    CParagraph p;
    p.SetDefaultFont(0, 10.0f, 0, 1);
    p.AppendText(LangText(401) + QStringLiteral(" %1 ").arg(m_pageNumber) + LangText(402) +
                 QStringLiteral(" %1").arg(m_pageTotal));
    p.Layout(m, width, 0, 0);
    p.Draw(g, 0, 0, width, 0);
}

bool CPrinter::Print(bool toWord)
{
    m_error = PrintError::None;
    m_errorReason.clear();
    if (!m_first) {
        m_error = PrintError::EmptyBody;
        return false;
    }
    if (toWord) {
        QString reason;
        if (ExportToWord(&reason))
            return true;
        // The empty body was ruled out above, so what remains is a missing writer or a failed
        // write. The system's reason is kept for the latter alone.
        m_error = g_reports.wordAvailable ? PrintError::WordNotWritten : PrintError::NoWordWriter;
        if (m_error == PrintError::WordNotWritten)
            m_errorReason = reason;
        return false;
    }
    // The opener is tested before it is called, since none may be installed. Without an opener, or
    // when it returns no job, the printer query decides which error the user sees.
    std::unique_ptr<ReportPrintJob> job = ReportPrinter() ? ReportPrinter()() : nullptr;
    if (!job) {
        m_error = PrintersInstalled() ? PrintError::NoPrinter : PrintError::NoPrinterInstalled;
        return false;
    }
    const bool printed = PrintOn(job->Device());
    // The job is finished even when drawing failed. In that case the error set by PrintOn stays,
    // and OutputFailed is set here only if the pages were drawn but the job was refused.
    const bool accepted = job->Finish();
    if (printed && !accepted)
        m_error = PrintError::OutputFailed;
    return printed && accepted;
}

bool CPrinter::PrintToPdf(const QString& path)
{
    m_error = PrintError::None;
    m_errorReason.clear();
    if (!m_first) {
        m_error = PrintError::EmptyBody;
        return false;
    }
    platform::AtomicFile file(path);
    if (!file.open()) {
        m_error = PrintError::OutputFailed;
        m_errorReason = file.errorString();
        return false;
    }
    bool ok = false;
    {
        // This scope destroys the writer before the file is committed or discarded, so the writer
        // cannot touch the file afterwards.
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(QStringLiteral("TARVEN Kelmora"));
        writer.setCreator(QStringLiteral("TARVEN Kelmora"));
        // Zero margins put the painter's origin at the corner of the sheet, as PrintOn requires;
        // the report's margins come from ReportPageTransform. The page is portrait even for
        // landscape reports, whose content is turned by that transform.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        ok = PrintOn(writer);
    }
    if (!ok) {
        file.discard();
        return false;
    }
    if (!file.commit()) {
        m_error = PrintError::OutputFailed;
        m_errorReason = file.errorString();
        return false;
    }
    return true;
}

bool CPrinter::PrintOn(QPagedPaintDevice& device)
{
    m_error = PrintError::None;
    if (!m_first) {
        m_error = PrintError::EmptyBody;
        return false;
    }
    QPainter painter;
    if (!painter.begin(&device)) {
        m_error = PrintError::OutputFailed;
        return false;
    }
    PainterSurface surface(painter, device);
    const FontMeasurer measurer;
    const bool ok = PrintTo(surface, measurer);
    // end() is called in either case because it stands first in the condition. If PrintTo has
    // already failed, its more exact error is not overwritten.
    if (!painter.end() && ok) {
        m_error = PrintError::OutputFailed;
        return false;
    }
    return ok;
}

bool CPrinter::PrintTo(ReportSurface& g, const TextMeasurer& m)
{
    m_error = PrintError::None;
    if (!m_first) {
        m_error = PrintError::EmptyBody;
        return false;
    }
    bool landscape = m_landscape;
    g_reports.pageLandscape = landscape;
    float W = UsableWidth(landscape);
    float H = UsableHeight(landscape);
    g_fontCollection.Clear();
    if (m_title.IsEmpty()) {
        // The heights are global and may still hold those of an earlier document, so an empty
        // title has to reset them.
        g_reports.titleHeightPortrait = 0;
        g_reports.titleHeightLandscape = 0;
    } else {
        m_title.Layout(m, UsableWidth(false));
    }
    // A title that leaves no room for the body would give pages without end.
    if (g_reports.titleHeightPortrait >= UsableHeight(false) ||
        g_reports.titleHeightLandscape >= UsableHeight(true)) {
        // Both orientations are tested, whichever the document uses, because a page break can
        // switch between them. On A4 with margins of 10, a landscape title height of 190 or more
        // is refused even if all pages are portrait.
        g_fontCollection.Clear();
        m_error = PrintError::TitleTooHigh;
        return false;
    }

    // Orientation 1 is portrait and 2 landscape; another value keeps the current one. W and H have
    // to change together with g_reports.pageLandscape, from which SetPageTransform takes the
    // direction.
    auto switchTo = [&](int orientation) {
        if (orientation == 1 || orientation == 2) {
            landscape = orientation == 2;
            g_reports.pageLandscape = landscape;
            W = UsableWidth(landscape);
            H = UsableHeight(landscape);
        }
    };

    // First pass: layout. Layout may link page breaks and continuations
    // behind an object; they are met next.
    int pages = 1;
    float y = CurrentTitleHeight();
    for (CPrintObject* o = m_first.get(); o; o = o->Next()) {
        if (o->IsPageBreak()) {
            switchTo(o->GetPageOrientation());
            // A break already marked as laid out still counts as a page but leaves y as the Layout
            // before it returned it. Other breaks start the next page below the title.
            if (!o->m_laidOut)
                y = CurrentTitleHeight();
        } else if (!o->m_laidOut) {
            y = o->Layout(m, W, y, H);
        }
        if (o->IsPageBreak())
            ++pages;
    }
    m_pageCount = pages;
    m_bodyEnd = y;
    // The real total is known only after the first pass, and numbers are drawn in the second, so
    // page 1 can already show it.
    if (m_pageTotal > 0)
        m_pageTotal = pages;

    // Second pass: drawing.
    landscape = m_landscape;
    g_reports.pageLandscape = landscape;
    W = UsableWidth(landscape);
    H = UsableHeight(landscape);
    m_pageNumber = 1;
    bool ok = true;
    auto startPage = [&]() {
        SetPageTransform(g);
        DrawPageNumber(g, m, W);
        // The literal has to be a float: both returns of the lambda must have the same type, that
        // of CurrentTitleHeight.
        if (m_title.IsEmpty())
            return 0.0f;
        m_title.Draw(g, landscape, W);
        return CurrentTitleHeight();
    };
    y = startPage();
    for (CPrintObject* o = m_first.get(); o && ok; o = o->Next()) {
        if (o->IsPageBreak()) {
            // The orientation is switched before startPage, which sets the transform and draws the
            // number and the title for the new page. The page number rises once the device has
            // accepted the page.
            switchTo(o->GetPageOrientation());
            if (!g.NewPage()) {
                m_error = PrintError::OutputFailed;
                ok = false;
                break;
            }
            ++m_pageNumber;
            y = startPage();
            continue;
        }
        g_reports.rotatePicture = landscape && o->IsPicture();
        y = o->Draw(g, 0, y, W, 0);
        g_reports.rotatePicture = false;
    }
    g_fontCollection.Clear();
    m_pageTotal = 0;
    return ok;
}

QString ReportPrintErrorText(const CPrinter& doc)
{
    return ReportPrintErrorText(doc.LastError(), doc.LastErrorReason());
}

QString ReportPrintErrorText(CPrinter::PrintError error, const QString& reason)
{
    // The reason is added for OutputFailed and WordNotWritten; the other texts ignore it.
    const QString why = reason.isEmpty() ? QString() : QStringLiteral("\n") + reason;
    switch (error) {
    case CPrinter::PrintError::None:
        return {};
    case CPrinter::PrintError::EmptyBody:
        return LangText(9503);
    case CPrinter::PrintError::TitleTooHigh:
        return LangText(9502);
    case CPrinter::PrintError::NoPrinter:
        return LangText(9500);
    case CPrinter::PrintError::NoPrinterInstalled:
        return LangText(9505);
    case CPrinter::PrintError::OutputFailed:
        return LangText(9501) + why;
    case CPrinter::PrintError::NoWordWriter:
        return LangText(9504);
    case CPrinter::PrintError::WordNotWritten:
        // The path is filled in before the reason is appended, so a placeholder such as %1 in the
        // system's text is not replaced.
        return LangText(9550).arg(QDir::toNativeSeparators(g_folders.lastReportFile)) + why;
    }
    return LangText(9501);
}

// ---- the printer the top installs ------------------------------------------

namespace {
ReportPrinterOpener& opener()
{
    // A static inside a function is created at the first call, so an opener can be installed even
    // while other global objects are still being set up.
    static ReportPrinterOpener installed;
    return installed;
}

ReportPrintersInstalled& installedQuery()
{
    static ReportPrintersInstalled installed;
    return installed;
}
} // namespace

void SetReportPrintersInstalled(ReportPrintersInstalled installed)
{
    installedQuery() = std::move(installed);
}

bool PrintersInstalled()
{
    // Without an installed query, printers are assumed to exist, so Print then reports NoPrinter
    // and not NoPrinterInstalled.
    return !installedQuery() || installedQuery()();
}

void SetReportPrinterOpener(ReportPrinterOpener o)
{
    opener() = std::move(o);
}

const ReportPrinterOpener& ReportPrinter()
{
    return opener();
}
