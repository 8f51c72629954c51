#pragma once

#include "ui/TouchStyle.h"

#include <QListWidget>

class QPainter;

// The list of the languages of the language file, one row each as high as
// a touch target (40 pixels): the language's key name in its own UI font
// family and its icon. Row i is language i of g_langDb (file order).
class CLangBox : public QListWidget
{
public:
    static constexpr int RowHeight = ui::TouchTargetHeight;

    explicit CLangBox(QWidget* parent = nullptr);

    // Lists text 0 of every language and selects the first row beginning
    // with the current language's text 0. Emits no selection change.
    void Fill();
    // Row height of every row.
    int MeasureItem(int row) const;
    // Paints row `row` into rect (viewport coordinates).
    void DrawItem(QPainter& painter, int row, const QRect& rect, bool selected) const;
};
