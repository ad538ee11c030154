#pragma once

#include <string>

#include "packetlog/PacketLog.h"

// The whole of one logged packet, for the packet log's detail pane: a heading from its row, the fields with
// the dialog's captions and formats, what the host makes of a response, then every byte, ten to a line. A
// device password and its checksum stay masked. Lines end with "\n".
std::string DescribePacketDetail(const LoggedPacket& packet, const PacketLogRow& row);
