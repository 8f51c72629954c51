#pragma once

#include "ui/CDialogNC.h"

#include <cstdint>
#include <functional>

class CEncoderBitmap;
class CEncoderPort;
class CSmallButton;
struct EncoderListEntry;
struct INCOMING_DATA;

// Calibrates one axis of an encoder: STEP1 at the start, move the probe
// 300 mm (12 in), STEP2 stores 300 / count (304.8 / count) as the axis
// increment, sign kept, when both positions came and the end is current
// (lnk::JudgeCalibration); otherwise it says why and starts again. Counts
// come from the box reader or, with the instrument's encoder port, from the
// frames. Ends with OK when a new increment was stored, otherwise Cancel.
class CDLG_EncCalib : public CDialogNC
{
public:
    static constexpr int IDD = 205;
    static constexpr int IDC_PICTURE = 1071;
    static constexpr int IDC_STEP1 = 3;
    static constexpr int IDC_STEP2 = 4;
    static constexpr int IDC_RESTART = 5;
    static constexpr UINT_PTR BoxTimerId = 2;
    static constexpr UINT_PTR EncoderIdTimerId = 3;

    enum State { Ready = 1, Moving = 2, Done = 3 };

    CDLG_EncCalib(EncoderListEntry* entry, CEncoderPort* box, QWidget* parent = nullptr);
    ~CDLG_EncCalib() override;

    BOOL OnInitDialog() override;
    void OnStep1();
    void OnStep2();
    void OnRestart();
    void OnCancel() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);
    // Follows the movement with a count of the chosen axis.
    void OnCount(std::int32_t count);

    // Set by the caller before the run.
    int m_unit = 0;                 // 0 mm, 1 inch
    bool m_usePort = false;         // counts from the instrument's encoder port
    // Asks for the axis (0 X, 1 Y, 2 third axis; -1 cancelled); the
    // default runs the option dialog. Tests replace it.
    std::function<int(bool withThirdAxis)> chooseAxis;

    int Axis() const { return m_axis; }
    int State() const { return m_state; }
    std::int32_t LastCount() const { return m_lastCount; }
    // After STEP1, until the first count of 0 has been seen.
    bool WaitingForZero() const { return m_waitingForZero; }
    // A count came after the start's 0: there is an end position.
    bool EndCame() const { return m_endCame; }
    CEncoderBitmap* Picture() const { return m_picture; }
    CSmallButton* Step1Button() const { return m_step1; }
    CSmallButton* Step2Button() const { return m_step2; }
    CSmallButton* RestartButton() const { return m_restart; }

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void OnPaintClient(QPainter& painter) override;

private:
    void onFrame(WPARAM frame, bool queued);
    void onCloseDeferred(WPARAM code);
    void onEncoderId(WPARAM payload, LPARAM length);
    void enableSteps(bool ready);
    // The counts' source is there: the instrument's link, or the box.
    bool sourceUp() const;
    void close(int result);

    EncoderListEntry* m_entry;
    CEncoderPort* m_box;
    CEncoderBitmap* m_picture;
    CSmallButton* m_step1;
    CSmallButton* m_step2;
    CSmallButton* m_restart;
    CSmallButton* m_cancel;
    int m_axis = 0;
    int m_state = Ready;
    bool m_waitingForZero = false;
    std::int32_t m_lastCount = 0;
    DWORD m_lastChange = 0;
    bool m_endCame = false;
    DWORD m_lastCountAt = 0;   // when the last count came
    std::uint32_t m_idWords[3] = {0, 0, 0};
    bool m_closed = false;
};
