#pragma once

#include "bscan/BScanFile.h"
#include "bscanpage/CDLGT_BScan.h"
#include "common/IncomingData.h"
#include "common/LeavableRead.h"

#include <atomic>
#include <functional>
#include <vector>

class CCTL_BScanDelayKRT;

// The live KRT B-scan page: builds the shot table of the KRT scan and
// sends it, turns every frame into the live picture and the A-scan, paces
// the frame requests and leaves by BACK (to the file page) or SCAN (to the
// C-scan page) once the instrument has stopped and started again.
class CDLG_BScanDelayKRT : public CDLGT_BScan
{
public:
    // Where the page is on its way out.
    enum class Leaving {
        No,
        Stopping,   // CMD_STOP sent: its answer is not the one to go on
        Starting,   // the next mode is being started: its answer navigates
    };

    // setup: taken over (kept or handed on when the page closes);
    // openedWithFile: the setup names a B-scan file to load and show.
    CDLG_BScanDelayKRT(CInstrumentSetup* setup, BOOL openedWithFile);
    ~CDLG_BScanDelayKRT() override;

    BOOL OnInitDialog() override;
    void OnResizeDone() override;

    void OnBack() override;
    void OnScan() override;
    LRESULT ProcessFrame(INCOMING_DATA* frame) override;
    void UpdateScanButton() override;
    void ApplyShotGains() override;
    void RebuildShots() override;
    void OnOpen() override;
    void OnSave() override;
    void AddFocalLawReport(BOOL shotSelected, CPrinter& report) override;

    // The setup handed to the next page after SCAN (the page keeps no
    // claim on it); null when the page keeps its setup.
    CInstrumentSetup* TakeSetup();

    CCTL_BScanDelayKRT* Image() const { return m_krt; }
    Leaving LeavingState() const { return m_leaving; }
    std::int16_t ShotCount() const { return m_shotCount; }
    // Shots per image shot (1 without alignment).
    std::int16_t SubShots() const { return m_subShots; }
    bool Aligning() const { return m_aligning; }
    // OPEN's file is being read.
    bool Reading() const { return m_read.Running(); }

    // How OPEN reads its file, on a thread of its own (a test holds the
    // read up with its own).
    using FileReader = std::function<FileBytes(const QString& path, bscan::BScanFile::Kind kind,
                                               const std::atomic<bool>& left)>;
    FileReader readFile = [](const QString& path, bscan::BScanFile::Kind kind, const std::atomic<bool>& left) {
        return bscan::BScanFile::ReadFile(path, kind, &left);
    };

protected:
    void OnDestroy() override;

private:
    void BuildShotTable();
    // The shots of the table: for the region of interest, else aligned on
    // the interface echo when asked and possible, else the plain ones;
    // computeRays false keeps the rays a file brought.
    void FillShotTable(bool computeRays);
    void BuildRoiShots(bool computeRays);
    // The aligned shot table in place of the plain one when the
    // pulser/receiver asks for shot alignment and the thickness and
    // velocity allow it; false leaves the plain table to be built.
    bool BuildAlignedShots(bool computeRays);
    // Aligns the frame's image shots on the interface echo and gives the
    // picture the aligned shots; false when the frame does not fit.
    bool ProcessAlignedFrame(INCOMING_DATA* frame);
    // The common end of every shot-table build: records and lengths out.
    void FinishShotTable();
    bool LoadStartFile(const QString& path);
    // OPEN's file, read: shown in place of the picture, or refused.
    void ShowOpenedFile(const QString& path, const FileBytes& read);
    // Stops the instrument and starts it again in mode 2; the page goes
    // when the start has been answered.
    void Leave(BOOL keepSetup);
    void RestoreRangeAndDelay();
    LRESULT OnFrameDirect(WPARAM frame, LPARAM);
    LRESULT OnInstrumentEvent(WPARAM status, LPARAM);
    LRESULT OnCloseDeferred(WPARAM, LPARAM);
    // The extra-gain notice of a file the page shows, once the handler
    // that loaded it has returned.
    void QueueLoadNotices(const bscan::BScanFile::Notices& notices);
    void ShowExtraGainNotice(const QString& fileName);
    // The live setup held while a file is shown becomes the page's again.
    void GiveBackLiveSetup();
    // The session's shots out again and live mode, after an OPEN that did
    // not show its file.
    void RestartAcquisition();

    CCTL_BScanDelayKRT* m_krt = nullptr;
    float m_savedRange = 0.0f;
    float m_savedDisplayDelay = 0.0f;
    BOOL m_alignmentReleased = 0;
    Leaving m_leaving = Leaving::No;
    bool m_closingDeferred = false;
    // The box the deferred close shows first (a start file refused).
    QString m_closeMessage;
    bool m_handedOn = false;
    bool m_aligning = false;
    INCOMING_DATA m_alignedFrame;
    std::vector<std::uint16_t> m_alignedLengths;
    std::vector<std::int32_t> m_alignedOffsets;
    // OPEN's read, which the operator can leave with Esc.
    LeavableRead m_read;
};
