#include <gtest/gtest.h>

#include "serial/PortNames.h"

namespace {

SerialDeviceInfo Usb(const std::string& path, const std::string& stable, std::uint16_t vid, std::uint16_t pid) {
    SerialDeviceInfo device;
    device.path = path;
    device.stablePath = stable;
    device.vendorId = vid;
    device.productId = pid;
    device.manufacturer = "FTDI";
    return device;
}

SerialDeviceInfo Uart(const std::string& path) {
    SerialDeviceInfo device;
    device.path = path;
    return device;
}

TEST(PortNames, UsbAdaptersComeFirstThenUartsInNaturalOrder) {
    ComPortMap map;
    map.SetDiscovered({Uart("/dev/ttyS10"), Uart("/dev/ttyS2"),
                       Usb("/dev/ttyUSB1", "/dev/serial/by-id/usb-B", 0x0403, 0x6001),
                       Usb("/dev/ttyUSB0", "/dev/serial/by-id/usb-A", 0x10c4, 0xea60)});
    EXPECT_EQ(map.DeviceFor(0)->OpenPath(), "/dev/serial/by-id/usb-A");
    EXPECT_EQ(map.DeviceFor(1)->OpenPath(), "/dev/serial/by-id/usb-B");
    EXPECT_EQ(map.DeviceFor(2)->OpenPath(), "/dev/ttyS2");
    EXPECT_EQ(map.DeviceFor(3)->OpenPath(), "/dev/ttyS10");
    EXPECT_EQ(map.DeviceFor(4), nullptr);
}

TEST(PortNames, OverrideTakesItsNameAndTheDeviceIsNotNamedTwice) {
    ComPortMap map;
    map.SetOverride(0, Uart("/dev/pts/7"));
    map.SetDiscovered({Uart("/dev/ttyS0"), Uart("/dev/pts/7"), Uart("/dev/ttyS1")});
    EXPECT_EQ(map.DeviceFor(0)->path, "/dev/pts/7");
    EXPECT_EQ(map.DeviceFor(1)->path, "/dev/ttyS0");
    EXPECT_EQ(map.DeviceFor(2)->path, "/dev/ttyS1");
    EXPECT_EQ(map.DeviceFor(3), nullptr);
}

TEST(PortNames, MoreThanEightDevicesKeepTheFirstEight) {
    std::vector<SerialDeviceInfo> devices;
    for (int i = 0; i < 12; ++i) {
        devices.push_back(Uart("/dev/ttyS" + std::to_string(i)));
    }
    ComPortMap map;
    map.SetDiscovered(devices);
    EXPECT_EQ(map.DeviceFor(7)->path, "/dev/ttyS7");
    EXPECT_EQ(map.DeviceFor(8), nullptr);
}

TEST(PortNames, DescriptionNamesPathMakerAndIds) {
    ComPortMap map;
    map.SetDiscovered({Usb("/dev/ttyUSB0", "/dev/serial/by-id/usb-A", 0x0403, 0x6001)});
    const std::string text = map.Describe(0);
    EXPECT_NE(text.find("/dev/serial/by-id/usb-A"), std::string::npos);
    EXPECT_NE(text.find("/dev/ttyUSB0"), std::string::npos);
    EXPECT_NE(text.find("FTDI"), std::string::npos);
    EXPECT_NE(text.find("0403:6001"), std::string::npos);
    EXPECT_NE(map.Describe(5).find("no device"), std::string::npos);
}

TEST(PortNames, OverridesAreParsed) {
    const auto parsed = ParsePortOverride("COM3=/dev/ttyACM0");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->index, 2);
    EXPECT_EQ(parsed->path, "/dev/ttyACM0");
    for (const char* bad : {"COM9=/dev/x", "COM1=", "COM1", "LPT1=/dev/x", "com1=/dev/x"}) {
        EXPECT_FALSE(ParsePortOverride(bad)) << bad;
    }
}

}  // namespace
