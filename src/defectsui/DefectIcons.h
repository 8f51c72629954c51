#pragma once

#include <QIcon>

namespace defectsui {

// The pictures of the defect list's buttons, drawn by the program: 172 (a
// box drawn by hand), 277 (all defects away), 329 (a cube), 330 (a box
// with arrows), 331 (a status flag), 332 (a cross), 334 (arrows turning
// round) and 335 (a sheet of cells). A null icon for other ids.
QIcon DefectIcon(int id);

} // namespace defectsui
