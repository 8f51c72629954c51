#pragma once

#include "cscan/RegionStatistics.h"
#include "platform/MessageWindow.h"

#include <QDialog>
#include <QImage>

#include <array>
#include <functional>

class QAbstractButton;
class CPrinter;

// What the C-scan view hands the region histogram for one polygon.
struct RegionHistogramData
{
    cscan::RegionStatistics stats;
    QImage thumbnail;       // the region's picture, outside patterned
    QImage reportPicture;   // the C-scan picture for the report
    QString filePath;       // the setup's full file path
    bool flipped = false;
};

// Paints the 550 x 270 histogram picture: the screen layer on the page
// colour, the print layer on white. Bar rectangles (picture coordinates)
// and percents of the drawing go to the optional outputs.
void PaintRegionHistogram(QImage& layer, const RegionHistogramData& data, bool forPrint,
                          std::array<QRect, 40>* barRects = nullptr, std::array<float, 40>* percents = nullptr);

// The report of a region: title, the C-scan picture and the histogram,
// each 150 mm wide, the sign-off lines and the file path.
void BuildRegionReport(CPrinter& doc, const QImage& reportPicture, const QImage& histogram, const QString& filePath);

// The region histogram: a popup of 550 x 300 with the histogram picture,
// a read-out of the bar under the mouse, a close and a print button. The
// C-scan view keeps one and fills it for every closed polygon.
class CDLG_Polygon : public QDialog, public platform::MessageWindow
{
public:
    static constexpr int IdClose = 2;
    static constexpr int IdPrint = 4660;
    static constexpr QRgb BandColour = 0xFFE4F0FF;   // RGB(228,240,255)

    // Where the report goes instead of the default printer (the choice of
    // printer or document, and tests). Returns false when nothing was
    // output (cancelled or failed; a failure has been shown).
    using ReportOutput = std::function<bool(QWidget* owner, CPrinter& doc)>;
    static void SetReportOutput(ReportOutput output);
    static const ReportOutput& GetReportOutput();

    // The parent is the owner: the C-scan view that keeps the dialog.
    explicit CDLG_Polygon(QWidget* parent);
    ~CDLG_Polygon() override;

    // The next polygon's data; the previous pictures are dropped.
    void SetData(RegionHistogramData data);
    const RegionHistogramData& Data() const { return m_data; }

    // Runs when the window is shown: draws the picture, takes the keys.
    BOOL OnInitDialog();
    void done(int result) override;
    void OnPrint();
    LRESULT OnKeypadKey(WPARAM key, LPARAM);

    const QImage& PictureLayer() const { return m_picture; }
    const std::array<QRect, 40>& BarRects() const { return m_barRects; }   // window coordinates
    const QString& ReadoutText() const { return m_readout; }
    QAbstractButton* Button(int id) const;

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void OnDestroy() override;

private:
    RegionHistogramData m_data;
    QImage m_picture;
    std::array<QRect, 40> m_barRects{};
    std::array<float, 40> m_percents{};
    QString m_readout;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_print = nullptr;
    HWND m_previousKeyTarget = 0;
};
