#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/CaptureText.h"

// A captured stream split into the packets it holds, each with what it is in its command, as the packet
// log says it, and what is wrong with it. Bytes that belong to no packet are kept as such, and splitting
// goes on after them and after every broken packet.

enum class StreamPart {
    Command,       // 55 AA
    CommandData,   // 5A A5
    Response,      // AA 55
    ResponseData,  // A5 5A
    Stray,         // bytes that start no packet
};

struct DecodedField {
    std::string name;   // the packet log's caption: "CMD", "LEN", "RET", ...
    std::string value;  // as the dialog shows it
};

struct StreamPacket {
    std::size_t offset = 0;  // of its first byte in the stream
    StreamPart part = StreamPart::Stray;
    std::vector<std::uint8_t> bytes;
    std::vector<bool> hidden;
    std::optional<std::uint16_t> code;  // CMD or RCM, once its header is there
    std::string label;                  // what it is in its command: the host's reading of an answer
    std::string problem;                // what is wrong with it; empty when it is whole and sound
    std::vector<DecodedField> fields;   // field by field

    bool Sent() const { return part == StreamPart::Command || part == StreamPart::CommandData; }
};

std::vector<StreamPacket> SplitPackets(const CapturedBytes& capture);

// "command", "command data", "response", "response data", "stray bytes".
const char* StreamPartName(StreamPart part);
