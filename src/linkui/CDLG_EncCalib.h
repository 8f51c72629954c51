#pragma once

#include "link/EncoderCalibration.h"
#include "ui/CDialogNC.h"

#include <cstdint>
#include <functional>
#include <optional>

class CEncoderBitmap;
class CEncoderPort;
class CSmallButton;
class QLabel;
struct EncoderListEntry;
struct INCOMING_DATA;

// Calibrates one axis of an encoder: STEP1 at the start, move the probe
// 300 mm (12 in), STEP2 waits for the next count and stores 300 / count
// (304.8 / count) as the axis increment, sign kept, when both positions
// came (lnk::CalibrationRun decides); otherwise it says why and starts
// again. STEP1 is offered only while the counts' source is there. Counts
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
    static constexpr UINT_PTR WatchTimerId = 4;

    enum State { Ready = 1, Moving = 2, Done = 3, WaitingForEnd = 4 };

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
    int State() const;
    std::int32_t LastCount() const { return m_run ? m_run->LastCount() : 0; }
    // After STEP1, until the first count of 0 has been seen.
    bool WaitingForZero() const { return m_run && m_run->WaitingForZero(); }
    CEncoderBitmap* Picture() const { return m_picture; }
    // The dialog's state line over the picture (hidden when it has none).
    QLabel* StatusLine() const { return m_status; }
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
    // The buttons and the state line as the run offers them.
    void showRun();
    // The picture at rest, the counter reset and the steps as the run offers them.
    void showStep1();
    // Stores the increment and closes, or says why not and offers STEP1
    // again. `now` from STEP2's press; otherwise the box comes after the
    // handler that decided it (a frame's, a timer's) has returned.
    void finish(const lnk::CalibrationResult& result, bool now);
    void tell(const lnk::CalibrationResult& result);
    // The counts' source is there: the instrument's link (as the link is
    // now, never a socket kept from before), or the box.
    bool sourceUp() const;
    void watchSource();
    // The box is not there (any more): its RETRY or CANCEL prompt comes
    // once.
    void boxGone();
    bool askAxis();
    void close(int result);

    EncoderListEntry* m_entry;
    CEncoderPort* m_box;
    CEncoderBitmap* m_picture;
    CSmallButton* m_step1;
    CSmallButton* m_step2;
    CSmallButton* m_restart;
    CSmallButton* m_cancel;
    QLabel* m_status;
    std::optional<lnk::CalibrationRun> m_run;   // from OnInitDialog, with the unit and source
    int m_axis = 0;
    bool m_axisAsked = false;
    std::int32_t m_shownCount = 0;   // the picture moves while this changes
    DWORD m_lastChange = 0;
    std::uint32_t m_boxAnswers = 0;   // the box reader's answers when its count was read last
    std::uint32_t m_idWords[3] = {0, 0, 0};
    bool m_boxPrompt = false;   // the box's prompt is open or on its way
    bool m_closed = false;
};
