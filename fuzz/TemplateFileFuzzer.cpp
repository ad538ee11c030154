// Template file loading: a ".fpt" file of any contents. A file is loaded exactly when it is one
// record long and holds the sum of its data; anything else is refused with the operator's message.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/TemplateRecord.h"
#include "templates/TemplateFile.h"

namespace {

// One file in memory, rewritten for every input; loaded through its /proc path like any other file.
class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("quillon-fuzz.fpt", MFD_CLOEXEC)) {}
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool Hold(const std::uint8_t* data, std::size_t size) {
        return m_fd >= 0 && ::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, data, size, 0) == static_cast<ssize_t>(size);
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    if (!file.Hold(data, size)) {
        return 0;
    }
    TemplateRecord record{};
    const TemplateLoadResult outcome = LoadTemplateRecord(file.Path(), record);

    TemplateRecord expected{};
    const bool wholeRecord = size == expected.size();
    if (wholeRecord) {
        std::copy_n(data, size, expected.begin());
    }
    const bool shouldLoad = wholeRecord && HasValidChecksum(expected);
    const bool refused = TemplateLoadRefusal(outcome).has_value();
    // A refused file always says why.
    if ((outcome.status == TemplateLoad::Loaded) != shouldLoad || refused == shouldLoad ||
        (shouldLoad && record != expected) || (refused && outcome.reason.empty())) {
        __builtin_trap();
    }
    return 0;
}
