#pragma once

// The look shared by the small settings dialogs: the language's 12-point
// bold font, navy texts on the page colour, a one-pixel navy frame.

#include "ui/TouchStyle.h"

#include <QAbstractButton>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace app {

inline QFont SettingsFont()
{
    return ui::UiFontPoints(12.0, ui::FontStyleBold);
}

// Navy text on a transparent ground, as the static and radio controls of
// the settings dialogs are coloured.
inline void MakeNavyText(QWidget* control, const QFont& font)
{
    QPalette pal = control->palette();
    pal.setColor(QPalette::WindowText, ui::NavyColor());
    pal.setColor(QPalette::ButtonText, ui::NavyColor());
    pal.setColor(QPalette::Text, ui::NavyColor());
    control->setPalette(pal);
    control->setAutoFillBackground(false);
    control->setFont(font);
    control->setFocusPolicy(Qt::NoFocus);
}

// A radio button that is checked only by the program (no automatic
// exclusivity): the dialogs check and uncheck both explicitly.
inline void MakeExplicitRadio(QAbstractButton* radio)
{
    radio->setCheckable(true);
    radio->setAutoExclusive(false);
}

inline void DrawNavyFrame(QPainter& p, QSize client)
{
    p.setPen(ui::NavyColor());
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, client.width() - 1, client.height() - 1);
}

} // namespace app
