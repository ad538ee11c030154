/*
 * Runs the ser2net program as a child process for tests. Each attempt picks a free port for each
 * connection, writes a YAML configuration into a temporary folder of its own and forks and execs
 * ser2net, sending its output to a log. It then polls /proc until the child's own sockets listen
 * on every port. The constructor makes up to three attempts. Stop sends SIGTERM, then SIGKILL
 * after 5 s, and the destructor also removes the folder.
 */
#include "tests/support/Ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "/usr/sbin/ser2net";
constexpr int kAttempts = 3;

std::string NewFolder() {
    // mkdtemp fills in the XXXXXX in place, and an empty string marks failure.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-ser2net-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The socket inodes that listen on port, over IPv4 and IPv6.
std::set<std::string> ListeningInodes(std::uint16_t port) {
    std::set<std::string> inodes;
    char wanted[8];
    // /proc/net/tcp shows the local port as four upper-case hex digits after a colon, so port 8080
    // becomes :1F90.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table is the column header.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // State 0A is TCP_LISTEN. The inode is written the way a /proc/PID/fd link shows it,
            // so inode 12345 gives socket:[12345].
            if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
                inodes.insert("socket:[" + inode + "]");
            }
        }
    }
    return inodes;
}

// Whether process pid holds a socket that listens on port.
bool Listens(pid_t pid, std::uint16_t port) {
    const std::set<std::string> inodes = ListeningInodes(port);
    std::error_code error;
    // Matching against the child's own descriptors means a listener of another process on the same
    // port does not count. An unreadable fd folder yields no entries, so the result is false.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (inodes.count(target) != 0) {
            return true;
        }
    }
    return false;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::uint16_t FreePort(const std::string& address) {
    const bool ipv6 = address.find(':') != std::string::npos;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
        size = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
        size = sizeof *in4;
    }
    // Binding with port 0 lets the kernel choose a port, and getsockname reads that choice back;
    // if either call fails, 0 is returned. The socket is then closed, so the port is free only at
    // that moment.
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) == 0) {
        port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ::close(fd);
    return port;
}

Ser2net::Ser2net(std::vector<Connection> connections) : m_connections(std::move(connections)), m_folder(NewFolder()) {
    // A port another test took between our look and ser2net's bind: again, with other ports.
    for (int attempt = 0; attempt < kAttempts && !Start(m_error); ++attempt) {
        Stop();
    }
}

Ser2net::~Ser2net() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

bool Ser2net::Start(std::string& error) {
    if (::access(kProgram, X_OK) != 0) {
        error = std::string(kProgram) + " is not installed: run scripts/install-deps.sh";
        return true;  // no other attempt does better
    }
    // Ports are chosen anew on each attempt, so a retry does not reuse a port that was taken.
    m_ports.clear();
    std::ofstream config(m_folder + "/ser2net.yaml");
    config << "%YAML 1.1\n---\n";
    for (std::size_t index = 0; index < m_connections.size(); ++index) {
        const Connection& connection = m_connections[index];
        m_ports.push_back(FreePort(connection.address));
        const std::string below = connection.stack.empty() ? "" : connection.stack + ",";
        config << "connection: &con" << index << "\n"
               << "  accepter: " << below << "tcp," << connection.address << "," << m_ports.back() << "\n"
               << "  connector: serialdev," << connection.device
               << ",115200n81,local\n"
               // mDNS would announce the test's ports to the network.
               << "  options:\n    mdns: false\n";
        // Extra option lines go under the options key, indented level with mdns.
        for (const std::string& option : connection.options) {
            config << "    " << option << "\n";
        }
    }
    // The file is closed before the fork, so it is complete on disk when ser2net reads it.
    config.close();
    const std::string log = m_folder + "/ser2net.log";
    m_pid = ::fork();
    if (m_pid == 0) {
        // In the child, stdout and stderr go to the log, so that a failed start can quote it.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const std::string file = m_folder + "/ser2net.yaml";
        ::execl(kProgram, kProgram, "-d", "-u", "-c", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls every 10 ms for up to 10 s; if the child exits, the wait ends at once with its log.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child is already reaped, so Stop, which returns at once for a pid of -1, will
            // not signal it.
            m_pid = -1;
            error = "ser2net ended at once:\n" + ReadFile(log);
            return false;
        }
        bool all = true;
        for (const std::uint16_t port : m_ports) {
            all = all && Listens(m_pid, port);
        }
        if (all) {
            error.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "ser2net did not listen on its ports within 10 s:\n" + ReadFile(log);
    return false;
}

bool Ser2net::Ready(std::string& error) const {
    error = m_error;
    // Both an empty error and a live child are needed. When the program is missing, Start returns
    // true with an error set, so Ready is false.
    return m_error.empty() && m_pid > 0;
}

std::string Ser2net::Url(const std::string& scheme, std::size_t connection) const {
    const std::string& address = m_connections.at(connection).address;
    const bool ipv6 = address.find(':') != std::string::npos;
    return scheme + "://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(Port(connection));
}

void Ser2net::Stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // waitpid with WNOHANG returns 0 while the child is still running.
    while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
}
