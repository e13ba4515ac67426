// hq5n-configurator: reads measured values out of an HQ5N flow transmitter over Modbus RTU.

#include "app/transmitter_app.h"
#include "app/version_record.h"
#include "sim/pty_server.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    CTransmitterApp::SetProperties();

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kVersionRecord.productName));
    parser.addHelpOption();
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version record."));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Talk to a simulated transmitter on a pseudo-terminal."));
    parser.addOptions({version, demo});
    parser.process(qapp);

    if (parser.isSet(version)) {
        std::printf("%s %s\n%s\n%s\n", kVersionRecord.description, kVersionRecord.version,
                    kVersionRecord.productName, kVersionRecord.comment);
        return 0;
    }

    std::unique_ptr<PtyServer> simulator;
    if (parser.isSet(demo)) {
        simulator = std::make_unique<PtyServer>();
        try {
            simulator->Start();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "hq5n-configurator: cannot start the simulated transmitter: %s\n", error.what());
            return 1;
        }
    }
    CTransmitterApp app;
    app.InitInstance(simulator ? simulator->DevicePath() : std::string());
    return 0;
}
