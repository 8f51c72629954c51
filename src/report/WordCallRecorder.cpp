/*
 * Turns each call of the Word report interface into one line of text appended to calls, so a whole
 * export can be compared as a list of strings in call order. Margins, orientation and file name
 * are read from the global settings at the moment of the call, so they must be set beforehand.
 * NewDocument and Finish record their line first and then return the result the owner has preset.
 */
#include "report/WordCallRecorder.h"

#include "common/Globals.h"

namespace {

// Seven significant digits hide the noise of a float widened to double: 0.1f gives "0.1", and
// 22.0f gives "22" without a decimal part.
QString num(double v)
{
    return QString::number(v, 'g', 7);
}

} // namespace

bool WordCallRecorder::NewDocument()
{
    calls << QStringLiteral("NewDocument");
    return newDocumentResult;
}

void WordCallRecorder::PageSetup(float rightMarginMm, float bottomMarginMm)
{
    calls << QStringLiteral("PageSetup %1 %2 %3 %4")
                 .arg(num(g_reports.marginLeft), num(g_reports.marginTop), num(rightMarginMm), num(bottomMarginMm));
}

void WordCallRecorder::SaveAs()
{
    calls << QStringLiteral("SaveAs ") + g_folders.lastReportFile;
}

void WordCallRecorder::SetOrientation()
{
    calls << QStringLiteral("SetOrientation %1").arg(g_reports.pageLandscape ? 1 : 0);
}

void WordCallRecorder::SetFont(float size, const QString& name, int style)
{
    calls << QStringLiteral("SetFont %1 %2 %3").arg(num(size), name).arg(style);
}

void WordCallRecorder::SetAlignment(int alignment)
{
    calls << QStringLiteral("SetAlignment %1").arg(alignment);
}

void WordCallRecorder::NewParagraph()
{
    calls << QStringLiteral("NewParagraph");
}

void WordCallRecorder::TypeText(const QString& text)
{
    calls << QStringLiteral("TypeText ") + text;
}

void WordCallRecorder::InsertPageBreak()
{
    calls << QStringLiteral("InsertPageBreak");
}

void WordCallRecorder::MoveToEnd()
{
    calls << QStringLiteral("MoveToEnd");
}

void WordCallRecorder::SelectCell(int row, int column)
{
    calls << QStringLiteral("SelectCell %1 %2").arg(row).arg(column);
}

void WordCallRecorder::AddTable(int rows, int columns, const float* columnWidthsMm, const float* rowHeightsMm,
                                int alignment)
{
    QStringList widths, heights;
    // A null array leaves its list empty and prints as "[]", which keeps "no widths given"
    // distinct from widths of 0.
    for (int i = 0; columnWidthsMm && i < columns; ++i)
        widths << num(columnWidthsMm[i]);
    for (int i = 0; rowHeightsMm && i < rows; ++i)
        heights << num(rowHeightsMm[i]);
    calls << QStringLiteral("AddTable %1 %2 [%3] [%4] %5")
                 .arg(rows)
                 .arg(columns)
                 .arg(widths.join(u' '), heights.join(u' '))
                 .arg(alignment);
}

void WordCallRecorder::InsertPicture(float widthMm, float heightMm, const QImage& bitmap)
{
    // The pixel size stands in for the image, whose content is not recorded.
    calls << QStringLiteral("InsertPicture %1 %2 %3x%4")
                 .arg(num(widthMm), num(heightMm))
                 .arg(bitmap.width())
                 .arg(bitmap.height());
}

void WordCallRecorder::SetHeaderFooter()
{
    calls << QStringLiteral("SetHeaderFooter");
}

bool WordCallRecorder::Finish()
{
    calls << QStringLiteral("Finish");
    return finishResult;
}
