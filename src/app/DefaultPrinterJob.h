#pragma once

#include "report/ReportPrintJob.h"

namespace app {

// A print job on the user's default printer (CUPS): A4 portrait, the whole
// sheet as the painter's page, document name "TARVEN Kelmora". Null when
// there is no default printer. Lives here and not with the reports because
// the printer classes come with Qt's widget-based print support.
std::unique_ptr<ReportPrintJob> OpenDefaultPrinterJob();

} // namespace app
