/*
 * Wraps an OpenSSL client connection that reads from and writes to two memory buffers, so all
 * socket I/O stays with the caller. Begin sets up verification, an optional client certificate and
 * the host check. After that the caller loops: Feed what arrived, call Handshake until Done, then
 * Read and Write, and after each step TakeOutput and send it. Any failure goes through Fail, which
 * turns the verify result and OpenSSL's error queue into one line.
 */
#include "network/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// Read grows data by this much for each SSL_read and trims it back to what came.
constexpr int kChunk = 4096;

// The first error OpenSSL queued, in its words; the queue is emptied.
std::string OpenSslReason() {
    const unsigned long code = ERR_peek_error();
    std::string reason;
    if (code != 0) {
        const char* text = ERR_reason_error_string(code);
        reason = text != nullptr ? text : "error " + std::to_string(code);
    }
    ERR_clear_error();
    return reason;
}

// Whether the handshake's failure says that what came back was no TLS at all: a plain port's bytes read as
// a record.
bool SpeaksNoTls(unsigned long code) {
    if (ERR_GET_LIB(code) != ERR_LIB_SSL) {
        return false;
    }
    const int reason = ERR_GET_REASON(code);
    return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_UNEXPECTED_RECORD ||
           reason == SSL_R_PACKET_LENGTH_TOO_LONG || reason == SSL_R_HTTP_REQUEST ||
           reason == SSL_R_HTTPS_PROXY_REQUEST;
}

bool IsAddress(const std::string& host) {
    unsigned char scratch[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), scratch) == 1 || ::inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

}  // namespace

TlsSession::~TlsSession() {
    // Begin's early returns reach here with m_ssl or m_context still null; SSL_free also frees the
    // two BIOs handed over by SSL_set_bio.
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

Status TlsSession::Begin(const std::string& host, const TlsFiles& files, std::unique_ptr<TlsSession>& session) {
    // Clears errors left by earlier calls, so each reason read below comes from this one.
    ERR_clear_error();
    std::unique_ptr<TlsSession> made(new TlsSession());
    made->m_host = host;
    made->m_context = SSL_CTX_new(TLS_client_method());
    if (made->m_context == nullptr) {
        return ::Failure{"TLS cannot start: " + OpenSslReason()};
    }
    SSL_CTX* context = made->m_context;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // With no callback, a chain that does not verify fails the handshake, and Fail reads why from
    // SSL_get_verify_result.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (files.caFile.empty()) {
        SSL_CTX_set_default_verify_paths(context);
    } else if (SSL_CTX_load_verify_locations(context, files.caFile.c_str(), nullptr) != 1) {
        return ::Failure{"the CA file " + files.caFile + " cannot be used: " + OpenSslReason()};
    }
    if (!files.certFile.empty() || !files.keyFile.empty()) {
        if (files.certFile.empty() || files.keyFile.empty()) {
            return ::Failure{"a client certificate needs both its certificate file and its key file"};
        }
        if (SSL_CTX_use_certificate_chain_file(context, files.certFile.c_str()) != 1) {
            return ::Failure{"the certificate file " + files.certFile + " cannot be used: " + OpenSslReason()};
        }
        if (SSL_CTX_use_PrivateKey_file(context, files.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            const bool mismatch = ERR_GET_REASON(ERR_peek_error()) == X509_R_KEY_VALUES_MISMATCH;
            const std::string reason = OpenSslReason();
            return ::Failure{mismatch ? "the key file " + files.keyFile + " does not belong to " + files.certFile
                                      : "the key file " + files.keyFile + " cannot be used: " + reason};
        }
    }
    made->m_ssl = SSL_new(context);
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = BIO_new(BIO_s_mem());
    if (made->m_ssl == nullptr || input == nullptr || output == nullptr) {
        // Until SSL_set_bio the BIOs belong to nothing else, so they are freed here; an m_ssl
        // already made goes with made.
        BIO_free(input);
        BIO_free(output);
        return ::Failure{"TLS cannot start: " + OpenSslReason()};
    }
    // An empty input asks for more rather than ending the session.
    BIO_set_mem_eof_return(input, -1);
    SSL_set_bio(made->m_ssl, input, output);
    SSL_set_connect_state(made->m_ssl);
    if (IsAddress(host)) {
        // An IP literal is checked against the certificate's IP addresses and gets no SNI; a name
        // must have any wildcard cover a whole label, and is also sent as SNI.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(made->m_ssl), host.c_str());
    } else {
        SSL_set_hostflags(made->m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(made->m_ssl, host.c_str());
        SSL_set_tlsext_host_name(made->m_ssl, host.c_str());
    }
    session = std::move(made);
    return {};
}

void TlsSession::Fail(int code) {
    // A verify result other than X509_V_OK decides the message before anything in the error queue,
    // and a host or IP mismatch gets its own wording.
    const long verified = SSL_get_verify_result(m_ssl);
    if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        m_failure = "the server's certificate is not one for " + m_host + ": its subjectAltName names other hosts";
    } else if (verified != X509_V_OK) {
        m_failure = std::string("the server's certificate does not verify: ") + X509_verify_cert_error_string(verified);
    } else if (SpeaksNoTls(ERR_peek_error())) {
        m_failure = "the server does not speak TLS on this port: what it sent is no TLS record (" + OpenSslReason() +
                    "); a plain port is tcp:// or rfc2217://";
    } else if (std::string reason = OpenSslReason(); !reason.empty()) {
        m_failure = reason.find("certificate required") != std::string::npos
                        ? "the server requires a client certificate, and none was given (" + reason + ")"
                        : "TLS failed: " + reason;
    } else {
        // With nothing queued, SSL_ERROR_ZERO_RETURN or SSL_ERROR_SYSCALL is reported as the
        // server ending the session; any other code is given by number.
        m_failure = code == SSL_ERROR_ZERO_RETURN || code == SSL_ERROR_SYSCALL
                        ? "the server ended the TLS session"
                        : "TLS failed (error " + std::to_string(code) + ")";
    }
    ERR_clear_error();
}

TlsSession::Progress TlsSession::Handshake() {
    const int done = SSL_do_handshake(m_ssl);
    if (done == 1) {
        return Progress::Done;
    }
    const int code = SSL_get_error(m_ssl, done);
    // Both mean more bytes must be exchanged: the caller takes output, sends it, feeds what comes
    // back and calls again.
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        return Progress::NeedsInput;
    }
    Fail(code);
    return Progress::Failed;
}

void TlsSession::Feed(std::span<const std::uint8_t> bytes) {
    // Appends to the read BIO's buffer; Handshake and Read consume it later.
    BIO_write(SSL_get_rbio(m_ssl), bytes.data(), static_cast<int>(bytes.size()));
}

TlsSession::Reading TlsSession::Read(std::vector<std::uint8_t>& data) {
    bool got = false;
    // Loops until SSL_read stops yielding, so everything fed comes out: 6000 plaintext bytes
    // arrive as 4096 then 1904, then WANT_READ returns Data. Closed or Failed may follow data
    // already appended in the same call.
    for (;;) {
        const std::size_t before = data.size();
        data.resize(before + kChunk);
        const int read = SSL_read(m_ssl, data.data() + before, kChunk);
        data.resize(before + static_cast<std::size_t>(read > 0 ? read : 0));
        if (read > 0) {
            got = true;
            continue;
        }
        const int code = SSL_get_error(m_ssl, read);
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            return got ? Reading::Data : Reading::NeedsInput;
        }
        if (code == SSL_ERROR_ZERO_RETURN) {
            return Reading::Closed;
        }
        Fail(code);
        return Reading::Failed;
    }
}

bool TlsSession::Write(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return true;
    }
    // Without partial-write mode, SSL_write succeeds only once all of data is sealed into the
    // output BIO.
    const int written = SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
    if (written <= 0) {
        Fail(SSL_get_error(m_ssl, written));
        return false;
    }
    return true;
}

void TlsSession::Shutdown() {
    // Queues close_notify in the output; its result and any queued error are dropped, so a later
    // Fail is not misled.
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}

void TlsSession::TakeOutput(std::vector<std::uint8_t>& out) {
    BIO* output = SSL_get_wbio(m_ssl);
    const std::size_t pending = BIO_ctrl_pending(output);
    if (pending == 0) {
        return;
    }
    const std::size_t before = out.size();
    out.resize(before + pending);
    // Takes exactly what is pending and appends it; a short or failed read trims out back.
    const int read = BIO_read(output, out.data() + before, static_cast<int>(pending));
    out.resize(before + static_cast<std::size_t>(read > 0 ? read : 0));
}
