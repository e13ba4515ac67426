// hq5n-configurator: reads measured values out of an HQ5N flow transmitter over Modbus RTU.

#include "app/transmitter_app.h"
#include "app/version_record.h"
#include "sim/pty_server.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kVersionRecord.productName));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version record."));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Talk to a simulated transmitter on a pseudo-terminal."));
    parser.addOptions({help, version, demo});

    // Help and the version record need no display, so they are answered before the window system
    // is asked for one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(version)) {
        std::printf("%s %s\n%s\n%s\n", kVersionRecord.description, kVersionRecord.version,
                    kVersionRecord.productName, kVersionRecord.comment);
        return 0;
    }
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        const QString text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                       QStringLiteral("hq5n-configurator"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication qapp(argc, argv);
    CTransmitterApp::SetProperties();
    parser.process(qapp); // with the window system's own options taken out, anything left is a mistake

    std::unique_ptr<PtyServer> simulator;
    if (parser.isSet(demo)) {
        simulator = std::make_unique<PtyServer>();
        try {
            simulator->Start();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "hq5n-configurator: cannot start the simulated transmitter: %s\n",
                         error.what());
            return 1;
        }
    }
    CTransmitterApp app;
    app.InitInstance(simulator ? simulator->DevicePath() : std::string());
    return 0;
}
