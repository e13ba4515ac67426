#pragma once

#include "protocol/result.h"

#include <mosquitto.h>

#include <string>

namespace hq5n::mqtt {

// The functions of libmosquitto the publisher calls.
#define HQ5N_MOSQUITTO_FUNCTIONS(F)                                                                          \
    F(mosquitto_lib_init)                                                                                    \
    F(mosquitto_new)                                                                                         \
    F(mosquitto_destroy)                                                                                     \
    F(mosquitto_username_pw_set)                                                                             \
    F(mosquitto_will_set)                                                                                    \
    F(mosquitto_tls_set)                                                                                     \
    F(mosquitto_connect_callback_set)                                                                        \
    F(mosquitto_disconnect_callback_set)                                                                     \
    F(mosquitto_publish_callback_set)                                                                        \
    F(mosquitto_connect_async)                                                                               \
    F(mosquitto_loop)                                                                                        \
    F(mosquitto_loop_read)                                                                                   \
    F(mosquitto_loop_write)                                                                                  \
    F(mosquitto_loop_misc)                                                                                   \
    F(mosquitto_socket)                                                                                      \
    F(mosquitto_want_write)                                                                                  \
    F(mosquitto_disconnect)                                                                                  \
    F(mosquitto_publish)                                                                                     \
    F(mosquitto_strerror)

// libmosquitto, loaded when a reading is first to be published rather than at every start: with
// OpenSSL behind it, it would triple the start-up of a reader that a script runs every minute.
struct MosquittoLibrary {
#define HQ5N_MOSQUITTO_POINTER(name) decltype(&::name) name = nullptr;
    HQ5N_MOSQUITTO_FUNCTIONS(HQ5N_MOSQUITTO_POINTER)
#undef HQ5N_MOSQUITTO_POINTER
};

// The library, loaded and initialised once; or why it is not there.
protocol::Result<const MosquittoLibrary*> LoadMosquitto();

} // namespace hq5n::mqtt
