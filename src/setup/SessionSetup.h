#pragma once

#include <cstdint>

namespace lnk {

// What the acquisition session needs of a setup to upload its shot table.
// The setup object derives from it; the session keeps the setups it is given
// in list order and reads them only when it recounts or uploads.
class SessionSetup
{
public:
    // Only enabled setups take part in the upload.
    virtual bool SessionEnabled() const = 0;
    // Shots of the setup's table (0 ... 32767).
    virtual int SessionShotCount() const = 0;
    // SessionShotCount() records of 335 bytes, one after another, in the
    // instrument's layout; may be null when the count is 0.
    virtual const std::uint8_t* SessionShotRecords() const = 0;
    // SessionShotCount() sample counts, one per shot; may be null when the
    // count is 0.
    virtual const std::uint16_t* SessionShotLengths() const = 0;

protected:
    ~SessionSetup() = default;
};

} // namespace lnk
