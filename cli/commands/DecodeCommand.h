#pragma once

#include <string>

struct Invocation;

// quillonctl decode: what someone's program sent over the line, from a capture in a file or on standard
// input, split into packets and shown field by field. No port is opened.
// 0 when every packet is whole and sound, 1 when one is broken or bytes stand outside any packet, 2 for a
// capture that is not one (the line that is not), 4 for a file that cannot be read.
int RunDecodeCommand(const Invocation& invocation);
std::string DecodeOptionsHelp();
