#include "qt/app/responsive_open.h"

#include "net/network_address.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>

#include <chrono>
#include <future>
#include <utility>

namespace hq5n::qt {

namespace {

using namespace std::chrono_literals;

// Often enough for the window to keep up with the screen.
constexpr auto kRepaint = 15ms;

} // namespace

line::Opener Responsive(line::Opener open) {
    return [open = std::move(open)](const std::string& portName, protocol::LineSpeed speed) -> line::Opened {
        if (!net::IsNetworkPortName(portName))
            return open(portName, speed);
        std::future<line::Opened> opening = std::async(std::launch::async, open, portName, speed);
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        // Input, and the stop signals' notifier, are held back until the open is done.
        while (opening.wait_for(kRepaint) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::ExcludeSocketNotifiers);
        QGuiApplication::restoreOverrideCursor();
        return opening.get();
    };
}

} // namespace hq5n::qt
