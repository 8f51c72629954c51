#pragma once

// A grid of fixed-size cells in a report. The document selects one cell
// after the other and adds text and pictures to it; each cell keeps its own
// little list of paragraphs and pictures. Rows that do not fit on a page move
// to continuation tables on the following pages; no grid lines are drawn.

#include "report/PrintObject.h"

#include <memory>
#include <vector>

class CCells
{
public:
    CCells() = default;
    CCells(const CCells&) = delete;
    CCells& operator=(const CCells&) = delete;
    ~CCells() { DeletePrintList(m_first); }

    void AddText(const QString& text);
    void AddPicture(const QImage& bitmap, float width, float height, int alignment);
    void NewParagraph();
    void SetFontFamily(int f);
    void SetFontStyle(int s);
    void SetFontSize(float p);
    void SetAlignment(int a);
    void Reserved();

    // Lays the contents out from the top of the cell without page limit and
    // drops every content that would start at or below the cell's bottom.
    void Layout(const TextMeasurer& m);
    void Draw(ReportSurface& g, float x, float y);

    CPrintObject* Contents() const { return m_first.get(); }

    float m_width = 0;
    float m_height = 0;
    int m_alignment = 0;
    int m_style = 0;
    float m_size = 12.0f;
    int m_family = 0;
    bool m_newParagraph = false;

private:
    void Append(std::unique_ptr<CPrintObject> obj);
    std::unique_ptr<CParagraph> MakeParagraph() const;

    std::unique_ptr<CPrintObject> m_first;
    CPrintObject* m_last = nullptr;
};

class CTTable : public CPrintObject
{
public:
    bool IsPageBreak() const override { return m_pageBreak; }
    float Draw(ReportSurface& g, float x, float y, float width, float maxHeight) override;
    void AddCellText(const QString& text) override;
    void AddCellPicture(const QImage& bitmap, float width, float height, int alignment) override;
    void NewCellParagraph() override;
    // A cell outside the grid is not selected.
    void SelectCell(int row, int column) override;
    // Ignored without both arrays or without rows and columns.
    void InitTable(int rows, int columns, const float* columnWidths, const float* rowHeights,
                   int alignment) override;
    void SetDefaultFont(int family, float size, int style, int alignment) override;
    void Reserved() override;
    void SetFontFamily(int f) override;
    void SetFontStyle(int s) override;
    void SetFontSize(float p) override;
    void SetAlignment(int a) override;
    float Layout(const TextMeasurer& m, float width, float y, float pageHeight) override;
    void ExportToWord(CWordReport& word) override;

    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    int RowsOnPage() const { return m_rowsOnPage; }
    int Placement() const { return m_alignment; }
    float TotalWidth() const { return m_totalWidth; }
    const std::vector<float>& ColumnWidths() const { return m_columnWidths; }
    const std::vector<float>& RowHeights() const { return m_rowHeights; }
    // Null outside the grid.
    CCells* Cell(int row, int column) const;

private:
    CCells* Selected() const { return Cell(m_selRow, m_selColumn); }
    // Moves the rows from row on into a new table (laid out, same columns and
    // placement); this table keeps the rows before it.
    std::unique_ptr<CTTable> TakeRows(int row);
    // Places the continuation tables from the title height of each following
    // page on, behind tail; the y where the body goes on.
    static float PlaceContinuations(std::unique_ptr<CTTable> rest, CPrintObject* tail,
                                    float pageHeight);

    int m_rows = 0;
    int m_columns = 0;
    std::vector<std::unique_ptr<CCells>> m_cells;   // row-major
    std::vector<float> m_columnWidths;
    std::vector<float> m_rowHeights;
    float m_totalWidth = 0;
    int m_alignment = 0;
    int m_selRow = 0;
    int m_selColumn = 0;
    int m_defFamily = 0;
    float m_defSize = 12.0f;
    int m_defStyle = 0;
    int m_rowsOnPage = 0;
    bool m_pageBreak = false;
};
