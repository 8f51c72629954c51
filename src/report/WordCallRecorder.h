#pragma once

#include "report/CWordReport.h"

#include <QStringList>

// Keeps every call as one line of text ("SetFont 22 Liberation Sans 1",
// "TypeText Hello"), numbers in the C locale; pictures as
// "InsertPicture <w> <h> <pixel width>x<pixel height>". NewDocument and
// Finish answer what the test asks.
class WordCallRecorder : public CWordReport
{
public:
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
    QString ErrorString() const override { return failure; }

    QStringList calls;
    bool newDocumentResult = true;
    bool finishResult = true;
    QString failure;
};
