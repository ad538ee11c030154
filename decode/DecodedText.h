#pragma once

#include <string>
#include <vector>

#include "decode/PacketStream.h"

// A decoded packet as a person reads it: a heading with its place in the stream, what it is and what is
// wrong with it, then its fields one to a line and its bytes. Lines end with "\n".
std::string DescribeStreamPacket(const StreamPacket& packet, std::size_t number);

// Every packet of a stream, one after another, then a line that counts them and the broken ones.
std::string DescribeStream(const std::vector<StreamPacket>& packets);
