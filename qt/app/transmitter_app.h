#pragma once

#include <string>

namespace hq5n::qt {

// The application object: it runs the configurator's window and nothing else.
class CTransmitterApp {
  public:
    // Names the application after its version record and has Qt speak Chinese; call once the
    // QApplication exists.
    static void SetProperties();

    // Runs the window until it ends. A non-empty `port` replaces the start-up port name, so that
    // the demonstration opens its simulated transmitter. Returns false: the program ends with it.
    bool InitInstance(const std::string& port = {});
};

} // namespace hq5n::qt
