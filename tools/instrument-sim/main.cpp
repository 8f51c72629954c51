// instrument-sim: a simulated flaw detector on 127.0.0.1 for running and
// testing the program without hardware. See --help for the options.

#include "SimInstrument.h"
#include "SimOptions.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("instrument-sim"));

    sim::SimOptions options;
    QString error;
    if (!sim::ParseOptions(QCoreApplication::arguments(), options, error)) {
        const bool help = QCoreApplication::arguments().contains(QStringLiteral("--help"))
            || QCoreApplication::arguments().contains(QStringLiteral("-h"));
        std::fprintf(help ? stdout : stderr, "%s\n", qPrintable(error));
        return help ? 0 : 2;
    }

    sim::SimInstrument instrument(options);
    if (!instrument.Start(error)) {
        std::fprintf(stderr, "instrument-sim: %s\n", qPrintable(error));
        return 1;
    }
    // Tests read the ports from this line.
    std::printf("instrument-sim ready model=%s udp=%u tcp=%u\n", sim::SimOptions::ModelName(options.model),
                instrument.UdpPort(), instrument.TcpPort());
    std::fflush(stdout);
    return app.exec();
}
