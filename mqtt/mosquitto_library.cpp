/*
 * Loads libmosquitto at run time and fills a table with its functions, so that a machine without
 * it can still run the rest of the program. The first call to LoadMosquitto does the work, and its
 * outcome, good or bad, serves every later call.
 */
#include "mqtt/mosquitto_library.h"

#include "language/translation.h"

#include <dlfcn.h>

namespace hq5n::mqtt {

using language::Tr;

namespace {

// Debian's package libmosquitto1, which the program's own package recommends: only --mqtt needs it.
constexpr char kSoname[] = "libmosquitto.so.1";

struct Loaded {
    MosquittoLibrary library;
    std::string problem;
};

Loaded Load() {
    Loaded loaded;
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.problem = Tr(
            "--mqtt needs {1}, which is not installed; install it with: sudo apt install libmosquitto1 ({2})",
            {kSoname, dlerror()});
        return loaded;
    }
// Looks one function up by its name and gives it the type from the header. The first one missing
// ends Load with a text such as "libmosquitto.so.1 lacks mosquitto_new".
#define HQ5N_MOSQUITTO_RESOLVE(name)                                                                         \
    loaded.library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                         \
    if (!loaded.library.name) {                                                                              \
        loaded.problem = std::string(kSoname) + " lacks " #name;                                             \
        return loaded;                                                                                       \
    }
    HQ5N_MOSQUITTO_FUNCTIONS(HQ5N_MOSQUITTO_RESOLVE)
#undef HQ5N_MOSQUITTO_RESOLVE
    loaded.library.mosquitto_lib_init();
    return loaded;
}

} // namespace

protocol::Result<const MosquittoLibrary*> LoadMosquitto() {
    // A static local is initialised once even when threads race for it. The handle is never
    // closed, so the pointers stay valid.
    static const Loaded loaded = Load();
    if (!loaded.problem.empty())
        return protocol::Failure{protocol::FailureKind::Missing, loaded.problem};
    return &loaded.library;
}

} // namespace hq5n::mqtt
