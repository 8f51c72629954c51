#pragma once

#include "ui/CDialogNC.h"

#include <cstdint>

class CEncoderPort;
class CSmallButton;
class QLabel;
struct EncoderListEntry;

// Shows the live positions of an encoder (count x increment) from the box
// reader or, with the instrument's encoder port, from the frames. Ends with
// OK, Cancel or CalibrateAgain.
class CDLG_EncTest : public CDialogNC
{
public:
    static constexpr int IDD = 202;
    static constexpr int IDC_FIRST_VALUE_LABEL = 1059;   // 1059..1064: label/value pairs
    static constexpr int IDC_RESET = 1000;
    static constexpr int IDC_CALIBRATE_AGAIN = 1076;
    static constexpr int CalibrateAgain = 456;
    static constexpr UINT_PTR BoxTimerId = 2;

    CDLG_EncTest(EncoderListEntry* entry, CEncoderPort* box, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnReset();
    void OnOK() override;
    void OnCalibrateAgain();
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    // Shows the positions of the given counts.
    void ShowCounts(std::int32_t x, std::int32_t y, std::int32_t third, bool withThird);
    // The text of a position: count x increment / divisor in the value
    // format, then a blank; text 993 when the increment is 0.
    QString PositionText(std::int32_t count, float increment) const;

    int m_unit = 0;
    bool m_usePort = false;

    QLabel* Value(int axis) const { return m_values[axis]; }
    QLabel* Label(int axis) const { return m_labels[axis]; }

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void OnPaintClient(QPainter& painter) override;

private:
    void onFrame(WPARAM frame, bool queued);
    void close(int result);

    EncoderListEntry* m_entry;
    CEncoderPort* m_box;
    QLabel* m_labels[3];
    QLabel* m_values[3];
    CSmallButton* m_reset;
    CSmallButton* m_ok;
    CSmallButton* m_again;
    const char* m_format = "%3.1f ";
    QString m_unitText;
    double m_divisor = 1.0;
    std::uint32_t m_idWords[3] = {0, 0, 0};
    bool m_closed = false;
};
