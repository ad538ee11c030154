#include "serial/PortNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace {

// "ttyS2" before "ttyS10": digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && std::isdigit(static_cast<unsigned char>(a[iEnd])))
                ++iEnd;
            while (jEnd < b.size() && std::isdigit(static_cast<unsigned char>(b[jEnd])))
                ++jEnd;
            const std::string numberA = a.substr(i, iEnd - i), numberB = b.substr(j, jEnd - j);
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size();
            }
            if (numberA != numberB) {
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
    return a.size() - i < b.size() - j;
}

// The device node a path leads to, or the path itself when it leads nowhere.
std::string ResolveDevicePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

}  // namespace

std::string ComPortName(int index) {
    return "COM" + std::to_string(index + 1);
}

std::optional<int> ComPortIndex(std::string_view name) {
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
    return PortOverride{*index, ResolveDevicePath(std::string(text.substr(equals + 1)))};
}

std::map<std::string, std::string> StableDeviceNames(const std::string& folder) {
    std::map<std::string, std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path target = std::filesystem::canonical(entry.path(), error);
        if (!error) {
            names.emplace(target.string(), entry.path().string());
        }
    }
    return names;
}

void ComPortMap::SetDiscovered(std::vector<SerialDeviceInfo> devices) {
    std::sort(devices.begin(), devices.end(), [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
        if (a.IsUsb() != b.IsUsb()) {
            return a.IsUsb();
        }
        return NaturalLess(a.OpenPath(), b.OpenPath());
    });
    m_discovered = std::move(devices);
    Assign();
}

void ComPortMap::SetOverride(int index, SerialDeviceInfo device) {
    if (index >= 0 && index < kComPortCount) {
        m_overrides[static_cast<std::size_t>(index)] = std::move(device);
        Assign();
    }
}

void ComPortMap::Assign() {
    m_assigned = m_overrides;
    auto named = [this](const SerialDeviceInfo& device) {
        return std::any_of(m_overrides.begin(), m_overrides.end(), [&](const auto& taken) {
            return taken && (taken->path == device.path || taken->path == device.OpenPath());
        });
    };
    std::size_t next = 0;
    for (const SerialDeviceInfo& device : m_discovered) {
        if (named(device)) {
            continue;
        }
        while (next < m_assigned.size() && m_assigned[next]) {
            ++next;
        }
        if (next == m_assigned.size()) {
            break;
        }
        m_assigned[next] = device;
    }
}

const SerialDeviceInfo* ComPortMap::DeviceFor(int index) const {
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
    if (!device->stablePath.empty() && device->stablePath != device->path) {
        text += " (" + device->path + ")";
    }
    std::string maker = device->manufacturer;
    if (!device->description.empty()) {
        maker += maker.empty() ? device->description : " " + device->description;
    }
    if (!maker.empty()) {
        text += "\n" + maker;
    }
    if (device->vendorId && device->productId) {
        text += "\nVID:PID " + Hex4(*device->vendorId) + ":" + Hex4(*device->productId);
    }
    if (!device->serialNumber.empty()) {
        text += "\nSerial number " + device->serialNumber;
    }
    return text;
}
