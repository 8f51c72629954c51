// How the report document and its print objects write themselves into a
// word-processor document: whole objects at the selection, no layout; the
// word processor breaks the pages.

#include "report/CPrinter.h"
#include "report/CTTable.h"
#include "report/CWordReport.h"
#include "report/PrintObject.h"
#include "report/WordDocumentWriter.h"

#include "common/Globals.h"

namespace {

QString FamilyName(int family)
{
    switch (family) {
    case 1: return g_style.fontFamilyReportA;
    case 2: return g_style.fontFamilyReportB;
    default: return g_style.fontFamilyUi;
    }
}

void BreakIfPending(CWordReport& word)
{
    if (g_reports.wordBreakPending) {
        word.NewParagraph();
        g_reports.wordBreakPending = false;
    }
}

} // namespace

void CParagraph::ExportToWord(CWordReport& word)
{
    BreakIfPending(word);
    word.SetAlignment(m_alignment);
    for (const TextRun& run : m_runs) {
        word.SetFont(run.size, FamilyName(run.family), run.style);
        word.TypeText(run.text);
    }
    g_reports.wordBreakPending = true;
}

void CPicture::ExportToWord(CWordReport& word)
{
    // The text that follows continues the picture's paragraph.
    BreakIfPending(word);
    word.InsertPicture(m_picWidth, m_picHeight, m_bitmap);
}

void CTTable::ExportToWord(CWordReport& word)
{
    BreakIfPending(word);
    word.SetAlignment(m_alignment);
    word.AddTable(m_rows, m_columns, m_columnWidths.data(), m_rowHeights.data(), m_alignment);
    // The word processor breaks the table over pages itself.
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            word.SelectCell(r + 1, c + 1);
            g_reports.wordBreakPending = false;
            for (CPrintObject* o = Cell(r, c)->Contents(); o; o = o->Next())
                o->ExportToWord(word);
        }
    }
    word.MoveToEnd();
}

bool CPrinter::ExportToWord(QString* error)
{
    WordDocumentWriter writer;
    return ExportToWord(writer, error);
}

bool CPrinter::ExportToWord(CWordReport& word, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_first)
        return failed(QStringLiteral("the report is empty"));
    if (!g_reports.wordAvailable)
        return failed(QStringLiteral("no document writer"));
    g_reports.wordApp = &word;
    struct Detach
    {
        ~Detach() { g_reports.wordApp = nullptr; }
    } detach;
    if (!word.NewDocument())
        return failed(word.ErrorString());

    g_reports.pageLandscape = m_landscape;
    word.PageSetup(m_marginRight, m_marginBottom);
    word.SaveAs();
    word.SetOrientation();
    g_fontCollection.Clear();
    g_reports.wordBreakPending = false;

    // The title is ordinary text at the top of the document and again after
    // every page break of the body; the word processor's own page breaks do
    // not repeat it.
    auto exportTitle = [&] {
        for (CPrintObject* o = m_title.First(m_landscape); o; o = o->Next())
            o->ExportToWord(word);
    };
    exportTitle();
    for (CPrintObject* o = m_first.get(); o; o = o->Next()) {
        if (o->IsPageBreak()) {
            // The break ends the paragraph before it, even a picture's
            // that text would continue: the title opens a paragraph of its
            // own on the new page.
            word.InsertPageBreak();
            g_reports.wordBreakPending = true;
            exportTitle();
        } else {
            o->ExportToWord(word);
        }
    }
    g_fontCollection.Clear();
    word.SetHeaderFooter();
    m_pageTotal = 0;
    if (!word.Finish())
        return failed(word.ErrorString());
    return true;
}
