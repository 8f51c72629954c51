#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class QFileDialog;

// Dresses a standard open or save dialog as the pages show it: the Open
// button and the "Files of type" and "File name" labels take the language's
// texts, the dialog is centred on the primary screen (its rectangle kept in
// g_windows.fileDialogRect) and can be moved but not resized (CGlueWnd). The pages
// call it on their QFileDialog just before running it; it makes the dialog
// a non-native one. Returns TRUE.
BOOL OpenFileDialogHookProc(QFileDialog* dialog);

// Keeps the texts of a non-native file dialog whole in the width it has:
// the file list's size, type and date columns take the width of their
// texts and the name column the rest, and the file type's list draws its
// text condensed or smaller where it is too long for it (ui::FitFont).
// OpenFileDialogHookProc and the save dialog call it.
void FitFileDialogTexts(QFileDialog* dialog);

// Converts a filter of the form "Scan files (*.bsc)|*.bsc|All files|*.*||"
// into QFileDialog name filters ("Scan files (*.bsc)", "All files (*.*)").
QStringList ConvertFileFilter(const QString& filter);
