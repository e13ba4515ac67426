#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace hq5n::qt {

// SIGTERM, SIGHUP and SIGINT turned into a Qt signal on the event loop (a logout, `kill`, Ctrl-C in
// the terminal it was started from), so that the window can let go of its port and its lock file
// before the program ends, rather than die holding them.
class StopSignals : public QObject {
    Q_OBJECT

  public:
    StopSignals();
    ~StopSignals() override;

  signals:
    void stopRequested();

  private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace hq5n::qt
