#pragma once

#include "ascan/ListingSection.h"
#include "platform/MessageWindow.h"

#include <QImage>
#include <QWidget>

#include <vector>

class CInstrumentSetup;
class QScrollBar;

// The read-only listing of a setup: sections of "label = value" lines drawn
// as boxed two-column tables on a 1000 x 1000 memory bitmap. The control is
// 600 pixels wide and as high as the listing, at most 515 pixels; a taller
// listing scrolls with a vertical scroll bar. Window class "InstrumentViewer".
class CCTL_InstrumentViewer : public QWidget, public platform::MessageWindow
{
public:
    static constexpr const char* ClassName = "InstrumentViewer";
    static constexpr int IdScrollBar = 4663;
    static constexpr int BitmapSize = 1000;
    static constexpr int ListingWidth = 600;
    static constexpr int MaxVisibleHeight = 515;
    static constexpr int LineScroll = 50;
    // Scroll codes beside SB_LINEUP / SB_LINEDOWN.
    static constexpr WORD ScrollPageUp = 2;
    static constexpr WORD ScrollPageDown = 3;
    static constexpr WORD ScrollThumbTrack = 5;

    // One table row of a section: its top and height and the two texts.
    struct Row
    {
        int top = 0;
        int height = 0;
        QString left;
        QString right;
    };

    explicit CCTL_InstrumentViewer(QWidget* parent = nullptr, int id = 0);
    ~CCTL_InstrumentViewer() override;

    // Binds the setup, clears the listing state and reads the incidence
    // angles of its focal law.
    void Init(CInstrumentSetup* setup);
    void CreateMemDC();
    void BuildSections();
    // Draws the sections, sizes and places the control, adds or removes the
    // scroll bar.
    void Layout();
    // WM_VSCROLL: code in the low word, thumb position in the high word.
    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);

    // The rows of a section's table whose title bar starts at y.
    static std::vector<Row> SectionRows(const ListingSection& section, int y);

    // Set by the caller before the listing is built.
    int shotSelected = 0;
    int storedScanCount = 0;
    QString storedScanText;
    float storedScanDistance = 0.0f;

    const std::vector<ListingSection>& Sections() const { return m_sections; }
    int GetContentHeight() const { return m_contentHeight; }
    int GetScrollOffset() const { return m_scrollOffset; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    const QImage& Bitmap() const { return m_bitmap; }
    // Where the last Layout drew each section (left, top).
    const std::vector<QPoint>& SectionOrigins() const { return m_origins; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void OnDestroy() override;

private:
    // Draws one section at (x, y); returns its bottom.
    int drawSection(QPainter& p, const ListingSection& section, int x, int y);
    void setScrollOffset(int offset);

    CInstrumentSetup* m_setup = nullptr;
    QImage m_bitmap;
    std::vector<ListingSection> m_sections;
    std::vector<QPoint> m_origins;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_contentHeight = 0;
    int m_scrollOffset = 0;
    QScrollBar* m_scrollBar = nullptr;
    float m_emitAngle = 0.0f;
    float m_rcvAngle = 0.0f;
};
