/*
 * Reads which module is on the line with four queries, run in a fixed order, and fills an
 * IdentityRead as each answer comes in. The first query that fails stores its outcome in failed.
 * The read then returns at once with only the fields gathered so far, and complete stays false.
 */
#include "session/ModuleIdentity.h"

#include <optional>

#include "base/StringFormat.h"
#include "protocol/CommandSet.h"
#include "protocol/DeviceName.h"

IdentityRead ReadModuleIdentity(const ModuleLine& line) {
    IdentityRead read;
    // The answer of each query, or nothing: the query failed and ends the read.
    const auto query = [&](std::uint16_t code) -> std::optional<PacketBuffer> {
        CommandOutcome outcome = RunModuleCommand(line, code);
        if (!outcome.Succeeded()) {
            read.failed = std::move(outcome);
            return std::nullopt;
        }
        return outcome.answer;
    };
    const std::optional<PacketBuffer> id = query(CMD_GET_DEVICE_ID);
    if (!id) {
        return read;
    }
    read.identity.deviceId = id->Word(OFFSET_VALUE);
    const std::optional<PacketBuffer> name = query(CMD_GET_DEVICE_NAME);
    if (!name) {
        return read;
    }
    read.identity.deviceName = DeviceNameIn(*name);
    const std::optional<PacketBuffer> firmware = query(CMD_GET_FW_VERSION);
    if (!firmware) {
        return read;
    }
    const std::uint16_t version = firmware->Word(OFFSET_VALUE);
    // The low byte is the part before the dot and the high byte the part after it: a word of
    // 0x0201 gives 1 and 2, so "1.2".
    read.identity.firmware = Format("%d.%d", version & 0xFF, version >> 8);
    const std::optional<PacketBuffer> level = query(CMD_GET_SECURITY_LEVEL);
    if (!level) {
        return read;
    }
    // Only the answer's low byte counts as the level.
    read.identity.securityLevel = level->Word(OFFSET_VALUE) & 0xFF;
    read.complete = true;
    return read;
}
