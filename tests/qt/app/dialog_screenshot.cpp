// Renders the window as it looks after "所有信息" against the simulated transmitter, to a PNG file:
// at the station it starts with, 0, which whichever transmitter is there answers, as a newcomer
// sees it.

#include "support/dialog_fixture.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_screenshot FILE.png\n");
        return 2;
    }
    DialogDriver ui;
    ui.sim->Configure(SimulatorSettings{}); // the demonstration's moving values
    ui.StartOnSimulator();
    ui.Click(IDC_QUERY_ALL);
    if (!ui.WaitUntilIdle())
        return 1;
    for (const QString& notice : ui.notices.texts)
        std::printf("%s\n", notice.toUtf8().constData());
    return ui.dlg->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
