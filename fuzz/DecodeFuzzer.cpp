// Decoding a capture: any text someone pasted, and any bytes taken raw. Text is read or refused with the line
// that is wrong; every byte of a stream ends up in exactly one packet or run of stray bytes, in order, and
// each is described.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "decode/CaptureText.h"
#include "decode/DecodedText.h"
#include "decode/PacketStream.h"

namespace {

void SplitWhole(const CapturedBytes& capture) {
    std::size_t next = 0;
    for (const StreamPacket& packet : SplitPackets(capture)) {
        if (packet.offset != next || packet.bytes.empty() || packet.hidden.size() != packet.bytes.size()) {
            std::abort();
        }
        next += packet.bytes.size();
        static_cast<void>(DescribeStreamPacket(packet, 1));
    }
    if (next != capture.bytes.size()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SplitWhole(RawCapture(std::span(data, size)));
    const Result<CapturedBytes> text = ReadCaptureText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (text) {
        if (text->hidden.size() != text->bytes.size()) {
            std::abort();
        }
        SplitWhole(*text);
    } else if (text.Reason().rfind("line ", 0) != 0) {
        std::abort();
    }
    return 0;
}
