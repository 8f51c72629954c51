/*
 * Stores control ids as a dynamic widget property, searches a dialog's descendants by them, and
 * turns window handles back into widgets.
 */
#include "ui/DlgItem.h"

#include "platform/MessageWindow.h"

#include <QVariant>
#include <QWidget>

namespace ui {

namespace {
constexpr char IdProperty[] = "dlgCtrlId";
}

void SetDlgCtrlID(QWidget* control, int id)
{
    if (control)
        control->setProperty(IdProperty, id);
}

int GetDlgCtrlID(const QWidget* control)
{
    return control ? control->property(IdProperty).toInt() : 0;
}

QWidget* GetDlgItem(const QWidget* dialog, int id)
{
    // Id 0 is refused because a widget without the property also reads as 0 and would match.
    if (!dialog || id == 0)
        return nullptr;
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (GetDlgCtrlID(w) == id)
            return w;
    }
    return nullptr;
}

QWidget* WidgetFromHandle(HWND hWnd)
{
    return dynamic_cast<QWidget*>(platform::FromHandle(hWnd));
}

} // namespace ui
