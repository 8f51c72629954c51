#pragma once

// Print objects of a report: a singly linked list that the report document
// builds, lays out page by page and draws. Lengths in mm, sizes in points;
// x and y count from the top-left corner of the page's usable area.

#include "report/ReportSurface.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class CWordReport;

class CPrintObject
{
public:
    virtual ~CPrintObject();

    virtual bool IsPicture() const { return false; }
    virtual void SetPageOrientation(int) {}
    virtual int GetPageOrientation() const { return 0; }
    virtual bool IsPageBreak() const { return false; }
    virtual float Draw(ReportSurface&, float /*x*/, float y, float /*width*/, float /*maxHeight*/)
    {
        return y;
    }
    virtual void AddCellText(const QString&) {}
    virtual void AddCellPicture(const QImage&, float, float, int) {}
    virtual void NewCellParagraph() {}
    virtual void SelectCell(int, int) {}
    virtual void InitTable(int, int, const float*, const float*, int) {}
    virtual void SetDefaultFont(int, float, int, int) {}
    virtual void Reserved() {}
    virtual void SetPicture(const QImage&, float, float, int) {}
    virtual void SetFontFamily(int) {}
    virtual void SetFontStyle(int) {}
    virtual void SetFontSize(float) {}
    virtual void SetAlignment(int) {}
    virtual void AppendText(const QString&) {}
    virtual float GetHeight() const { return m_height; }
    virtual float Layout(const TextMeasurer&, float /*width*/, float /*y*/, float /*pageHeight*/)
    {
        return 0;
    }
    // Writes the object at the document's selection (no layout).
    virtual void ExportToWord(CWordReport&) {}

    CPrintObject* Next() const { return m_next.get(); }
    // Links obj right behind this object, in front of what followed.
    CPrintObject* InsertAfter(std::unique_ptr<CPrintObject> obj);
    // Appends to the end of the list this object starts.
    void SetNext(std::unique_ptr<CPrintObject> obj) { m_next = std::move(obj); }
    std::unique_ptr<CPrintObject> TakeNext() { return std::move(m_next); }

    bool m_laidOut = false;
    float m_height = 0;

private:
    std::unique_ptr<CPrintObject> m_next;
};

// Deletes a list iteratively (long reports do not recurse deeply).
void DeletePrintList(std::unique_ptr<CPrintObject>& first);

// The title height of the orientation being laid out.
float CurrentTitleHeight();

class CNewPage : public CPrintObject
{
public:
    explicit CNewPage(int orientation = 0) : m_orientation(orientation) {}
    void SetPageOrientation(int o) override { m_orientation = o; }
    int GetPageOrientation() const override { return m_orientation; }
    bool IsPageBreak() const override { return true; }

private:
    int m_orientation;
};

class CFontCollection
{
public:
    int GetFont(float size, int family, int style);
    void Clear() { m_fonts.clear(); }
    int Count() const { return int(m_fonts.size()); }
    // Null for an index outside the cache.
    const ReportFont* Get(int index) const;

private:
    std::vector<ReportFont> m_fonts;
};
extern CFontCollection g_fontCollection;

struct LineWord
{
    QString text;
    int fontIndex = -1;
    float width = 0;
    float gap = 0;
    float offset = 0;   // from the line's top
    float baseline = 0;
};

struct TextLine
{
    std::vector<LineWord> words;
    float height = 0;
    float width = 0;
};

struct TextRun
{
    QString text;
    int family = 0;
    float size = 12.0f;
    int style = 0;
};

class CParagraph : public CPrintObject
{
public:
    bool IsPageBreak() const override { return m_pageBreak; }
    float Draw(ReportSurface& g, float x, float y, float width, float maxHeight) override;
    void SetDefaultFont(int family, float size, int style, int alignment) override;
    void SetFontFamily(int f) override;
    void SetFontStyle(int s) override;
    void SetFontSize(float p) override;
    void SetAlignment(int a) override { m_alignment = a; }
    void AppendText(const QString& text) override;
    float Layout(const TextMeasurer& m, float width, float y, float pageHeight) override;
    void ExportToWord(CWordReport& word) override;

    const std::vector<TextRun>& Runs() const { return m_runs; }
    const std::vector<TextLine>& Lines() const { return m_lines; }
    int Alignment() const { return m_alignment; }

private:
    void FinishLine(TextLine& line, float width, bool justify);

    std::vector<TextRun> m_runs;
    std::vector<TextLine> m_lines;
    int m_family = 0;
    float m_size = 12.0f;
    int m_style = 0;
    bool m_fontChanged = false;
    int m_alignment = 0;
    bool m_pageBreak = false;
};

class CPicture : public CPrintObject
{
public:
    bool IsPicture() const override { return true; }
    bool IsPageBreak() const override { return m_pageBreak; }
    void SetPicture(const QImage& bitmap, float width, float height, int alignment) override;
    float Draw(ReportSurface& g, float x, float y, float width, float maxHeight) override;
    float Layout(const TextMeasurer& m, float width, float y, float pageHeight) override;
    void ExportToWord(CWordReport& word) override;

    float PictureHeight() const { return m_picHeight; }

private:
    QImage m_bitmap;
    float m_picWidth = 0;
    float m_picHeight = 0;
    int m_alignment = 0;
    bool m_pageBreak = false;
};
