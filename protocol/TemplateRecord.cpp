/*
 * Computes the byte-sum checksum a template record carries in its last two bytes, and checks it.
 */
#include "protocol/TemplateRecord.h"

#include "protocol/PacketFrame.h"

std::uint16_t TemplateChecksum(const TemplateRecord& record) {
    return ByteSum(record.data(), TEMPLATE_DATA_SIZE);
}

bool HasValidChecksum(const TemplateRecord& record) {
    return ReadWord(record.data(), TEMPLATE_DATA_SIZE) == TemplateChecksum(record);
}
