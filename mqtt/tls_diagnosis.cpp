/*
 * Makes one TLS connection of its own to a broker and turns what goes wrong into a sentence for
 * the operator. TlsFailure first checks the CA file, then connects over TCP, sets the expected
 * host, runs the handshake and reads either the verdict on the certificate or the first error
 * OpenSSL queued. OpenSSL is called through a table of pointers taken from the libraries already
 * in the process, so without them there is no diagnosis. OpenSSL's error queue belongs to the
 * thread and is shared with its other users, which is why it is cleared before the try and after
 * it.
 */
#include "mqtt/tls_diagnosis.h"

#include "language/translation.h"
#include "net/socket.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <chrono>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

namespace hq5n::mqtt {

using language::Tr;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds the TCP connection and the handshake separately, so one diagnosis can take about twice
// this long.
constexpr auto kHandshakeWait = 5s;

// The functions of OpenSSL the diagnosis calls, from the libraries libmosquitto brought in: never
// loaded for their own sake.
#define HQ5N_SSL_FUNCTIONS(F)                                                                                \
    F(TLS_client_method)                                                                                     \
    F(SSL_CTX_new)                                                                                           \
    F(SSL_CTX_free)                                                                                          \
    F(SSL_CTX_load_verify_locations)                                                                         \
    F(SSL_new)                                                                                               \
    F(SSL_free)                                                                                              \
    F(SSL_set_fd)                                                                                            \
    F(SSL_ctrl)                                                                                              \
    F(SSL_set1_host)                                                                                         \
    F(SSL_get0_param)                                                                                        \
    F(SSL_connect)                                                                                           \
    F(SSL_get_error)                                                                                         \
    F(SSL_get_verify_result)
// Kept apart from the list above because each list is looked up through its own library's handle.
// A function newly called here must be added to one of them, or OpenSsl has no pointer for it.
#define HQ5N_CRYPTO_FUNCTIONS(F)                                                                             \
    F(ERR_get_error)                                                                                         \
    F(ERR_clear_error)                                                                                       \
    F(ERR_reason_error_string)                                                                               \
    F(X509_VERIFY_PARAM_set1_ip_asc)                                                                         \
    F(X509_verify_cert_error_string)                                                                         \
    F(BIO_new_file)                                                                                          \
    F(BIO_free)                                                                                              \
    F(PEM_read_bio_X509)                                                                                     \
    F(X509_free)

// One pointer for each listed function, under the function's own name and with the type its header
// declares. decltype does not evaluate its operand, so naming the functions here does not require
// linking against OpenSSL.
struct OpenSsl {
#define HQ5N_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    HQ5N_SSL_FUNCTIONS(HQ5N_OPENSSL_POINTER)
    HQ5N_CRYPTO_FUNCTIONS(HQ5N_OPENSSL_POINTER)
#undef HQ5N_OPENSSL_POINTER
};

// The lookup runs once, on the first call, and its outcome is kept for the rest of the run, a null
// one included. The first call must therefore come after libmosquitto has brought OpenSSL in.
const OpenSsl* LoadedOpenSsl() {
    static const OpenSsl* const loaded = []() -> const OpenSsl* {
        // RTLD_NOLOAD gives a handle only if the library is already in the process. The handles
        // are not closed, which keeps the libraries loaded for as long as the pointers are in use.
        void* ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
        void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (!ssl || !crypto)
            return nullptr;
        // Static, because the pointer returned below outlives this lambda. One symbol not found
        // makes the whole table unavailable, so callers need not test single pointers.
        static OpenSsl functions;
        bool all = true;
#define HQ5N_OPENSSL_FIND(library, name)                                                                     \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name));                      \
    all = all && functions.name;
#define HQ5N_SSL_FIND(name) HQ5N_OPENSSL_FIND(ssl, name)
#define HQ5N_CRYPTO_FIND(name) HQ5N_OPENSSL_FIND(crypto, name)
        HQ5N_SSL_FUNCTIONS(HQ5N_SSL_FIND)
        HQ5N_CRYPTO_FUNCTIONS(HQ5N_CRYPTO_FIND)
#undef HQ5N_CRYPTO_FIND
#undef HQ5N_SSL_FIND
#undef HQ5N_OPENSSL_FIND
        return all ? &functions : nullptr;
    }();
    return loaded;
}

// Sixteen bytes hold the larger of the two results, an IPv6 address; only the return value
// matters, and 1 means the text was well formed.
bool IsAddress(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// The handshake over the non-blocking `socket`, within its wait: SSL_connect's last result.
int Handshake(const OpenSsl& openssl, SSL* ssl, int socket) {
    const auto deadline = Clock::now() + kHandshakeWait;
    for (;;) {
        const int result = openssl.SSL_connect(ssl);
        if (result == 1)
            return result;
        const int error = openssl.SSL_get_error(ssl, result);
        // Only the two WANT results mean the handshake is still under way; anything else is final.
        // At the deadline the unfinished result is returned as it is, and the caller sees
        // something other than 1.
        if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || Clock::now() >= deadline)
            return result;
        // Waits for the direction OpenSSL asked for, in slices of 100 ms, so the deadline is
        // looked at again even when the broker stays silent.
        pollfd waiting{socket, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        poll(&waiting, 1, 100);
    }
}

// Verdicts are grouped by what the operator can do about them: give another host name, or name
// another CA. The rest keep OpenSSL's own wording.
std::string VerifyText(const OpenSsl& openssl, long verdict, const std::string& host) {
    switch (verdict) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return Tr("its certificate does not name {1} (give the broker as its certificate names it)", {host});
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return Tr(
            "its certificate is signed by an authority that is not trusted (name its CA with --mqtt-ca)");
    default:
        return Tr("its certificate is not accepted: {1}", {openssl.X509_verify_cert_error_string(verdict)});
    }
}

} // namespace

std::optional<std::string> TlsFailure(const std::string& host, std::uint16_t port,
                                      const std::optional<std::string>& caFile, const char* caPath) {
    const OpenSsl* openssl = LoadedOpenSsl();
    if (!openssl)
        return std::nullopt;
    // ERR_get_error returns the oldest entry first, so one left over from earlier work on this
    // thread would be taken for the cause of this failure.
    openssl->ERR_clear_error();
    if (caFile) {
        // The certificate is read only to learn whether there is one, and freed at once. A failed
        // read queues errors of its own, hence the second clearing.
        BIO* file = openssl->BIO_new_file(caFile->c_str(), "r");
        X509* first = file ? openssl->PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
        if (first)
            openssl->X509_free(first);
        if (file)
            openssl->BIO_free(file);
        openssl->ERR_clear_error();
        if (!first)
            return Tr("the CA file {1} holds no certificate in PEM form (-----BEGIN CERTIFICATE-----)",
                      {*caFile});
    }
    net::Socket tcp;
    // Without a TCP connection there is nothing to say about TLS.
    if (!tcp.Connect(host, port, kHandshakeWait))
        return std::nullopt;
    // From here the descriptor is closed by hand at the end: SSL_set_fd does not make SSL_free
    // close it.
    const int connected = tcp.Release();
    SSL_CTX* context = openssl->SSL_CTX_new(openssl->TLS_client_method());
    SSL* ssl = context ? openssl->SSL_new(context) : nullptr;
    std::optional<std::string> why;
    // A CA file replaces the folder rather than adding to it. If neither loads, why stays empty
    // and no reason is given.
    if (ssl && openssl->SSL_CTX_load_verify_locations(context, caFile ? caFile->c_str() : nullptr,
                                                      caFile ? nullptr : caPath) == 1) {
        // The checks are made after the handshake, which goes through whatever they find.
        openssl->SSL_set_fd(ssl, connected);
        // A certificate lists addresses and names separately, so each kind of host needs its own
        // check. Only a name is also sent to the server as SNI, which does not allow addresses.
        // SSL_ctrl is called directly because SSL_set_tlsext_host_name is a macro over it and
        // would bypass the table.
        if (IsAddress(host)) {
            openssl->X509_VERIFY_PARAM_set1_ip_asc(openssl->SSL_get0_param(ssl), host.c_str());
        } else {
            openssl->SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                              const_cast<char*>(host.c_str()));
            openssl->SSL_set1_host(ssl, host.c_str());
        }
        if (Handshake(*openssl, ssl, connected) == 1) {
            // A completed handshake is not yet an accepted certificate, so the verdict is read
            // here too.
            if (const long verdict = openssl->SSL_get_verify_result(ssl); verdict != X509_V_OK)
                why = VerifyText(*openssl, verdict, host);
        } else if (const unsigned long error = openssl->ERR_get_error();
                   error == 0 || ERR_GET_LIB(error) == ERR_LIB_SSL) {
            // Reason numbers have meaning only within their library, so the SSL_R_ comparisons
            // rely on the ERR_LIB_SSL test above. An error of 0, as when the wait ran out with
            // nothing queued, gives reason 0 and keeps the plain-port message.
            const int reason = ERR_GET_REASON(error);
            if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
                why = VerifyText(*openssl, openssl->SSL_get_verify_result(ssl), host);
            } else {
                // What answers there is no TLS server: a plain port, or something else altogether.
                why = Tr("port {1} does not speak TLS (is it the broker's plain mqtt:// port?)",
                         {std::to_string(port)});
                // These three reasons are what a peer that talks another protocol or hangs up
                // brings about. For others OpenSSL's text replaces the message, if it has one.
                if (error != 0 && reason != SSL_R_WRONG_VERSION_NUMBER &&
                    reason != SSL_R_PACKET_LENGTH_TOO_LONG && reason != SSL_R_UNEXPECTED_EOF_WHILE_READING)
                    if (const char* text = openssl->ERR_reason_error_string(error))
                        why = Tr("the TLS handshake failed: {1}", {text});
            }
        }
    }
    openssl->ERR_clear_error();
    if (ssl)
        openssl->SSL_free(ssl);
    if (context)
        openssl->SSL_CTX_free(context);
    close(connected);
    return why;
}

} // namespace hq5n::mqtt
