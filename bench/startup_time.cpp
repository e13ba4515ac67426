// Target: the configurator's window is painted within 1.1 times the time a bare Qt dialog of the
// same size takes, from process start to first paint, both timed in the same run.
//
// Usage: startup_time [RUNS]   (offscreen unless QT_QPA_PLATFORM says otherwise, e.g. xcb under Xvfb)

#include "posix/port_name.h"
#include "qt/app/transmitter_app.h"
#include "qt/app/transmitter_dlg.h"
#include "support/recording_notices.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace hq5n::posix;
using namespace hq5n::qt;

namespace {

// Ends the process at the window's first paint: what follows is not start-up.
class FirstPaint : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            _exit(0);
        return false;
    }
};

// A dialog of the same size with one line of Chinese text in the window's face: a dialog that
// paints no text never loads the font database, which no window that shows a word can skip.
int Bare(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setFixedSize(693, 359);
    QLabel label(QStringLiteral("瞬时流量"), &dialog);
    label.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    FirstPaint paint;
    dialog.installEventFilter(&paint);
    dialog.show();
    return app.exec();
}

int Configurator(int argc, char** argv) {
    QApplication app(argc, argv);
    CTransmitterApp::SetProperties();
    // COM1 is a port this machine lacks: the open fails at once, as on a PC without one, and no
    // real port is touched.
    QTemporaryDir noPorts;
    SetStandardPortDir(noPorts.path().toStdString());
    RecordingNotices notices;
    CTransmitterDlg dlg(&notices);
    FirstPaint paint;
    dlg.installEventFilter(&paint);
    dlg.OnInitDialog();
    return app.exec();
}

double MedianMs(const char* self, const char* mode, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const pid_t child = fork();
        if (child == 0) {
            execl(self, self, mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return Bare(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--configurator") == 0)
        return Configurator(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    // In turns, so that the machine's load falls on both alike.
    std::vector<double> bare, ours;
    for (int i = 0; i < 3; ++i) {
        bare.push_back(MedianMs(argv[0], "--bare", runs));
        ours.push_back(MedianMs(argv[0], "--configurator", runs));
    }
    std::sort(bare.begin(), bare.end());
    std::sort(ours.begin(), ours.end());
    std::printf("start to first paint, median of %d runs (%s):\n  bare dialog      %7.1f ms\n"
                "  configurator     %7.1f ms\n  ratio            %7.2f (target: at most 1.1)\n",
                3 * runs, qgetenv("QT_QPA_PLATFORM").constData(), bare[1], ours[1], ours[1] / bare[1]);
    return 0;
}
