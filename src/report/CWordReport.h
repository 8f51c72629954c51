#pragma once

// The word-processor side of a report export: what the print objects and the
// report document do to write themselves into a document. Operations act at
// the selection, an insertion point that starts at the end of an empty
// document, as in a word processor. Lengths in mm, font sizes in points.
//
// Implementations: WordDocumentWriter (a WordprocessingML package, the
// program's "Word") and WordCallRecorder (keeps the calls, for tests).

#include <QImage>
#include <QString>

class CWordReport
{
public:
    virtual ~CWordReport();

    // Whether documents can be written at all: our own writer always can.
    static bool IsWordAvailable() { return true; }

    // Starts an empty document. False when no document could be started.
    virtual bool NewDocument() = 0;
    // A4 with the report's left and top margins (g_reports) and these.
    virtual void PageSetup(float rightMarginMm, float bottomMarginMm) = 0;
    // Names the file the document is saved to (g_folders.lastReportFile).
    virtual void SaveAs() = 0;
    // The page orientation from g_reports.pageLandscape.
    virtual void SetOrientation() = 0;
    // The font of the text typed next; style bits 1 bold, 2 italic, 4 underline.
    virtual void SetFont(float size, const QString& name, int style) = 0;
    // Alignment of the selection's paragraph, in report values (0 left,
    // 1 right, 2 centred, 3 justified, which is written left-aligned).
    virtual void SetAlignment(int alignment) = 0;
    // Ends the selection's paragraph; the selection moves into the new one.
    virtual void NewParagraph() = 0;
    virtual void TypeText(const QString& text) = 0;
    // A page break at the end of the document; the selection follows it.
    virtual void InsertPageBreak() = 0;
    virtual void MoveToEnd() = 0;
    // Selects (from 1) a cell of the last table added, at its start, and
    // gives it borders.
    virtual void SelectCell(int row, int column) = 0;
    // A table at the end of the document; row alignment 0 left, 1 right,
    // 2 centred. The arrays hold `columns` widths and `rows` heights.
    virtual void AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                          int alignment) = 0;
    // An inline picture of that size at the selection, which moves behind it.
    virtual void InsertPicture(float widthMm, float heightMm, const QImage& bitmap) = 0;
    // The page header "Page <n> of <total>" (texts 401, 402); no footer.
    virtual void SetHeaderFooter() = 0;
    // Saves and closes the document. False when it could not be saved; the
    // file that stood at the path before is then left as it was.
    virtual bool Finish() = 0;
    // Why NewDocument or Finish failed.
    virtual QString ErrorString() const { return {}; }
};
