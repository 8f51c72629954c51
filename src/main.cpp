#include "app/CBrevantApp.h"
#include "app/Composition.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The layouts are fixed pixel layouts at 96 DPI: no high-DPI scaling.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TARVEN Kelmora"));

    app::InstallComposition();
    CBrevantApp app;
    app.InitInstance();
    return app.ExitCode();
}
