/*
 * Lists this machine's serial ports through Qt's QSerialPortInfo. Each port is joined with its
 * entry from StableDeviceNames, keyed by its system path, and its reported descriptors are copied.
 */
#include "discovery/PortDiscovery.h"

#include <QSerialPortInfo>

std::vector<SerialDeviceInfo> DiscoverSerialDevices() {
    const std::map<std::string, std::string> stableNames = StableDeviceNames();
    std::vector<SerialDeviceInfo> devices;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        SerialDeviceInfo device;
        device.path = port.systemLocation().toStdString();
        // A port with no stable name keeps stablePath at its default.
        if (const auto stable = stableNames.find(device.path); stable != stableNames.end()) {
            device.stablePath = stable->second;
        }
        device.manufacturer = port.manufacturer().toStdString();
        device.description = port.description().toStdString();
        device.serialNumber = port.serialNumber().toStdString();
        // The vendor and product identifiers are set only when Qt reports them; otherwise they
        // keep their defaults.
        if (port.hasVendorIdentifier()) {
            device.vendorId = port.vendorIdentifier();
        }
        if (port.hasProductIdentifier()) {
            device.productId = port.productIdentifier();
        }
        devices.push_back(std::move(device));
    }
    return devices;
}
