#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/PacketFrame.h"

// Get Device Name's answer carries the name in the 14 bytes after RET, zero-padded.
inline constexpr std::size_t kDeviceNameMax = OFFSET_FIXED_CKS - OFFSET_VALUE;

// The name in a Get Device Name answer: its bytes as they came, up to the first zero, within the 14 bytes
// of the name and the LEN the module gave (RET and the name). What is shown of it is the writer's to
// make visible.
std::string DeviceNameIn(std::span<const std::uint8_t> answer);
