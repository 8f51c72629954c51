#pragma once

#include "platform/MessageWindow.h"

#include <QImage>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <vector>

// A row (or stack) of touch choices of which exactly one is selected:
// yellow texts on black, the selected choice on a yellow gradient. A touch
// on another choice selects it and sends WM_PP_MEASURE_MODE (0, 0) to the
// parent, which reads `selected`.
class CDynMenu : public QWidget, public platform::MessageWindow
{
public:
    explicit CDynMenu(QWidget* parent = nullptr, int id = 0);
    ~CDynMenu() override;

    // Replaces the items (and goes back to a horizontal row), lays them out
    // and draws.
    void SetItems(const QStringList& texts);
    // Lays the items out for the current size and orientation.
    void LayoutItems();
    // Renders the items into the buffer and shows it.
    void Draw();

    int ItemCount() const { return int(m_texts.size()); }
    // Item rectangle; right and bottom exclusive.
    QRect ItemRect(int i) const { return m_rects.at(std::size_t(i)); }
    // The font size used for the texts, in pixels.
    double TextPixelSize() const;

    // Owner settings.
    int selected = 0;
    BOOL vertical = FALSE;
    int fontStyle = 1;          // GDI+ style bits, 1 = bold
    float fontSize = -1.0f;     // pixels; 0 or less = automatic

    static QColor SelectedTop() { return QColor(0xFF, 0xFF, 0x00); }
    static QColor SelectedBottom() { return QColor(0xA0, 0xA0, 0x00); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QImage m_buffer;
    std::vector<QRect> m_rects;
    QStringList m_texts;
};
