#pragma once

#include "link/CEncoderPort.h"
#include "ui/CDialogNC.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class CSmallButton;
class QLabel;
class QListWidget;
struct EncoderListEntry;

// The encoder list: add, rename, test, calibrate and remove named encoders.
// Owns the list (written to "encList.dat" on CLOSE) and the box reader it
// lends to the calibration and test dialogs.
class CDLG_EncSettings : public CDialogNC
{
public:
    static constexpr int IDD = 194;
    static constexpr int IDC_LABEL = 1070;
    static constexpr int IDC_LIST = 1015;
    static constexpr int IDC_ADD = 1000;
    static constexpr int IDC_RENAME = 1001;
    static constexpr int IDC_TEST = 1002;
    static constexpr int IDC_CALIBRATE = 1003;
    static constexpr int IDC_REMOVE = 1004;
    static constexpr int IDC_CLOSE = 1021;
    static constexpr int IDC_FIRST_RATIO = 1371;   // 1371..1373
    static constexpr UINT_PTR ButtonsTimerId = 1;
    static constexpr UINT_PTR EncoderIdTimerId = 2;

    // usePort: the encoders are read through the instrument's encoder port.
    explicit CDLG_EncSettings(bool usePort, QWidget* parent = nullptr);
    ~CDLG_EncSettings() override;

    BOOL OnInitDialog() override;
    void OnAdd();
    void OnRename();
    void OnTest();
    void OnCalibrate();
    void OnRemove();
    void OnClose();
    void OnCancel() override { OnClose(); }
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    void FillList();
    void ShowRatios();
    void UpdateButtons();
    bool EncodersReady() const;
    // The ratio label text of an axis for an increment.
    QString RatioText(int axis, float increment) const;

    // The nested dialogs (tests replace them). Calibration and test get the
    // entry; the name dialog gets the current name and returns the accepted
    // one, or an empty text when cancelled.
    std::function<int(EncoderListEntry*)> runCalibration;
    std::function<int(EncoderListEntry*)> runTest;
    std::function<QString(const QString&)> runName;

    CEncoderPort& Box() { return m_box; }
    EncoderListEntry* List() const { return m_list; }
    QListWidget* ListBox() const { return m_listBox; }
    QLabel* Ratio(int axis) const { return m_ratios[axis]; }
    CSmallButton* Button(int id) const;
    int Unit() const;
    // The error of the last failed save (empty when it succeeded).
    QString SaveError() const { return m_saveError; }
    // The list file existed but could not be read: it was kept aside, and
    // CLOSE writes over it only when the list was changed and the operator
    // confirms.
    bool ListWasUnreadable() const { return m_listUnreadable; }

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    // Calibration, then test, again while the test asks for it; the last
    // test's result, or Cancel when a calibration was not completed.
    int calibrateAndTest(EncoderListEntry* entry);
    EncoderListEntry* selectedEntry() const;
    void loadList();
    bool listChanged() const;
    bool mayWriteList();
    // Shows the list again after the nested dialogs, with the keyboard.
    void showAgain();

    bool m_usePort;
    CEncoderPort m_box;
    EncoderListEntry* m_list = nullptr;
    QLabel* m_label;
    QListWidget* m_listBox;
    QLabel* m_ratios[3];
    CSmallButton* m_buttons[6];
    std::uint32_t m_idWords[3] = {0, 0, 0};
    bool m_kindOne = false;
    std::int32_t m_frameStatus = 0;
    QString m_saveError;
    bool m_listUnreadable = false;
    QString m_keptAs;
    // Names and increments as loaded, to tell whether CLOSE has anything new
    // to write over an unreadable file.
    QList<std::pair<QString, std::array<float, 3>>> m_loaded;
};
