#pragma once

// Where report pages are measured and drawn. All lengths are millimetres.
// Layout only measures (TextMeasurer); drawing goes to a ReportSurface:
// a printer, a PDF file or, in tests, a recorder.

#include <QImage>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <deque>
#include <vector>

// A font of the report's font cache: family index 0..2, GDI+ style bits
// (1 bold, 2 italic, 4 underline), size in points.
struct ReportFont
{
    int family = 0;
    int style = 0;
    float size = 12.0f;
};

struct TextExtent
{
    float width = 0;      // mm, trailing spaces included
    float height = 0;     // mm
    float baseline = 0;   // mm from the top of the box
};

struct WordSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
};

class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // The text measured unwrapped on one line.
    virtual TextExtent Measure(const ReportFont& font, const QString& text) const = 0;
    // The words of one run of text (start and length of each in text), each
    // measured as Measure measures it alone; out gets one extent per word.
    virtual void MeasureWords(const ReportFont& font, const QString& text, const std::vector<WordSpan>& words,
                              std::vector<TextExtent>& out) const
    {
        out.clear();
        out.reserve(words.size());
        for (const WordSpan& w : words)
            out.push_back(Measure(font, text.mid(w.start, w.length)));
    }
};

// Every character is charWidth mm wide at 12 pt, every line lineHeight mm
// high at 12 pt (both scaled by the size), the baseline at 80 % of it.
class FixedWidthMeasurer : public TextMeasurer
{
public:
    explicit FixedWidthMeasurer(float charWidth = 2.0f, float lineHeight = 5.0f)
        : m_charWidth(charWidth), m_lineHeight(lineHeight)
    {
    }
    TextExtent Measure(const ReportFont& font, const QString& text) const override
    {
        const float scale = font.size / 12.0f;
        TextExtent e;
        e.width = float(text.size()) * m_charWidth * scale;
        e.height = m_lineHeight * scale;
        e.baseline = e.height * 0.8f;
        return e;
    }

private:
    float m_charWidth;
    float m_lineHeight;
};

class ReportSurface
{
public:
    virtual ~ReportSurface() = default;
    // The word's box has its top-left corner at pos (current transform).
    virtual void DrawText(const ReportFont& font, QPointF pos, const QString& text) = 0;
    virtual void DrawImage(const QRectF& target, const QImage& image) = 0;
    virtual void SetClip(const QRectF& rect) = 0;
    virtual void ResetClip() = 0;
    virtual QTransform WorldTransform() const = 0;
    virtual void SetWorldTransform(const QTransform& transform) = 0;
    // Ends the current page and starts the next; false when that failed.
    virtual bool NewPage() = 0;
};

// Records of a long report: a deque keeps its elements where they are as it
// grows, so the many thousand words are never moved.
template <class T>
using RecordList = std::deque<T>;

// Keeps every call, for tests and for counting what a report draws.
class RecordingSurface : public ReportSurface
{
public:
    struct Text
    {
        int page;
        ReportFont font;
        QPointF pos;        // as given
        QPointF device;     // through the world transform
        QString text;
        bool clipped;       // a clip rectangle was set
        QRectF clip;
    };
    struct Image
    {
        int page;
        QRectF target;
        QRectF device;
        QImage image;
        bool clipped;
        QRectF clip;
    };

    void DrawText(const ReportFont& font, QPointF pos, const QString& text) override
    {
        texts.push_back({pages, font, pos, m_transform.map(pos), text, m_clipped, m_clip});
    }
    void DrawImage(const QRectF& target, const QImage& image) override
    {
        images.push_back({pages, target, m_transform.mapRect(target), image, m_clipped, m_clip});
    }
    void SetClip(const QRectF& rect) override
    {
        m_clipped = true;
        m_clip = rect;
    }
    void ResetClip() override { m_clipped = false; }
    QTransform WorldTransform() const override { return m_transform; }
    void SetWorldTransform(const QTransform& transform) override { m_transform = transform; }
    bool NewPage() override
    {
        ++pages;
        return true;
    }

    int pages = 1;
    RecordList<Text> texts;
    RecordList<Image> images;

private:
    QTransform m_transform;
    bool m_clipped = false;
    QRectF m_clip;
};
