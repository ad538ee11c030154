#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "quillon/Export.h"

namespace quillon {

// A template as the module stores it and a ".fpt" file holds it: 498 bytes, 496 of data and their 16-bit
// sum, little-endian. A Template always holds a record whose checksum is right.
class QUILLON_API Template {
public:
    static constexpr std::size_t kSize = 498;
    using Bytes = std::array<std::uint8_t, kSize>;

    // 498 zero bytes (whose sum is 0).
    Template() = default;
    // Throws InputError when the bytes are not 498 or their checksum fails.
    explicit Template(std::span<const std::uint8_t> bytes);

    // A ".fpt" file; InputError when it is not a template, FileError when it cannot be read.
    static Template Load(const std::string& path);
    // Written whole and synced before it replaces what was there; FileError when it cannot be.
    void Save(const std::string& path) const;

    const Bytes& Data() const { return m_bytes; }
    std::uint16_t Checksum() const;

    bool operator==(const Template& other) const = default;

private:
    Bytes m_bytes{};
};

}  // namespace quillon
