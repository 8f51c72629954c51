#pragma once

#include <cstdint>

// What a button panel drives in an element viewer: zoom, turn and shift
// steps, the default view and the limits the view has reached.
class CCTLT_MatrixViewer
{
public:
    virtual ~CCTLT_MatrixViewer() = default;

    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual void IncAzimuth() = 0;
    virtual void DecAzimuth() = 0;
    virtual void IncElevation() = 0;
    virtual void DecElevation() = 0;
    virtual void PanXPlus() = 0;
    virtual void PanXMinus() = 0;
    virtual void PanYMinus() = 0;
    virtual void PanYPlus() = 0;
    virtual void ResetView() = 0;
    // Bits of views::MatrixLimit.
    virtual std::uint16_t GetLimitMask() = 0;
};
