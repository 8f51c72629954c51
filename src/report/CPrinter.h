#pragma once

// The report document: builders add text, pictures and page breaks to the
// body or the page title, then Print lays the pages out and draws them.

#include "report/PrintObject.h"

class QPagedPaintDevice;

class CPageTitle
{
public:
    ~CPageTitle() { Clear(); }
    bool IsEmpty() const { return !m_first[0]; }
    // The first object of the portrait or the landscape list.
    CPrintObject* First(bool landscape) const { return m_first[landscape ? 1 : 0].get(); }
    void Clear();
    void AddText(const QString& part);
    void NewParagraph();
    void AddPicture(float widthMm, float heightMm, const QImage& bitmap);
    void AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                  int alignment);
    void SelectCell(int row, int column);
    void EndTable();
    // Font and alignment for what follows, passed on to the last objects.
    void SetFontStyle(int style);
    void SetFontSize(float points);
    void SetAlignment(int alignment);
    void Layout(const TextMeasurer& m, float width);
    void Draw(ReportSurface& g, bool landscape, float width);

    int m_alignment = 0;
    int m_style = 0;
    float m_size = 12.0f;
    int m_family = 0;
    bool m_pending = false;
    bool m_tableOpen = false;

private:
    void Append(int list, std::unique_ptr<CPrintObject> obj);
    std::unique_ptr<CParagraph> MakeParagraph() const;

    std::unique_ptr<CPrintObject> m_first[2];   // portrait, landscape
    CPrintObject* m_last[2] = {nullptr, nullptr};
};

// The world transform of a report page in mm: usable-area (x, y) lands on the
// sheet at (left + x, top + y), on landscape pages at (width - top - y, left + x).
QTransform ReportPageTransform(bool landscape);
void SetPageTransform(ReportSurface& g);

class CPrinter
{
public:
    CPrinter();
    ~CPrinter();
    CPrinter(const CPrinter&) = delete;
    CPrinter& operator=(const CPrinter&) = delete;

    void SetPageLayout(float pageHeight, float pageWidth, float left, float right, float top,
                       float bottom, bool landscape);
    void ClearTitle();
    void SetTitleMode(bool on) { m_titleMode = on; }
    void SetPageNumbering(int total);

    void AddText(const QString& text);
    void NewParagraph();
    void SetFontStyle(int style);
    void SetFontSize(float points);
    void SetAlignment(int alignment);
    void AddPicture(float widthMm, float heightMm, const QImage& bitmap);
    void NewPage();
    // A table of fixed column widths and row heights placed left (0), right
    // (1) or centred (2); the text and pictures that follow go to the
    // selected cell until EndTable.
    void AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                  int alignment);
    void SelectCell(int row, int column);
    void EndTable();

    enum class PrintError
    {
        None,
        EmptyBody,       // nothing in the body (a title alone prints nothing)
        TitleTooHigh,    // the page title leaves no room for the body
        NoPrinter,       // no default printer
        NoPrinterInstalled,   // no printer at all, so none to choose
        OutputFailed,    // the device refused a page or the job
        NoWordWriter,    // no Word document writer in this program
        WordNotWritten,  // the Word document could not be written
    };

    // Prints on the user's default printer (A4, document "TARVEN Kelmora"),
    // or into a Word document. False when nothing was printed; LastError()
    // says why and the caller shows ReportPrintErrorText of it.
    bool Print(bool toWord);
    // Writes the report as a PDF file (A4); the old file stays on failure.
    bool PrintToPdf(const QString& path);
    // Lays out and draws on a paged device whose painter origin is the
    // sheet's top-left corner.
    bool PrintOn(QPagedPaintDevice& device);
    // Lays the document out and draws it page by page on the surface. False
    // for an empty body, a page title as high as the page, or a page that
    // could not be started.
    bool PrintTo(ReportSurface& surface, const TextMeasurer& measurer);
    PrintError LastError() const { return m_error; }
    // What the system said when the output could not be written (empty when
    // it said nothing).
    const QString& LastErrorReason() const { return m_errorReason; }
    // Writes the document into a new word-processor document saved as
    // g_folders.lastReportFile, in one piece. False, with the reason in
    // *error, for an empty body, without a writer, or when the file could
    // not be written (a file already there is kept).
    bool ExportToWord(QString* error = nullptr);
    bool ExportToWord(CWordReport& word, QString* error = nullptr);

    // Usable width and height of a page of the given orientation.
    float UsableWidth(bool landscape) const;
    float UsableHeight(bool landscape) const;
    int PageCount() const { return m_pageCount; }
    // After PrintTo: where the body ends on its last page, in millimetres
    // from the top of the usable area (the page title included).
    float BodyEnd() const { return m_bodyEnd; }
    CPrintObject* Body() const { return m_first.get(); }
    CPageTitle& Title() { return m_title; }

private:
    void AddPart(const QString& part);
    void AppendBody(std::unique_ptr<CPrintObject> obj);
    std::unique_ptr<CParagraph> MakeParagraph() const;
    void DrawPageNumber(ReportSurface& g, const TextMeasurer& m, float width);

    CPageTitle m_title;
    bool m_titleMode = false;
    std::unique_ptr<CPrintObject> m_first;
    CPrintObject* m_last = nullptr;
    bool m_pending = false;
    bool m_tableOpen = false;
    int m_alignment = 0;
    int m_style = 0;
    float m_size = 12.0f;
    int m_family = 0;
    float m_marginRight = 10;
    float m_marginBottom = 10;
    bool m_landscape = false;
    int m_pageNumber = 0;
    int m_pageTotal = 0;
    float m_bodyEnd = 0;
    int m_pageCount = 0;
    PrintError m_error = PrintError::None;
    QString m_errorReason;
};

// The text that tells the user why a report was not printed, followed on
// a line of its own by the system's reason when there is one.
QString ReportPrintErrorText(CPrinter::PrintError error, const QString& reason = QString());
// The same for the last output of `doc`.
QString ReportPrintErrorText(const CPrinter& doc);
