/*
 * Opens the default printer as a report print job. OpenDefaultPrinterJob asks for the default anew
 * on each call and wraps it in a PrinterJob, which owns the QPrinter that Device() lends out for
 * painting.
 */
#include "app/DefaultPrinterJob.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

namespace app {

namespace {

class PrinterJob : public ReportPrintJob
{
public:
    explicit PrinterJob(const QPrinterInfo& info)
        : m_printer(info, QPrinter::HighResolution)
    {
        m_printer.setDocName(QStringLiteral("TARVEN Kelmora"));
        m_printer.setFullPage(true);
        // Landscape reports are turned by the page transform, never by the printer.
        m_printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        m_printer.setColorMode(QPrinter::Color);
    }
    QPagedPaintDevice& Device() override { return m_printer; }
    // Only reads the printer's state; a painter working on Device() has to be ended by its owner.
    bool Finish() override { return m_printer.printerState() != QPrinter::Error; }

private:
    QPrinter m_printer;
};

} // namespace

std::unique_ptr<ReportPrintJob> OpenDefaultPrinterJob()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty())
        return nullptr;
    return std::make_unique<PrinterJob>(info);
}

} // namespace app
