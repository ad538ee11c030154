#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Result.h"

// Files read and written whole, never waited on: a FIFO or a socket is refused as soon as its type is seen.

// The reason a file that is none is refused.
inline constexpr const char* kNotRegularFile = "not a regular file";

// The system's words for an errno.
std::string ErrnoText(int error);

// The whole of a regular file of at most maxBytes.
Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);

// Saves the bytes where opening the path for writing would put them, and only where that open would
// succeed: a file the user may not write is refused and stays as it was, and a symbolic link that points
// nowhere gets the file it names. Where it can, the save protects the file that was there: the bytes go
// to a new file beside it, which replaces it only once all of them are written, synced and the file is
// closed. Where that would do what writing the file would not (the folder takes no new file, other hard
// links would keep the old bytes, the file would change owner), the file is written in place. A FIFO, a
// socket or a folder is refused at once, never opened; a device is written as it is. The reason is the
// system's for the step that failed.
Status SaveWholeFile(const std::string& path, std::string_view bytes);
