#pragma once

// Where report pages are measured and drawn. All lengths are millimetres.
// Layout only measures (TextMeasurer); drawing goes to a ReportSurface:
// a printer, a PDF file or, in tests, a recorder.

#include <QImage>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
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

// Records kept in blocks of a fixed size, so that the many thousand words of
// a long report are never moved as the list grows. Read like a vector: size,
// index, range-for.
template <class T>
class RecordList
{
public:
    static constexpr size_t BlockSize = 512;

    template <bool Const>
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;
        using List = std::conditional_t<Const, const RecordList, RecordList>;

        Iterator() = default;
        Iterator(List* list, size_t index) : m_list(list), m_index(index) {}
        reference operator*() const { return (*m_list)[m_index]; }
        pointer operator->() const { return &(*m_list)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        List* m_list = nullptr;
        size_t m_index = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    void push_back(T value)
    {
        if (m_size % BlockSize == 0) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(BlockSize);
        }
        m_blocks.back().push_back(std::move(value));
        ++m_size;
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t i) { return m_blocks[i / BlockSize][i % BlockSize]; }
    const T& operator[](size_t i) const { return m_blocks[i / BlockSize][i % BlockSize]; }
    T& back() { return m_blocks.back().back(); }
    const T& back() const { return m_blocks.back().back(); }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, m_size}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

private:
    std::vector<std::vector<T>> m_blocks;
    size_t m_size = 0;
};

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
