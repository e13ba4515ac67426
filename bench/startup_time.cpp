// Target: the configurator, the real program as an operator starts it (`hq5n-configurator
// --demo`), has its window on the screen within 1.1 times the time a bare Qt dialog of the same
// size and title takes (bare_dialog), from process start to the window mapped by a real X server.
// The two are run pair by pair, in turns.
//
// Usage: xvfb-run -a startup_time [PAIRS]   (any X server: DISPLAY must name one)

#include "pair_ratios.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kTitle[] = "HQ5N变送器modbus组态器";

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string Title(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name, xcb_atom_t utf8) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, name, utf8, 0, 256), nullptr);
    std::string title;
    if (reply)
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return title;
}

// Starts `argv`, waits until a top-level window with the window's title is mapped, ends the
// program and returns the milliseconds from the start; -1 when no window came within 20 s.
double MsToWindow(char* const argv[]) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    // A server still letting go of the last program killed may turn the next client away.
    for (int again = 0; again < 20 && xcb_connection_has_error(x); ++again) {
        xcb_disconnect(x);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        x = xcb_connect(nullptr, nullptr);
    }
    if (const int error = xcb_connection_has_error(x); error != 0) {
        std::fprintf(stderr, "startup_time: no X server (xcb error %d; run it under xvfb-run -a)\n", error);
        std::exit(1);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t name = Atom(x, "_NET_WM_NAME"), utf8 = Atom(x, "UTF8_STRING");
    xcb_flush(x);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv);
        _exit(127);
    }
    double ms = -1;
    const auto end = start + std::chrono::seconds(20);
    while (ms < 0 && std::chrono::steady_clock::now() < end) {
        xcb_generic_event_t* event = xcb_wait_for_event(x);
        if (!event)
            break;
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (Title(x, map->window, name, utf8) == kTitle)
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                         .count();
        }
        std::free(event);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    xcb_disconnect(x);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    char configurator[] = HQ5N_CONFIGURATOR, demo[] = "--demo", bare[] = HQ5N_BARE_DIALOG;
    char* const ours[] = {configurator, demo, nullptr};
    char* const theirs[] = {bare, nullptr};
    // A first run of each fills the caches a later start finds warm.
    MsToWindow(ours);
    MsToWindow(theirs);
    const PairRatios result = MeasurePairs(
        pairs, [&] { return MsToWindow(ours); }, [&] { return MsToWindow(theirs); });
    if (result.ratios.empty()) {
        std::fprintf(stderr, "startup_time: a window never came\n");
        return 1;
    }
    result.Print("start to the window on a real X server", "configurator", "bare dialog");
    std::printf("  target: at most 1.10 (median)\n");
    return 0;
}
