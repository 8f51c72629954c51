#pragma once

#include "platform/MessageWindow.h"

#include <QImage>
#include <QWidget>

#include <array>

// The moving picture of the calibration dialog: bitmap 0 shows the probe at
// the start, bitmaps 1 and 2 the probe moving (2 with the distance hidden);
// while moving the picture alternates 1 and 2 every 100 ms. Every bitmap
// carries the two captions (texts 143 and 144 with "(+300 mm)" or
// "(+12 in)").
class CEncoderBitmap : public QWidget, public platform::MessageWindow
{
public:
    static constexpr int Width = 296;
    static constexpr int Height = 194;
    static constexpr UINT_PTR MoveTimerId = 1;

    explicit CEncoderBitmap(QWidget* parent = nullptr, int id = 0);

    // Builds the three bitmaps for the unit (0 mm, 1 inch).
    void BuildBitmaps(int unit);
    void ShowBitmap(int index);
    void SetMoving(bool moving);
    bool IsMoving() const { return m_moving; }
    int Index() const { return m_index; }
    const QImage& Bitmap(int index) const { return m_bitmaps[size_t(index)]; }

protected:
    void OnTimer(UINT_PTR id) override;
    void paintEvent(QPaintEvent* e) override;

private:
    std::array<QImage, 3> m_bitmaps;
    int m_index = 0;
    bool m_moving = false;
};
