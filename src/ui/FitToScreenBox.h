#pragma once

#include <QCheckBox>

namespace ui {

// The FIT TO SCREEN box of the C-scan pages. It shows neither state until
// the operator or a loaded scan decides; the view starts fitted to the
// screen, so the first touch switches fitting off (a visible change), and
// every later touch toggles it.
class FitToScreenBox : public QCheckBox
{
public:
    explicit FitToScreenBox(QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
};

} // namespace ui
