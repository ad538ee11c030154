#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// ser2net, the serial-to-network bridge, started by a test or a benchmark on a loopback address in front of
// a device (the simulated module's pseudo-terminal) with its stock settings and a configuration written to
// a temporary folder of its own, and stopped with it. Each connection is one accepter, in ser2net's words for the gensios above TCP:
// "" (raw), "telnet(rfc2217)", "telnet", "telnet(rfc2217),ssl(key=...,cert=...)".
class Ser2net {
public:
    struct Connection {
        std::string stack;
        std::string device;
        std::string address = "127.0.0.1";
        std::vector<std::string> options = {};  // "name: value" lines of the connection's options
    };

    // Starts ser2net with these connections, each on a free port; Ready() says whether it listens.
    explicit Ser2net(std::vector<Connection> connections);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Whether ser2net listens on every connection's port; otherwise why not, with its log.
    bool Ready(std::string& error) const;
    std::uint16_t Port(std::size_t connection = 0) const { return m_ports.at(connection); }
    // scheme://address:port of a connection, an IPv6 address in brackets.
    std::string Url(const std::string& scheme, std::size_t connection = 0) const;
    // Stops ser2net at once: every connection it had is closed.
    void Stop();

private:
    bool Start(std::string& error);

    std::vector<Connection> m_connections;
    std::vector<std::uint16_t> m_ports;
    std::string m_folder;
    pid_t m_pid = -1;
    std::string m_error;
};

// A port on address that nothing listens on at the moment: bound, read, and let go.
std::uint16_t FreePort(const std::string& address = "127.0.0.1");
