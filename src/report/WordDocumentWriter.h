#pragma once

// The program's word-processor documents: a WordprocessingML package (.docx)
// built in memory and written to the file in one atomic save by Finish().
//
// The document is a list of paragraphs and tables; the selection is an
// insertion point (paragraph and position in it) in the body or in a table
// cell, and behaves as a word processor's: typed text takes the current font,
// a new paragraph keeps the alignment of the one it ended, a table is added
// at the end of the document with an empty paragraph behind it.
// Millimetres become points by multiplying by 2.85, then twips (x 20) or
// EMU (x 12700). Text that XML cannot carry (control characters but tab,
// lone surrogates, U+FFFE and U+FFFF) is dropped.

#include "report/CWordReport.h"

#include <QByteArray>

#include <memory>
#include <vector>

class WordDocumentWriter : public CWordReport
{
public:
    // Tables larger than these are refused, as word processors refuse them.
    static constexpr int MaxTableColumns = 63;
    static constexpr int MaxTableRows = 32767;

    WordDocumentWriter();
    ~WordDocumentWriter() override;

    bool NewDocument() override;
    void PageSetup(float rightMarginMm, float bottomMarginMm) override;
    void SaveAs() override;
    void SetOrientation() override;
    void SetFont(float size, const QString& name, int style) override;
    void SetAlignment(int alignment) override;
    void NewParagraph() override;
    void TypeText(const QString& text) override;
    void InsertPageBreak() override;
    void MoveToEnd() override;
    void SelectCell(int row, int column) override;
    void AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                  int alignment) override;
    void InsertPicture(float widthMm, float heightMm, const QImage& bitmap) override;
    void SetHeaderFooter() override;
    bool Finish() override;
    QString ErrorString() const override { return m_error; }

    // The whole package as Finish() writes it; empty when it could not be
    // built (ErrorString() says why).
    QByteArray BuildPackage();
    // The main part, word/document.xml.
    QByteArray DocumentXml() const;

    static int MmToTwips(float mm);
    static qint64 MmToEmu(float mm);
    // The text without the characters XML cannot carry.
    static QString XmlSafe(const QString& text);

private:
    struct Model;
    std::unique_ptr<Model> m;
    QString m_error;
};
