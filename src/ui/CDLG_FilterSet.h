#pragma once

#include "ui/CDialogNC.h"

#include <QColor>
#include <QImage>
#include <QRgb>

#include <array>
#include <cstdint>

class CSmallButton;
class QLabel;

// The display filter of a stored C-scan: an amplitude threshold (a colour
// index of the C-scan's palette, 0 the strongest echo, 253 none) and a
// window of distances, set by dragging three markers over the palette's
// colour bar. On IDOK the three values go through the caller's pointers;
// on any other result nothing is written.
//
// A drag holds the pointer (a mouse grab) and keeps its marker inside the
// marker's band; a right click during a drag puts the markers back.
class CDLG_FilterSet : public CDialogNC
{
public:
    static constexpr int IdApply = 1046;
    static constexpr int IdCancel = 1076;
    static constexpr int IdAmp = 1049;
    static constexpr int IdMinDist = 1047;
    static constexpr int IdMaxDist = 1048;
    static constexpr int IdAmpLabel = 1064;
    static constexpr int IdMinLabel = 1065;
    static constexpr int IdMaxLabel = 1066;
    static constexpr int Width = 580;
    static constexpr int Height = 430;
    // The bar bitmap lies at (5, 5) of the client area.
    static constexpr int BarOffset = 5;

    static constexpr QRgb AmpColor = 0xFFFF0000;
    static constexpr QRgb MinColor = 0xFF00F000;
    static constexpr QRgb MaxColor = 0xFF00F0FF;

    // palette: 253 entries, each an RGBQUAD read as a 32-bit word (blue in
    // the low byte, the top byte not read): the colours of indices 0..252.
    // Distances are in the setup's length unit; set m_setup before the run.
    CDLG_FilterSet(std::int16_t* outThreshold, float* outMinDistance, float* outMaxDistance, int dacScale,
                   const QRgb* palette, float rangeMin, float rangeMax, std::int16_t threshold, float minDistance,
                   float maxDistance, QWidget* parent = nullptr);
    ~CDLG_FilterSet() override;

    BOOL OnInitDialog() override;
    void OnApply();
    void OnOK() override { OnApply(); }
    void OnCancel() override;
    void OnAmpButton();
    void OnMinButton();
    void OnMaxButton();
    LRESULT OnKeypadKey(WPARAM key, LPARAM);

    // Marker x in bar-bitmap pixels.
    int AmpX() const { return m_xAmp; }
    int MinX() const { return m_xMin; }
    int MaxX() const { return m_xMaxMarker; }
    bool Dragging() const { return m_dragAmp || m_dragMin || m_dragMax; }
    bool HasDistanceMarkers() const { return m_hasDistance; }
    const QImage& Bar() const { return m_bar; }
    QLabel* Label(int id) const;
    CSmallButton* Button(int id) const;

    // What the bar shows.
    struct BarState
    {
        std::array<QRgb, 255> colors{};
        bool dacScale = false;
        float minDB = 0.01f, maxDB = 1.3f, minDBDAC = -40.0f, maxDBDAC = 42.0f;
        bool inches = false;
        float rangeMin = 0.0f, rangeMax = 0.0f;
        bool distanceMarkers = true;
        int xAmp = 25, xMin = 22, xMax = 528;
    };
    static QImage DrawBar(const BarState& state);
    // Tick p (0..48) and label p (0, 4, .. 48) x of both scales.
    static int TickX(int p);
    static int ScaleLabelX(int p);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void OnPaintClient(QPainter& painter) override;
    void OnDestroy() override;

private:
    void OnLButtonDown(QPoint client);
    void OnMouseMove(QPoint client);
    void OnLButtonUp();
    void OnRButtonUp();
    void startDrag(bool& flag, int markerX, int y);
    void endDrag();
    void redraw();
    void updateAmpLabel();
    void updateMinLabel();
    void updateMaxLabel();
    BarState barState() const;
    float minDB() const;
    float maxDB() const;

    std::int16_t* m_outThreshold;
    float* m_outMinDistance;
    float* m_outMaxDistance;
    int m_dacScale;
    float m_rangeMin, m_rangeMax;
    std::int16_t m_threshold;
    float m_minDistance, m_maxDistance;
    const float m_givenMinDistance, m_givenMaxDistance;
    bool m_hasDistance;
    std::array<QRgb, 255> m_colors{};
    std::int16_t m_xAmp, m_xMin, m_xMaxMarker;
    std::int16_t m_savedAmp, m_savedMin, m_savedMax;
    bool m_dragAmp = false, m_dragMin = false, m_dragMax = false;
    QImage m_bar;
    CSmallButton* m_buttons[5];
    QLabel* m_labels[3];
    bool m_finished = false;
};
