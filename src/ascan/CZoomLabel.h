#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>

// The floating zoom read-out of an enlarged A-scan: a 150-pixel-wide panel
// with a green frame, the big text line under language text 32 ("Gain"), a
// second line of language text 110 and the title, and cells for the
// measured values of gates A and B.
//
// The A-scan control keeps one as a member. It sets the fields below, then
// calls Create(); Destroy() takes the window down again (Create() may follow
// later with new fields). Drawing goes into two 32-bit ARGB pictures of
// 150 x Height(): the static one (frame, captions, triangles) built once by
// Create() and the working one, redrawn from the static one by DrawValues().
class CZoomLabel : public QWidget
{
public:
    static constexpr int Width = 150;
    static constexpr int CellCount = 8;   // V, s, t, a of gate A, then of gate B

    explicit CZoomLabel(QWidget* parent = nullptr);
    ~CZoomLabel() override;

    // Fields set by the owner before Create().
    int gateMask = 0;        // bit 0 gate A, bit 1 gate B
    int fourValues = 1;      // 1: V, s, t and a per gate; 0: V and s
    QString text;            // big line
    QString title;           // second line, after language text 110
    // Value texts of the eight cells and the extra line: drawn when not
    // empty. Create() empties the value texts.
    std::array<QString, CellCount> values;
    QString extraLine;

    // 100 without gates, else 250 with four values and 180 without.
    static int HeightFor(int gateMask, int fourValues);
    int Height() const { return HeightFor(gateMask, fourValues); }

    // Makes the read-out a visible child of parent at rect's left and top,
    // 150 wide and Height() high, with that control id; builds the static
    // picture and draws. A read-out that exists is destroyed first.
    bool Create(const QRect& rect, QWidget* parent, int id);
    // Hides the window and frees both pictures; harmless when it does not exist.
    void Destroy();
    bool Exists() const { return m_exists; }
    int GetDlgCtrlID() const { return m_id; }

    // New title: redraws the second line on the static picture, then draws.
    void SetText(const QString& newTitle);
    // Redraws the working picture from the static one with the text, the
    // extra line and the value texts, then paints it.
    void DrawValues();

    const QImage& StaticImage() const { return m_static; }
    const QImage& WorkingImage() const { return m_working; }
    // Value cell i (0..7); empty for a row that is not shown.
    QRectF CellRect(int i) const { return m_cells.at(static_cast<std::size_t>(i)); }
    QRectF TextRect() const { return m_textRect; }
    QRectF ExtraLineRect() const { return m_extraRect; }

    // Colours of the read-out.
    static QColor GateAColor() { return QColor(0, 255, 0); }
    static QColor GateBColor() { return QColor(128, 128, 255); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void buildStatic();
    void drawSecondLine(QPainter& p);

    bool m_exists = false;
    int m_id = 0;
    int m_height = 0;
    QImage m_static;
    QImage m_working;
    std::array<QRectF, CellCount> m_cells{};
    QRectF m_textRect;
    QRectF m_extraRect;
    QRectF m_secondLineRect;
};
