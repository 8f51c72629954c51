#pragma once

// The measurement unit and the manual encoder increment as the rest of the
// program reads them from the product key "Software\TARVEN\Kelmora".

#include "platform/WinTypes.h"

// "MeasUnit": 0 millimetres, 1 inches; 0 when the key or the value is
// missing or holds anything else.
int ReadMeasUnit();

// The manual encoder increment in the unit ReadMeasUnit() gives: "EncIncrement"
// 0..3 selects 0.5, 1, 2, 4 mm or 0.02, 0.04, 0.08, 0.16 in; anything else
// (or nothing) gives 1 mm or 0.04 in.
float ReadEncoderIncrement();

// Deletes every sub-key of the product key with everything below it; the
// values stored directly under the product key stay. The names are listed
// first, then each sub-key is deleted.
void DeleteProductSubkeys();

namespace app {

// "Software\TARVEN\Kelmora".
const char16_t* ProductKeyPath();

// The increment of a stored "EncIncrement" value in a unit (0 mm, 1 in).
float EncoderIncrementFor(int unit, DWORD storedIndex, bool stored);

} // namespace app
