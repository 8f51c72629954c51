#pragma once

// The printer a report goes to. The report folder knows no printer; the top
// of the program installs how the default printer is opened.

#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;

class ReportPrintJob
{
public:
    virtual ~ReportPrintJob() = default;
    // The paged device of the job: an A4 portrait sheet whose painter origin
    // is the sheet's top-left corner.
    virtual QPagedPaintDevice& Device() = 0;
    // Called after the painter has ended; false when the job was not
    // accepted.
    virtual bool Finish() = 0;
};

// Opens a job on the user's default printer; null when there is none.
using ReportPrinterOpener = std::function<std::unique_ptr<ReportPrintJob>()>;

void SetReportPrinterOpener(ReportPrinterOpener opener);
const ReportPrinterOpener& ReportPrinter();

// Whether any printer is installed: without one there is no default to
// choose, and the operator is told so instead. Unset counts as installed.
using ReportPrintersInstalled = std::function<bool()>;
void SetReportPrintersInstalled(ReportPrintersInstalled installed);
bool PrintersInstalled();
