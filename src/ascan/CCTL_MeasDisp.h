#pragma once

#include "platform/MessageWindow.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>

class CInstrumentSetup;

// The read-out table of gate A's measured values: six captioned cells drawn
// on a memory bitmap, in one row (layout 0) or one column (layout 1). It
// only draws what its owner hands it; the owner sets the layout and binds
// the setup right after creating it, and nothing is drawn while unbound.
// Window class "BScanMeasDisp".
class CCTL_MeasDisp : public QWidget, public platform::MessageWindow
{
public:
    static constexpr const char* ClassName = "BScanMeasDisp";
    static constexpr short LayoutRow = 0;
    static constexpr short LayoutColumn = 1;
    static constexpr int CellCount = 6;
    // A real value below this leaves the sixth cell empty.
    static constexpr double NoValueLimit = -998.0;

    struct Cell
    {
        QString caption;
        QString value;
    };

    explicit CCTL_MeasDisp(QWidget* parent = nullptr, int id = 0);
    ~CCTL_MeasDisp() override;

    // texts[0..4] are the five formatted values in the owner's order (T, s,
    // t, H, V); the table shows them as s, T, t, H, V and the real value
    // (an angle) last. Ignored while unbound.
    void DrawValues(const std::array<QString, 5>& texts, int vcFlag, double value);
    // The empty table with the last VC flag.
    void Refresh(int variant = 0);

    // The six cells for those inputs, in table order.
    static std::array<Cell, CellCount> BuildCells(const std::array<QString, 5>& texts, int vcFlag, double value,
                                                  int variant = 0);
    // "%3.1f" and the degree text, or empty below NoValueLimit.
    static QString FormatRealValue(double value);

    // Owner settings.
    short layout = LayoutRow;
    CInstrumentSetup* setup = nullptr;

    int GetVcFlag() const { return m_vcFlag; }
    // The VC flag the next empty table shows (a B-scan view switching DAC
    // normalisation with no shot selected).
    void SetVcFlag(int on) { m_vcFlag = on; }
    // What the table shows now (empty before the first drawing).
    const std::array<Cell, CellCount>& ShownCells() const { return m_cells; }
    const QImage& Bitmap() const { return m_bitmap; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void OnDestroy() override;

private:
    void createBitmap();
    void drawTable(const std::array<Cell, CellCount>& cells);

    QImage m_bitmap;
    int m_width = 0;
    int m_height = 0;
    int m_vcFlag = 0;
    std::array<Cell, CellCount> m_cells;
};
