/*
 * Loads a template record from a file, turns a load result into what the operator is told, and
 * saves a record. Loading fills the caller's record in place: the size check comes before any
 * read, so a wrong-sized file leaves the record untouched, while a short read or a bad checksum
 * leaves whatever was read.
 */
#include "templates/TemplateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/StringFormat.h"
#include "templates/WholeFile.h"

TemplateLoadResult LoadTemplateRecord(const std::string& path, TemplateRecord& record) {
    // A FIFO opens at once this way, and is refused as soon as its type is seen.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {TemplateLoad::CannotOpen, ErrnoText(errno)};
    }
    struct stat info {};
    // fstat on the open descriptor checks the file that was actually opened, not whatever the path
    // names afterwards.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {TemplateLoad::CannotOpen, kNotRegularFile};
    }
    // The file must be exactly the record's size. A larger file is refused just as a smaller one
    // is, before a single byte is read.
    if (info.st_size != static_cast<off_t>(record.size())) {
        ::close(fd);
        return {TemplateLoad::WrongSize,
                Format("%zu bytes expected, the file has %lld", record.size(), static_cast<long long>(info.st_size))};
    }
    std::size_t got = 0;
    // Only a read interrupted by a signal is retried. End of file or any other error ends the loop
    // with got short of the record's size.
    while (got < record.size()) {
        const ssize_t result = ::read(fd, record.data() + got, record.size() - got);
        if (result > 0) {
            got += static_cast<std::size_t>(result);
        } else if (!(result < 0 && errno == EINTR)) {
            break;
        }
    }
    ::close(fd);
    if (got < record.size()) {
        return {TemplateLoad::Invalid, Format("%zu bytes expected, only %zu could be read", record.size(), got)};
    }
    // The checksum is only checked once every byte of the record has been read.
    if (!HasValidChecksum(record)) {
        return {TemplateLoad::Invalid, "the checksum does not match"};
    }
    return {TemplateLoad::Loaded, {}};
}

std::optional<Refusal> TemplateLoadRefusal(const TemplateLoadResult& result) {
    switch (result.status) {
        case TemplateLoad::Loaded:
            return std::nullopt;
        case TemplateLoad::CannotOpen:
            return Refusal{"Fail to open the template file !", RefusalIcon::Warning, result.reason};
        case TemplateLoad::WrongSize:
        case TemplateLoad::Invalid:
            return Refusal{"Invalid template data !", RefusalIcon::Warning, result.reason};
    }
    // Reached only for a status value outside the listed enumerators.
    return std::nullopt;
}

Status SaveTemplateRecord(const std::string& path, const TemplateRecord& record) {
    return SaveWholeFile(path, std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
}
