#pragma once

#include "bscan/BScanFile.h"
#include "views/CCTLT_BScan.h"

#include <QString>

namespace platform {
class BinaryReader;
class BinaryWriter;
}

// The KRT B-scan image control: geometry from the setup's rays, rendering
// through bscan::KrtImageBuilder, the read-out of the selected shot, and
// the file operations.
class CCTL_BScanDelayKRT : public CCTLT_BScan
{
public:
    explicit CCTL_BScanDelayKRT(QWidget* parent = nullptr);

    void ComputeGeometry() override;
    void FreeGeometryTables() override;
    void BlitWithOverlay(const QPoint* point) override;
    void UpdateShotReadout() override;
    float ApplySelectedShot() override;
    void ReportCursorPosition(QPoint local) override;
    void Render() override;
    void SetData(const INCOMING_DATA* frame, BOOL keepBuffers) override;

    // B-scan files and the view block of C-scan files.
    bool SaveToFile(const QString& path, float gain, const CScanInfo* scanInfo, QString* error = nullptr);
    // notices: what the load asks of the page beside its code (may be null).
    std::int16_t LoadFromFile(const QString& path, bscan::BScanFile::Notices* notices = nullptr);
    // The same over the bytes BScanFile::ReadFile gave for the file.
    std::int16_t LoadRead(const QString& path, const QByteArray& data, bscan::BScanFile::Notices* notices = nullptr);
    bool WriteViewState(platform::BinaryWriter& file);
    bool ReadViewState(platform::BinaryReader& file);

    // The last position sent with WM_BSCAN_VIEW_CHANGED code 4.
    const std::array<float, 2>& ReportedCursor() const { return m_reportedCursor; }

private:
    void drawBackground();
    void applyLoadedView();
    void selectMaxEchoShot();
};
