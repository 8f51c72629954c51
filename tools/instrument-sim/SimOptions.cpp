/*
 * Turns the command line of the simulator into a filled SimOptions, or into a message that says
 * why it cannot. The options are declared in one table, parsed by QCommandLineParser, then copied
 * into the struct, which keeps its own defaults for number and text options that are absent.
 * Single numbers go through small helpers that note a failure and carry on, while comma-separated
 * lists share one splitter. The discovery port is filled in and the limits are checked last,
 * because both depend on what was read before.
 */
#include "SimOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace sim {

// Gives the text for a model number, and "?" for a number outside 0 to 3. The strings are
// literals, so the pointer stays valid for the whole run and must not be freed. ParseOptions also
// searches these names to turn --model into a number.
const char* SimOptions::ModelName(int model)
{
    // The position in this array is the model number, and the port table in DiscoveryPort uses the
    // same positions. A new model needs an entry in both, and the bound of 4 raised in both
    // functions and in the --model loop.
    static const char* names[] = {"4100", "4200", "5300", "5300T"};
    return model >= 0 && model < 4 ? names[model] : "?";
}

int SimOptions::DiscoveryPort(int model)
{
    // Paired by position with the model names, so "4200" (1) gets 11025 and "5300T" (3) gets
    // 11029. The ports do not rise with the model number, so they cannot be computed from it.
    static const int ports[] = {11026, 11025, 11035, 11029};
    // An unknown model falls back to the port of model 0.
    return model >= 0 && model < 4 ? ports[model] : 11026;
}

namespace {

// Splits at commas and converts each part, ignoring spaces around it: "400, 200,20" gives 400, 200
// and 20. Empty parts are kept by the split and fail the conversion, so "1,,2", a trailing comma
// and an empty text all return false. How many numbers are acceptable is left to the caller.
bool ParseNumbers(const QString& text, std::vector<double>& out)
{
    out.clear();
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        // On a failure the numbers before the bad part are still in the output, so it may be used
        // only after a true result.
        if (!ok)
            return false;
        out.push_back(v);
    }
    return true;
}

} // namespace

// Expects the program name as the first argument, as QCommandLineParser does, and options that
// still hold their defaults. After a false result some fields may already be changed, so the
// struct should not be used.
bool ParseOptions(const QStringList& arguments, SimOptions& o, QString& error)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "A simulated TARVEN flaw detector on the loopback address: answers discovery, takes the command and "
        "the data connection, and sends frames of a simulated part."));
    p.addHelpOption();
    // An entry with a third text takes a value; one without is a plain switch. The defaults quoted
    // here are only help text: the real ones are the initialisers of the structs, so a changed
    // default has to be edited in both places.
    const QList<QCommandLineOption> list = {
        {QStringLiteral("bind"), QStringLiteral("Address to listen on (only 127.0.0.1)."), QStringLiteral("address")},
        {QStringLiteral("model"), QStringLiteral("4100, 4200, 5300 or 5300T (streams frames)."), QStringLiteral("model")},
        {QStringLiteral("name"), QStringLiteral("Name given in discovery replies."), QStringLiteral("text")},
        {QStringLiteral("udp-port"), QStringLiteral("Discovery port (default: the model's; 0: any)."), QStringLiteral("port")},
        {QStringLiteral("tcp-port"), QStringLiteral("Port of both connections (default 9386; 0: any)."), QStringLiteral("port")},
        {QStringLiteral("encoder-port"), QStringLiteral("The instrument has an encoder port.")},
        {QStringLiteral("encoder-id"), QStringLiteral("Identity word of the encoder (default: kind 1 with the encoder port, 0 without)."),
         QStringLiteral("word")},
        {QStringLiteral("frame-status"), QStringLiteral("Status of encoder frames (default: 1 with the encoder port, 0 without)."),
         QStringLiteral("n")},
        {QStringLiteral("status"), QStringLiteral("Discovery status byte (0: can be connected)."), QStringLiteral("n")},
        {QStringLiteral("max-fps"), QStringLiteral("Highest frame rate (default 120)."), QStringLiteral("fps")},
        {QStringLiteral("thickness"), QStringLiteral("Part thickness, mm (default 40)."), QStringLiteral("mm")},
        {QStringLiteral("velocity"), QStringLiteral("Sound velocity in the part, m/s (default 5890)."), QStringLiteral("m/s")},
        {QStringLiteral("reflector"),
         QStringLiteral("Point reflector u,depth[,amplitude[,x,y,length,width]] in mm (repeatable); with the last "
                        "four it is seen only while the probe's scan position lies over it."),
         QStringLiteral("spec")},
        {QStringLiteral("elements"), QStringLiteral("Probe elements (default 64)."), QStringLiteral("n")},
        {QStringLiteral("pitch"), QStringLiteral("Element pitch, mm (default 0.8)."), QStringLiteral("mm")},
        {QStringLiteral("probe-width"), QStringLiteral("Probe width, mm (default 62.46)."), QStringLiteral("mm")},
        {QStringLiteral("probe-offset"), QStringLiteral("First element's offset, mm (default 4.85)."), QStringLiteral("mm")},
        {QStringLiteral("delay-line"), QStringLiteral("Delay-line height, mm (default 20; 0: none)."), QStringLiteral("mm")},
        {QStringLiteral("delay-velocity"), QStringLiteral("Delay-line velocity, m/s (default 2772)."), QStringLiteral("m/s")},
        {QStringLiteral("protector"), QStringLiteral("Protector delay, us (default 0.3)."), QStringLiteral("us")},
        {QStringLiteral("frequency"), QStringLiteral("Probe frequency, MHz (default 5)."), QStringLiteral("MHz")},
        {QStringLiteral("noise"), QStringLiteral("Noise, percent of full screen (default 1.5)."), QStringLiteral("percent")},
        {QStringLiteral("raster"), QStringLiteral("Encoder raster: counts per line, lines' span, line step (default 400,200,20)."),
         QStringLiteral("x,y,step")},
        {QStringLiteral("count-mm"), QStringLiteral("Millimetres per encoder count (default 0.5)."), QStringLiteral("mm")},
        {QStringLiteral("refuse"), QStringLiteral("Refuse the link (test).")},
        {QStringLiteral("silent"), QStringLiteral("Never answer on TCP (test).")},
        {QStringLiteral("refuse-start"), QStringLiteral("Open the link, but refuse every start in a mode (test).")},
        {QStringLiteral("silent-start"), QStringLiteral("Open the link, but never answer a start in a mode (test).")},
        {QStringLiteral("hangup-after"), QStringLiteral("After n frames send half a frame and die (test)."), QStringLiteral("n")},
        {QStringLiteral("bad-length"), QStringLiteral("The first frame announces an impossible length (test).")},
        {QStringLiteral("split"), QStringLiteral("Send frames in pieces of n bytes (test)."), QStringLiteral("n")},
        {QStringLiteral("burst"), QStringLiteral("Frames per CMD_NEXT_FRAME, in one write (test)."), QStringLiteral("n")},
        {QStringLiteral("frame-delay"),
         QStringLiteral("Each CMD_NEXT_FRAME answered after a delay drawn at random between min and max ms (test)."),
         QStringLiteral("min,max")},
        {QStringLiteral("zero-frames"), QStringLiteral("A zero-length reply ahead of every frame (test).")},
        {QStringLiteral("stream-count"), QStringLiteral("Streaming stops after n frames (test)."), QStringLiteral("n")},
        {QStringLiteral("stream-stop-after"),
         QStringLiteral("Streaming stops n encoder frames after an encoder reset (test)."), QStringLiteral("n")},
        {QStringLiteral("short-identity-after"),
         QStringLiteral("After an encoder reset and n encoder frames (and after the empty identity, if --empty-identity-after is given), the identity request gets a reply without its words (test)."),
         QStringLiteral("n")},
        {QStringLiteral("stall-ms"), QStringLiteral("Stop reading commands for ms after a shot-setup header (test)."),
         QStringLiteral("ms")},
        {QStringLiteral("encoder-lost-after"),
         QStringLiteral("After an encoder reset, encoder frames after the first n say no encoder is present (test)."), QStringLiteral("n")},
        {QStringLiteral("encoder-status-after"),
         QStringLiteral("After an encoder reset, encoder frames after the first n carry encoder status bits 1 instead of 3 (test)."),
         QStringLiteral("n")},
        {QStringLiteral("empty-identity-after"),
         QStringLiteral("After an encoder reset and n encoder frames the identity request is answered with an empty identity: no encoder (test)."),
         QStringLiteral("n")},
        {QStringLiteral("log"), QStringLiteral("Print each frame received and sent.")},
        {QStringLiteral("log-time"), QStringLiteral("With --log: end each frame's line with the milliseconds since the start.")},
    };
    p.addOptions(list);
    // Unlike process(), parse() neither prints nor ends the program; an unknown option or a
    // missing value comes back as text for the caller.
    if (!p.parse(arguments)) {
        error = p.errorText();
        return false;
    }
    // A request for help also ends in false, with the help text in place of an error. It is tested
    // before the values are read, so help appears even next to a malformed number.
    if (p.isSet(QStringLiteral("help"))) {
        error = p.helpText();
        return false;
    }

    bool ok = true;
    // Leaves the target alone when the option is absent or malformed. A malformed number clears ok
    // but does not stop the reading, so with several of them the message names the last one read
    // here: bad values for both --pitch and --noise report --noise. When an option is repeated,
    // its last value counts.
    auto number = [&](const char* opt, double& target) {
        const QString n = QString::fromLatin1(opt);
        if (!p.isSet(n))
            return;
        bool good = false;
        const double v = p.value(n).toDouble(&good);
        if (!good) {
            error = QStringLiteral("--%1: not a number").arg(n);
            ok = false;
        } else {
            target = v;
        }
    };
    // Reads through number(), starting from the present value so that an absent or malformed
    // option writes the same integer back. A fraction is cut off towards zero: 2.9 becomes 2.
    auto integer = [&](const char* opt, int& target) {
        double v = target;
        number(opt, v);
        target = static_cast<int>(v);
    };

    // The text is compared as an address, not as a name. QHostAddress does not resolve names, so
    // "localhost" is refused as well.
    if (p.isSet(QStringLiteral("bind")))
        o.bind = p.value(QStringLiteral("bind"));
    // Nothing of this program may be reachable from another machine.
    if (QHostAddress(o.bind) != QHostAddress(QHostAddress::LocalHost)) {
        error = QStringLiteral("--bind: only 127.0.0.1 is allowed");
        return false;
    }
    if (p.isSet(QStringLiteral("model"))) {
        const QString m = p.value(QStringLiteral("model")).toUpper();
        // Cleared first so that a name without a match can be told from the default model 0. The
        // text was put in upper case, so "5300t" finds "5300T".
        o.model = -1;
        for (int i = 0; i < 4; ++i)
            if (m == QLatin1String(SimOptions::ModelName(i)))
                o.model = i;
        if (o.model < 0) {
            error = QStringLiteral("--model: one of 4100, 4200, 5300, 5300T");
            return false;
        }
    }
    if (p.isSet(QStringLiteral("name")))
        o.name = p.value(QStringLiteral("name")).left(60);
    integer("udp-port", o.udpPort);
    integer("tcp-port", o.tcpPort);
    // Switches are assigned outright, so an absent one becomes false whatever the struct held
    // before.
    o.encoderPort = p.isSet(QStringLiteral("encoder-port"));
    // Base 0 lets the prefix choose the notation: 0x12 is 18, and a leading zero means octal, so
    // 010 is 8. A stored value lies between 0 and 0xFFFFFFFF and so can never be mistaken for the
    // -1 that stands for "not given".
    auto word = [&](const char* opt, long long& target) {
        const QString n = QString::fromLatin1(opt);
        if (!p.isSet(n))
            return;
        bool good = false;
        const qulonglong v = p.value(n).toULongLong(&good, 0);
        if (!good || v > 0xFFFFFFFFull) {
            error = QStringLiteral("--%1: not a 32-bit number").arg(n);
            ok = false;
        } else {
            target = static_cast<long long>(v);
        }
    };
    word("encoder-id", o.encoderId);
    word("frame-status", o.frameStatus);
    integer("status", o.status);
    number("max-fps", o.maxFps);
    number("thickness", o.part.thickness);
    number("velocity", o.part.velocity);
    integer("elements", o.probe.elements);
    number("pitch", o.probe.pitch);
    number("probe-width", o.probe.width);
    number("probe-offset", o.probe.offset);
    number("delay-line", o.probe.delayLine);
    number("delay-velocity", o.probe.delayVelocity);
    number("protector", o.probe.protector);
    number("frequency", o.centreMHz);
    number("noise", o.noisePercent);
    number("count-mm", o.countMm);
    integer("hangup-after", o.hangupAfter);
    integer("split", o.splitBytes);
    integer("burst", o.burst);
    integer("stream-count", o.streamCount);
    integer("stall-ms", o.stallMs);
    integer("encoder-lost-after", o.encoderLostAfter);
    integer("encoder-status-after", o.encoderStatusAfter);
    integer("empty-identity-after", o.emptyIdentityAfter);
    integer("stream-stop-after", o.streamStopAfter);
    integer("short-identity-after", o.shortIdentityAfter);
    o.refuse = p.isSet(QStringLiteral("refuse"));
    o.silent = p.isSet(QStringLiteral("silent"));
    o.refuseStart = p.isSet(QStringLiteral("refuse-start"));
    o.silentStart = p.isSet(QStringLiteral("silent-start"));
    o.badLength = p.isSet(QStringLiteral("bad-length"));
    o.zeroFrames = p.isSet(QStringLiteral("zero-frames"));
    o.log = p.isSet(QStringLiteral("log"));
    o.logTime = p.isSet(QStringLiteral("log-time"));
    // Collects the failures noted by the helpers above; the checks below return at once instead.
    if (!ok)
        return false;

    if (p.isSet(QStringLiteral("frame-delay"))) {
        std::vector<double> v;
        // The count is tested before the elements are read, so a short list never gets indexed.
        if (!ParseNumbers(p.value(QStringLiteral("frame-delay")), v) || v.size() != 2 || v[0] < 0 || v[1] < v[0]
            || v[1] > 10000) {
            error = QStringLiteral("--frame-delay: min,max in ms, 0 <= min <= max <= 10000");
            return false;
        }
        // Fractions are dropped after the check, so "0.5,0.9" passes as 0 and 0, which means no
        // delay.
        o.frameDelayMin = static_cast<int>(v[0]);
        o.frameDelayMax = static_cast<int>(v[1]);
    }

    if (p.isSet(QStringLiteral("raster"))) {
        std::vector<double> v;
        // The span of the lines may be 0, but the counts per line and the line step must be at
        // least 1.
        if (!ParseNumbers(p.value(QStringLiteral("raster")), v) || v.size() != 3 || v[0] < 1 || v[1] < 0 || v[2] < 1) {
            error = QStringLiteral("--raster: x,y,step with x and step at least 1");
            return false;
        }
        o.rasterX = static_cast<int>(v[0]);
        o.rasterY = static_cast<int>(v[1]);
        o.rasterStepY = static_cast<int>(v[2]);
    }

    if (p.isSet(QStringLiteral("reflector"))) {
        for (const QString& spec : p.values(QStringLiteral("reflector"))) {
            std::vector<double> v;
            // Two, three or seven numbers are accepted. Four to six are refused because the scan
            // area is only usable with all of its four values.
            if (!ParseNumbers(spec, v) || (v.size() != 2 && v.size() != 3 && v.size() != 7) || v[1] <= 0) {
                error = QStringLiteral("--reflector %1: u,depth[,amplitude[,x,y,length,width]]").arg(spec);
                return false;
            }
            Reflector r;
            r.u = v[0];
            r.depth = v[1];
            if (v.size() >= 3)
                r.amplitude = v[2];
            // For example "32.4,15,0.8,50,20,30,40" is seen only around scan position 50, 20 with
            // length 30 and width 40. With fewer numbers the reflector keeps its default for the
            // bounds.
            if (v.size() == 7) {
                r.bounded = true;
                r.scanX = v[3];
                r.scanY = v[4];
                r.length = v[5];
                r.width = v[6];
            }
            // Reflectors given on the command line are used without the built-in scene, which is
            // set only when none is given.
            o.reflectors.push_back(r);
        }
    } else {
        // Under the middle of the default probe: three holes at growing depth
        // and a flaw that only part of the raster passes over.
        o.reflectors = {{32.4, 10.0, 0.5}, {25.0, 20.0, 0.4}, {40.0, 30.0, 0.35},
                        {32.4, 15.0, 0.8, true, 50.0, 20.0, 30.0, 40.0}};
    }

    // Has to come after --model is read, since the port follows the model: 5300T without
    // --udp-port gets 11029. A port of 0 is kept and means any free port.
    if (o.udpPort < 0)
        o.udpPort = SimOptions::DiscoveryPort(o.model);
    // Looks at the final values, defaults included. The discovery port needs only an upper limit,
    // because a negative one has just been replaced.
    if (o.udpPort > 65535 || o.tcpPort < 0 || o.tcpPort > 65535 || o.probe.elements < 1 || o.probe.elements > 64
        || o.probe.pitch <= 0 || o.part.velocity < 100 || o.probe.delayVelocity < 100 || o.part.thickness <= 0
        || o.maxFps <= 0 || o.burst < 1 || o.countMm <= 0) {
        error = QStringLiteral("a value is out of range (see --help)");
        return false;
    }
    return true;
}

} // namespace sim
