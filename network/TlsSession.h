#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Result.h"

struct ssl_st;
struct ssl_ctx_st;

// What a TLS connection trusts and shows: the CA file the server's certificate must verify against (the
// system's trust store when empty), and the client certificate and its key for a server that asks.
struct TlsFiles {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

// The client's side of TLS 1.2 or later, in memory: the bytes that came from the server are fed in, what
// is to be sent is taken out, and the socket is the caller's. The server's certificate must verify and name
// the host (a DNS name, or an IP address in its subjectAltName). Used by one thread at a time.
class TlsSession {
public:
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // A session for host, or why there can be none (a file that cannot be read, a key that does not
    // belong to its certificate).
    static Status Begin(const std::string& host, const TlsFiles& files, std::unique_ptr<TlsSession>& session);

    enum class Progress { Done, NeedsInput, Failed };
    // Goes on with the handshake as far as what came allows; on Failed, Failure says why in one line.
    Progress Handshake();
    const std::string& Failure() const { return m_failure; }

    // Bytes that came from the server.
    void Feed(std::span<const std::uint8_t> bytes);
    enum class Reading { Data, NeedsInput, Closed, Failed };
    // Appends what the server's records carry to data, as far as what was fed allows.
    Reading Read(std::vector<std::uint8_t>& data);
    // Seals data for the server; it waits in the output.
    bool Write(std::span<const std::uint8_t> data);
    // Tells the server the session ends; it waits in the output.
    void Shutdown();
    // What is to be sent to the server, appended to out.
    void TakeOutput(std::vector<std::uint8_t>& out);

private:
    TlsSession() = default;
    void Fail(int code);

    ssl_ctx_st* m_context = nullptr;
    ssl_st* m_ssl = nullptr;
    std::string m_host;
    std::string m_failure;
};
