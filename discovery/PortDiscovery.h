#pragma once

#include <vector>

#include "serial/PortNames.h"

// The serial devices of this machine, with what udev knows of them.
std::vector<SerialDeviceInfo> DiscoverSerialDevices();
