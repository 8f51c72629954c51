#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QVector>

namespace common {

// The 51 keys of the save dialog's on-screen keyboard in their template
// order (each key's id is the virtual-key code it types), then the layout
// key.
constexpr int SavePanelKeyCount = 51;
constexpr UINT SavePanelLayoutKeyId = 1051;
extern const UINT SavePanelKeyIds[SavePanelKeyCount];

// Where a key id sits in that order (SavePanelKeyCount for the layout key),
// -1 when it is no key of the panel.
int SavePanelKeyIndex(UINT id);

// The keys' template rectangles (52: the 51 keys, then the layout key), in
// the dialog frame's client pixels.
QVector<QRect> SavePanelTemplateRects();

// Lays the keys out from their template rectangles: each key 1.5 times its
// template size, rows 4 pixels apart and staggered like a typewriter, Shift,
// Space, the layout key, Del and BS around them. Pure, so it can be checked
// without a window.
QVector<QRect> LayoutPanel(const QVector<QRect>& templateRects);

} // namespace common
