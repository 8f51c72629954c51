#include "app/CBrevantApp.h"
#include "app/Composition.h"
#include "platform/LargeBlock.h"
#include "ui/TouchStyle.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A write past the file-size limit then fails with EFBIG, and the save
    // is refused like one on a full disk, instead of the signal ending the
    // program with the operator's work.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::keepFreedMemoryForReuse();
    // The layouts are fixed pixel layouts at 96 DPI: no high-DPI scaling.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TARVEN Kelmora"));
    QApplication::setStyle(ui::NewProgramStyle());

    app::InstallComposition();
    CBrevantApp app;
    app.InitInstance();
    return app.ExitCode();
}
