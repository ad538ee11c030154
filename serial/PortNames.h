#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the operator's "COM1".."COM8" stand for on Linux. The labels stay; each is given a device path.

inline constexpr int kComPortCount = 8;

struct SerialDeviceInfo {
    std::string path;        // the device node, e.g. /dev/ttyUSB0
    std::string stablePath;  // its /dev/serial/by-id name where one exists
    std::string manufacturer;
    std::string description;
    std::string serialNumber;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;

    bool IsUsb() const { return vendorId.has_value(); }
    // The path to open: the stable name survives re-plugging into another socket.
    const std::string& OpenPath() const { return stablePath.empty() ? path : stablePath; }
};

std::string ComPortName(int index);  // 0 -> "COM1"
std::optional<int> ComPortIndex(std::string_view name);

// "COMn=PATH" as given on the command line. PATH is resolved to the device it stands for (through
// links, "." and "..", relative to the working folder), so that one device never gets two names; a
// path that does not exist is kept as given, for the open to report. When the text is refused,
// `problem` (if given) says why.
struct PortOverride {
    int index = 0;
    std::string path;
};
std::optional<PortOverride> ParsePortOverride(std::string_view text, std::string* problem = nullptr);

// Symlinks of a by-id folder, keyed by the device node they resolve to.
std::map<std::string, std::string> StableDeviceNames(const std::string& folder = "/dev/serial/by-id");

class ComPortMap {
public:
    // Discovered devices take the names in this order: USB adapters first, then on-board UARTs, each
    // group sorted by name, so that a name keeps standing for the same device from run to run.
    void SetDiscovered(std::vector<SerialDeviceInfo> devices);
    // An explicit assignment wins over discovery; the device it names is not given a second name.
    void SetOverride(int index, SerialDeviceInfo device);
    // The devices found now, after some came or went: a device still present keeps its name, a new one
    // takes the first free name, and one that is gone leaves the list, except the port at `kept` (the
    // connected one), which keeps its name while it is in use.
    void Refresh(std::vector<SerialDeviceInfo> devices, std::optional<int> kept = std::nullopt);

    const SerialDeviceInfo* DeviceFor(int index) const;
    // A line or two for a tooltip: the path, maker, VID:PID and serial number, or that none is assigned.
    std::string Describe(int index) const;

private:
    using Names = std::array<std::optional<SerialDeviceInfo>, kComPortCount>;
    // Gives the names again: the overrides, then the names in `before` whose device is still found (or
    // is kept), then the first free names to the rest, in discovery order.
    void Assign(const Names& before = {}, std::optional<int> kept = std::nullopt);

    std::vector<SerialDeviceInfo> m_discovered;
    Names m_overrides;
    Names m_assigned;
};
