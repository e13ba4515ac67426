// hq5n-configurator: reads measured values out of an HQ5N flow transmitter over Modbus RTU.

#include "qt/app/display_check.h"
#include "qt/app/transmitter_app.h"
#include "sim/pty_server.h"
#include "version/version_record.h"

#include <QApplication>
#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

using namespace hq5n::qt;
using namespace hq5n::sim;

namespace {

// The options the window system's part of Qt takes for itself, with a value and without.
constexpr const char* kQtValueOptions[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowtitle",
                                           "qwindowicon",
                                           "display",
                                           "geometry",
                                           "title",
                                           "name",
                                           "style",
                                           "stylesheet",
                                           "session"};
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Accepts one dash or two before the whole name: `-style` and `--style` match "style", while
// `-styles` does not.
bool Named(const QString& argument, const char* option) {
    return argument == QLatin1Char('-') + QLatin1String(option) ||
           argument == QLatin1String("--") + QLatin1String(option);
}

// The arguments without Qt's own, which QApplication takes out later.
QStringList OwnArguments(int argc, char** argv) {
    QStringList own;
    for (int i = 0; i < argc; ++i) {
        // The command line arrives in the locale's 8-bit encoding, so it is decoded before being
        // compared or parsed.
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // Index 0 is kept whatever it says: QCommandLineParser takes the first entry for the
        // program's name and skips it.
        if (i > 0 && std::any_of(std::begin(kQtValueOptions), std::end(kQtValueOptions),
                                 [&](const char* option) { return Named(argument, option); })) {
            // Steps over the option's value too. With `prog -platform offscreen --demo`, i goes
            // from 1 to 2 here and to 3 in the loop, leaving `prog --demo`. An option that comes
            // last just ends the loop.
            ++i;
            continue;
        }
        if (i > 0 && std::any_of(std::begin(kQtFlags), std::end(kQtFlags),
                                 [&](const char* option) { return Named(argument, option); }))
            continue;
        own << argument;
    }
    return own;
}

// Returns 2 for main to pass on as the exit status, apart from the 1 used when the display or the
// simulator fails.
int Usage(const QString& problem) {
    std::fprintf(stderr, "hq5n-configurator: %s\nTry 'hq5n-configurator --help'.\n",
                 problem.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(hq5n::version::kVersionRecord.productName));
    // Help and version are plain options, and parse() only records them, so main itself decides
    // when to print and return.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version record."));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Talk to a simulated transmitter on a pseudo-terminal."));
    parser.addOptions({help, version, demo});

    // Help, the version record and mistakes need no display, so they are answered before the
    // window system is asked for one.
    if (!parser.parse(OwnArguments(argc, argv)))
        return Usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Usage(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // Tested before help, so `--version --help` prints the version record alone.
    if (parser.isSet(version)) {
        std::fputs(hq5n::version::kVersionText, stdout);
        return 0;
    }
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        const QString text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                       QStringLiteral("hq5n-configurator"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    // QApplication ends the process by itself when it cannot connect to a display. Asking first
    // lets main print the reason and return 1.
    if (const hq5n::protocol::Status display = DisplayReached(argc, argv); !display) {
        std::fprintf(stderr, "hq5n-configurator: %s\n", display.Reason().c_str());
        return 1;
    }
    // Takes argc by reference and removes the options it recognises from argv, so it is given the
    // full command line rather than the filtered copy.
    QApplication qapp(argc, argv);
    // Needs the QApplication, on which it installs an event filter, and comes before the window is
    // built so that the font and icon are already set.
    CTransmitterApp::SetProperties();

    // Declared outside the `if` and ahead of `app`, so the simulated device lasts until main
    // returns, after the window has ended. It stays null without --demo.
    std::unique_ptr<PtyServer> simulator;
    if (parser.isSet(demo)) {
        simulator = std::make_unique<PtyServer>();
        if (const hq5n::protocol::Status started = simulator->Start(); !started) {
            std::fprintf(stderr, "hq5n-configurator: cannot start the simulated transmitter: %s\n",
                         started.Reason().c_str());
            return 1;
        }
    }
    CTransmitterApp app;
    // Blocks until the window ends. An empty path leaves the start-up port name as it is.
    app.InitInstance(simulator ? simulator->DevicePath() : std::string());
    return 0;
}
