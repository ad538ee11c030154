#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/Result.h"

// A descriptor quillonctl writes to (standard output, standard error, the packet log) that never holds
// the program hostage: a write waits for the descriptor as long as it must, but no longer once a stop
// has come (a signal, the time limit); from then on it writes only what goes without waiting. The first
// failure is kept, for the caller to report and end with.
class OutputChannel {
public:
    // A descriptor of the process's own (standard output, standard error); not closed here. stopFd becomes
    // readable when the program is to stop; -1: no stop to heed.
    OutputChannel(int fd, std::string name, int stopFd);
    ~OutputChannel();
    OutputChannel(const OutputChannel&) = delete;
    OutputChannel& operator=(const OutputChannel&) = delete;

    // Opens a file to append to, without waiting for anything: a FIFO without a reader is refused, not
    // waited on, and a file on a full file system is refused at once. The reason, with its errno, when it
    // cannot be written.
    static Result<std::unique_ptr<OutputChannel>> OpenAppending(const std::string& path, int stopFd);

    // False once a write has failed or was cut short by a stop.
    bool Write(std::string_view text);
    // The errno of the first failure; 0 while there is none. A write cut short by a stop is no failure.
    int Error() const { return m_error; }
    const std::string& Name() const { return m_name; }
    bool IsTerminal() const;

private:
    int m_fd;
    bool m_owned = false;
    std::string m_name;
    int m_stopFd;
    int m_error = 0;
    bool m_cut = false;
};
