#pragma once

// Where a report goes, asked before it is built, and the writing of a
// report into a word-processor document.

class QWidget;

namespace ui {

enum class ReportTarget { None, Printer, Word };

// With a document writer (g_reports.wordAvailable) asks over owner whether
// the report goes to the printer or into a document, and for a document
// which file (ChooseWordFile); without one it is the printer, unasked.
// None when the operator cancelled anywhere: no report then.
ReportTarget ChooseReportTarget(QWidget* owner);

// The save dialog for a new document, proposing the next free "DOC" name in
// g_folders.reportFolder. On OK g_folders.lastReportFile is the chosen path
// and g_folders.reportFolder its folder (with a trailing separator); false
// when cancelled.
bool ChooseWordFile(QWidget* parent);

} // namespace ui
