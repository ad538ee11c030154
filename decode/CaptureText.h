#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/Result.h"

// What someone captured on the line, as bytes in the order they went over it. A byte the capture hid (a
// device password, "**" in the packet log) is there as 0, marked as hidden.
struct CapturedBytes {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> hidden;  // one for each byte
};

// Raw bytes, as read from a file of them.
CapturedBytes RawCapture(std::span<const std::uint8_t> bytes);

// The bytes of a capture pasted as text: bare hex pairs ("55 AA 12 01", "55aa1201", "0x55, 0xAA"), the
// output of `xxd` and of `hexdump -C` (their offsets and text columns left out, a "*" line standing for
// repeats of the line above), quillonctl's packet log (text or CSV) and its JSON lines (the "hex" of each
// packet event). A line may start with a label such as "TX:". The line and the word that is not hex, when
// the text is none of these.
Result<CapturedBytes> ReadCaptureText(std::string_view text);
