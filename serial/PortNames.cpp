/*
 * Gives the eight labels COM1..COM8 their device paths on Linux. Command-line overrides
 * "COMn=PATH" are parsed, with the path resolved through links so that one device is recognised
 * under any of its names. StableDeviceNames maps device nodes to their by-id links. ComPortMap
 * holds the discovered devices, the overrides and the current assignment; SetDiscovered,
 * SetOverride and Refresh each store their input and then run Assign again. Assign rebuilds every
 * name from the overrides, the previous assignment and the sorted discovery list. DeviceFor and
 * Describe only read the result.
 */
#include "serial/PortNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace {

// "ttyS2" before "ttyS10": digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    // i walks a and j walks b separately, because a digit run may be longer in one string than in
    // the other.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Only when both strings have a digit at the current place are whole digit runs compared;
        // a digit against a letter is compared as a character.
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && std::isdigit(static_cast<unsigned char>(a[iEnd])))
                ++iEnd;
            while (jEnd < b.size() && std::isdigit(static_cast<unsigned char>(b[jEnd])))
                ++jEnd;
            const std::string numberA = a.substr(i, iEnd - i), numberB = b.substr(j, jEnd - j);
            // A longer run is the larger number, so "ttyS2" before "ttyS10" comes from "2" (one
            // digit) against "10" (two). Leading zeros count as digits, so "007" sorts after "10".
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size();
            }
            if (numberA != numberB) {
                // Runs of equal length compare by their text, which for digits is their numeric
                // order.
                return numberA < numberB;
            }
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // Everything up to the end of the shorter string matched: the string with less left over is
    // smaller. "ttyS" is less than "ttyS1", and equal strings give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// The device node a path leads to, or the path itself when it leads nowhere.
std::string ResolveDevicePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    // canonical resolves every link, "." and ".."; when it fails (no such path), the path is kept
    // as written.
    return error ? path : resolved.string();
}

// Discovered devices take the names in this order: USB adapters first, then on-board UARTs, each group
// sorted by name, so that a name keeps standing for the same device from run to run.
void SortDiscovered(std::vector<SerialDeviceInfo>& devices) {
    // IsUsb is true exactly when a vendor ID is known, so devices with one come first. Within each
    // group, the name compared is OpenPath, the by-id name where one exists.
    std::sort(devices.begin(), devices.end(), [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
        if (a.IsUsb() != b.IsUsb()) {
            return a.IsUsb();
        }
        return NaturalLess(a.OpenPath(), b.OpenPath());
    });
}

bool SameDevice(const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
    // Two entries are one device if their nodes match, their open paths match, or a's node path
    // equals b's open path. The last case lets an override given as a by-id path match a
    // discovered device.
    return a.path == b.path || a.OpenPath() == b.OpenPath() || a.path == b.OpenPath();
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    // Four lower-case hex digits, zero-padded: 0x403 prints as "0403".
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

std::string ComPortName(int index) {
    // There is no range check: 0 gives "COM1" and 7 gives "COM8".
    return "COM" + std::to_string(index + 1);
}

std::optional<int> ComPortIndex(std::string_view name) {
    // The name must match exactly: "com1" or "COM01" are not port names.
    for (int index = 0; index < kComPortCount; ++index) {
        if (name == ComPortName(index)) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<PortOverride> ParsePortOverride(std::string_view text, std::string* problem) {
    const auto refuse = [problem](std::string why) -> std::optional<PortOverride> {
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return std::nullopt;
    };
    // Only the first '=' splits the text, so a path may itself contain '='. "=x" fails at the name
    // check, because an empty name matches no port.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return refuse("'" + std::string(text) + "' is not COMn=PATH");
    }
    const std::string_view name = text.substr(0, equals);
    const std::optional<int> index = ComPortIndex(name);
    if (!index) {
        return refuse("'" + std::string(name) + "' is not a port name: use COM1 to COM8");
    }
    if (equals + 1 == text.size()) {
        return refuse(std::string(name) + " is given no device path: write " + std::string(name) +
                      "=/dev/ttyUSB0, say");
    }
    // Example: "COM3=/dev/serial/by-id/usb-X" gives index 2 and the node the link leads to.
    return PortOverride{*index, ResolveDevicePath(std::string(text.substr(equals + 1)))};
}

std::map<std::string, std::string> StableDeviceNames(const std::string& folder) {
    std::map<std::string, std::string> names;
    std::error_code error;
    // With the error_code overload, a missing or unreadable folder gives an empty map instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path target = std::filesystem::canonical(entry.path(), error);
        // canonical clears error when it succeeds, so a link that cannot be resolved is skipped
        // without stopping the loop.
        if (!error) {
            // emplace does not replace an existing key, so when two links lead to one node, the
            // first one met is kept.
            names.emplace(target.string(), entry.path().string());
        }
    }
    return names;
}

void ComPortMap::SetDiscovered(std::vector<SerialDeviceInfo> devices) {
    m_discovered = std::move(devices);
    // Sorting before Assign fixes the order in which free names are handed out.
    SortDiscovered(m_discovered);
    // Called with no previous assignment, so every discovered device is named afresh.
    Assign();
}

void ComPortMap::SetOverride(int index, SerialDeviceInfo device) {
    // An index outside 0..7 is ignored without a word.
    if (index >= 0 && index < kComPortCount) {
        m_overrides[static_cast<std::size_t>(index)] = std::move(device);
        Assign();
    }
}

void ComPortMap::Refresh(std::vector<SerialDeviceInfo> devices, std::optional<int> kept) {
    m_discovered = std::move(devices);
    SortDiscovered(m_discovered);
    // Copied before Assign, because Assign overwrites m_assigned while it still reads the old
    // names.
    const Names before = m_assigned;
    Assign(before, kept);
}

void ComPortMap::Assign(const Names& before, std::optional<int> kept) {
    // Overrides occupy their slots first, so no later step can take them.
    m_assigned = m_overrides;
    std::vector<bool> placed(m_discovered.size(), false);
    for (std::size_t i = 0; i < m_discovered.size(); ++i) {
        // A discovered device already named by an override is marked placed, so it never gets a
        // second name.
        placed[i] = std::any_of(m_overrides.begin(), m_overrides.end(),
                                [&](const auto& taken) { return taken && SameDevice(*taken, m_discovered[i]); });
    }
    for (std::size_t index = 0; index < m_assigned.size(); ++index) {
        // Only slots left empty by the overrides and filled before are carried over.
        if (m_assigned[index] || !before[index]) {
            continue;
        }
        for (std::size_t i = 0; i < m_discovered.size(); ++i) {
            // The old entry takes the first matching device not yet placed, with the device's
            // current details.
            if (!placed[i] && SameDevice(*before[index], m_discovered[i])) {
                m_assigned[index] = m_discovered[i];
                placed[i] = true;
                break;
            }
        }
        // The kept (connected) port whose device is no longer found keeps its old entry, so the
        // connection keeps its name.
        if (!m_assigned[index] && kept && static_cast<std::size_t>(*kept) == index) {
            m_assigned[index] = before[index];
        }
    }
    // next only moves forward, because slots filled behind it stay filled.
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_discovered.size(); ++i) {
        if (placed[i]) {
            continue;
        }
        while (next < m_assigned.size() && m_assigned[next]) {
            ++next;
        }
        // Once all eight names are taken, the remaining devices get none. Example: before, COM1 is
        // ttyUSB0 and COM2 is ttyUSB1; ttyUSB0 is unplugged and ttyUSB2 appears. COM2 keeps
        // ttyUSB1, and ttyUSB2 takes COM1, the first free name.
        if (next == m_assigned.size()) {
            break;
        }
        m_assigned[next] = m_discovered[i];
    }
}

const SerialDeviceInfo* ComPortMap::DeviceFor(int index) const {
    // Returns null both for an index outside 0..7 and for a name with no device. The pointer
    // refers into m_assigned and is only good until the next Set or Refresh.
    if (index < 0 || index >= kComPortCount || !m_assigned[static_cast<std::size_t>(index)]) {
        return nullptr;
    }
    return &*m_assigned[static_cast<std::size_t>(index)];
}

std::string ComPortMap::Describe(int index) const {
    const SerialDeviceInfo* device = DeviceFor(index);
    if (device == nullptr) {
        return ComPortName(index) + ": no device (assign one with --port " + ComPortName(index) + "=PATH)";
    }
    std::string text = ComPortName(index) + ": " + device->OpenPath();
    // The node is shown in parentheses only when the device is opened by a different, stable name.
    if (!device->stablePath.empty() && device->stablePath != device->path) {
        text += " (" + device->path + ")";
    }
    std::string maker = device->manufacturer;
    if (!device->description.empty()) {
        // Manufacturer and description are joined with one space, and either may be missing.
        maker += maker.empty() ? device->description : " " + device->description;
    }
    if (!maker.empty()) {
        text += "\n" + maker;
    }
    // VID:PID is shown only when both IDs are known.
    if (device->vendorId && device->productId) {
        text += "\nVID:PID " + Hex4(*device->vendorId) + ":" + Hex4(*device->productId);
    }
    if (!device->serialNumber.empty()) {
        text += "\nSerial number " + device->serialNumber;
    }
    return text;
}
