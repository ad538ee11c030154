/*
 * Checks the simulator's fault layer without a line. ApplyFault turns one Fault and a clean
 * 24-byte answer into three things: the bytes actually sent, a close flag and a delay. FaultList
 * decides which armed faults take each answer. Every expectation is the Get F/W Version answer
 * with a few bytes patched, so each case shows exactly which bytes a fault moves and how the
 * trailing checksum follows. The noise generator is passed in and handed back, so consecutive
 * calls continue one sequence.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "protocol/CommandSet.h"
#include "simulator/Faults.h"

namespace {

using sim::Fault;
using sim::FaultKind;
using Bytes = std::vector<std::uint8_t>;

// The module's answer to Get F/W Version: RET 0, version 0x0201, checksum 0x0119.
const Bytes kFirmwareResponse = {0xAA, 0x55, 0x12, 0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x01};

// One replacement: its bytes are copied over the packet from offset on, so offset plus size must
// stay within the 24 bytes.
struct Patch {
    std::size_t offset;
    Bytes bytes;
};

// The response with some of its bytes replaced.
Bytes Patched(std::initializer_list<Patch> patches) {
    Bytes packet = kFirmwareResponse;
    for (const Patch& patch : patches) {
        std::copy(patch.bytes.begin(), patch.bytes.end(), packet.begin() + static_cast<std::ptrdiff_t>(patch.offset));
    }
    return packet;
}

// The first count bytes of the clean answer; count must not exceed 24.
Bytes Prefix(std::size_t count) {
    return {kFirmwareResponse.begin(), kFirmwareResponse.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(ApplyFault, EachKindShapesThePacket) {
    // Noise goes in front of the packet rather than over any of its bytes: 3 noise bytes, then all
    // 24 answer bytes.
    const Bytes noisy = [] {
        Bytes bytes = {0xE2, 0x8D, 0x1B};  // the first bytes of the default noise sequence
        bytes.insert(bytes.end(), kFirmwareResponse.begin(), kFirmwareResponse.end());
        return bytes;
    }();
    struct Case {
        const char* what;
        Fault fault;
        Bytes expected;
        bool closeLine;
    };
    // The checksum at 22 is the sum of bytes 0 to 21. Wrong code moves byte 2 from 0x12 to 0x11,
    // so 0x0119 becomes 0x0118. Value 3001 (0x0BB9) replaces 0x01, 0x02 at 8, so the sum becomes
    // 0x0119 - 3 + 0xC4 = 0x01DA. Rejecting sets the word at 6 to 1 and the word at 8 to the code.
    // Truncating past the end leaves the packet whole.
    const Case cases[] = {
        {"silent", Fault::Of(FaultKind::Silent), {}, false},
        {"truncated", Fault::Of(FaultKind::Truncate, 10), Prefix(10), false},
        {"truncated beyond its end", Fault::Of(FaultKind::Truncate, 100), kFirmwareResponse, false},
        {"checksum", Fault::Of(FaultKind::CorruptChecksum), Patched({{22, {0x1A, 0x01}}}), false},
        {"wrong code", Fault::AnswerAs(CMD_GET_DEVICE_ID), Patched({{2, {0x11, 0x01}}, {22, {0x18, 0x01}}}), false},
        {"oversize LEN", Fault::Of(FaultKind::OversizeLen), Patched({{0, {0xA5, 0x5A}}, {4, {0x58, 0x02}}}), false},
        {"noise", Fault::Of(FaultKind::Noise, 3), noisy, false},
        {"closed mid-packet", Fault::Of(FaultKind::CloseMidPacket, 12), Prefix(12), true},
        {"closed at once", Fault::Of(FaultKind::CloseMidPacket, 0), {}, true},
        {"rejected", Fault::Rejecting(0x50), Patched({{6, {0x01, 0x00, 0x50, 0x00}}, {22, {0x67, 0x01}}}), false},
        {"rejected with a code the module does not know", Fault::Rejecting(0x63),
         Patched({{6, {0x01, 0x00, 0x63, 0x00}}, {22, {0x7A, 0x01}}}), false},
        {"another value", Fault::WithValue(3001), Patched({{8, {0xB9, 0x0B}}, {22, {0xDA, 0x01}}}), false},
        {"late", Fault::Late(250), kFirmwareResponse, false},
    };
    for (const Case& c : cases) {
        // A fresh generator per case, so the noise case starts at the sequence's first byte.
        const sim::FaultedPacket faulted = sim::ApplyFault(c.fault, kFirmwareResponse, sim::NoiseGenerator());
        EXPECT_EQ(faulted.bytes, c.expected) << c.what;
        EXPECT_EQ(faulted.closeLine, c.closeLine) << c.what;
        // Only Late carries a delay; every other kind must leave it at 0.
        EXPECT_EQ(faulted.delayMs, c.fault.kind == FaultKind::Late ? 250u : 0u) << c.what;
    }
}

TEST(ApplyFault, NoiseGoesOnWhereTheLastNoiseStopped) {
    const Fault twoBytes = Fault::Of(FaultKind::Noise, 2);
    const sim::FaultedPacket first = sim::ApplyFault(twoBytes, {}, sim::NoiseGenerator());
    // Passing on the first call's generator continues the sequence instead of restarting at 0xE2.
    const sim::FaultedPacket second = sim::ApplyFault(twoBytes, {}, first.noise);
    EXPECT_EQ(first.bytes, (Bytes{0xE2, 0x8D}));
    EXPECT_EQ(second.bytes, (Bytes{0x1B, 0x98}));
}

TEST(FaultList, EachFaultCountsTheAnswersItConcernsAndSeveralMaySpoilOne) {
    // The after field counts only answers the fault concerns, so the two Get F/W Version faults
    // still skip their own first answer after a Get Device ID answer went by. A times of -1 keeps
    // a fault for every matching answer, while the unset checksum fault is spent on one. Faults
    // armed for the same answer all apply, in the order added.
    sim::FaultList faults;
    Fault deviceId = Fault::Of(FaultKind::Silent).For(CMD_GET_DEVICE_ID);
    deviceId.after = 1;
    deviceId.times = 2;
    faults.Add(deviceId);
    faults.Add(Fault::Of(FaultKind::CorruptChecksum));  // the next answer to any command
    Fault enrollCount = Fault::Rejecting(0x50).For(CMD_GET_ENROLL_COUNT);
    enrollCount.times = -1;
    faults.Add(enrollCount);
    Fault lateSecond = Fault::Late(300).For(CMD_GET_FW_VERSION);
    lateSecond.after = 1;
    faults.Add(lateSecond);
    Fault cutSecond = Fault::Of(FaultKind::Truncate, 5).For(CMD_GET_FW_VERSION);
    cutSecond.after = 1;
    faults.Add(cutSecond);

    struct Step {
        std::uint16_t code;
        std::vector<FaultKind> expected;
    };
    const Step steps[] = {
        {CMD_GET_DEVICE_ID, {FaultKind::CorruptChecksum}},  // let through by the first, taken by the second
        {CMD_GET_FW_VERSION, {}},
        {CMD_GET_FW_VERSION, {FaultKind::Late, FaultKind::Truncate}},
        {CMD_GET_FW_VERSION, {}},
        {CMD_GET_DEVICE_ID, {FaultKind::Silent}},
        {CMD_GET_DEVICE_ID, {FaultKind::Silent}},
        {CMD_GET_DEVICE_ID, {}},
        {CMD_GET_ENROLL_COUNT, {FaultKind::Reject}},
        {CMD_GET_ENROLL_COUNT, {FaultKind::Reject}},
        {CMD_GET_ENROLL_COUNT, {FaultKind::Reject}},
    };
    int step = 0;
    for (const Step& s : steps) {
        std::vector<FaultKind> taken;
        for (const Fault& fault : faults.Take(s.code)) {
            taken.push_back(fault.kind);
        }
        EXPECT_EQ(taken, s.expected) << "step " << step;
        ++step;
    }
    // Clear drops even the endless reject fault.
    faults.Clear();
    EXPECT_TRUE(faults.Take(CMD_GET_ENROLL_COUNT).empty());
}

}  // namespace
