/*
 * Tests ComPortMap, which hands out COM names by zero-based index to discovered serial devices and
 * to overrides the user gives. On first discovery, USB adapters come first, ordered by stable
 * path, then UARTs in natural order. On a refresh, devices already named keep their names and new
 * ones take the lowest free index. Override paths are parsed and resolved to the device node, so
 * one device is never named twice, and a path that resolves to nothing is kept as given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "serial/PortNames.h"
#include "tests/support/PtyPair.h"

namespace {

// Builds a USB adapter entry with a stable by-id path, vendor and product ids, and a fixed
// manufacturer name that the Describe test looks for.
SerialDeviceInfo Usb(const std::string& path, const std::string& stable, std::uint16_t vid, std::uint16_t pid) {
    SerialDeviceInfo device;
    device.path = path;
    device.stablePath = stable;
    device.vendorId = vid;
    device.productId = pid;
    device.manufacturer = "FTDI";
    return device;
}

// A UART entry has only its node path. As the ordering test shows, OpenPath then falls back to
// that path.
SerialDeviceInfo Uart(const std::string& path) {
    SerialDeviceInfo device;
    device.path = path;
    return device;
}

TEST(PortNames, UsbAdaptersComeFirstThenUartsInNaturalOrder) {
    ComPortMap map;
    // The input order is scrambled. usb-A comes before usb-B by stable path even though it is
    // listed second, and ttyS2 comes before ttyS10 because numbers compare as numbers, not as
    // text.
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
    // The override is set before discovery. The discovered /dev/pts/7 is skipped, and the
    // remaining devices fill indexes 1 and 2.
    map.SetOverride(0, Uart("/dev/pts/7"));
    map.SetDiscovered({Uart("/dev/ttyS0"), Uart("/dev/pts/7"), Uart("/dev/ttyS1")});
    EXPECT_EQ(map.DeviceFor(0)->path, "/dev/pts/7");
    EXPECT_EQ(map.DeviceFor(1)->path, "/dev/ttyS0");
    EXPECT_EQ(map.DeviceFor(2)->path, "/dev/ttyS1");
    EXPECT_EQ(map.DeviceFor(3), nullptr);
}

// The names after a change of the machine's devices, as "COM1=path" for each named port.
std::vector<std::string> Names(const ComPortMap& map) {
    std::vector<std::string> names;
    // ComPortName(0) is "COM1", so each string pairs the one-based name with the device's node
    // path.
    for (int index = 0; index < kComPortCount; ++index) {
        if (const SerialDeviceInfo* device = map.DeviceFor(index)) {
            names.push_back(ComPortName(index) + "=" + device->path);
        }
    }
    return names;
}

TEST(PortNames, DevicesThatStayKeepTheirNamesAsOthersComeAndGo) {
    struct Case {
        const char* what;
        std::vector<SerialDeviceInfo> before;
        std::vector<SerialDeviceInfo> after;
        std::optional<int> connected;
        std::vector<std::string> names;
    };
    const SerialDeviceInfo a = Usb("/dev/ttyUSB0", "/dev/serial/by-id/usb-A", 0x0403, 0x6001);
    const SerialDeviceInfo b = Usb("/dev/ttyUSB1", "/dev/serial/by-id/usb-B", 0x0403, 0x6001);
    const SerialDeviceInfo third = Usb("/dev/ttyUSB2", "/dev/serial/by-id/usb-C", 0x0403, 0x6001);
    // Plugged again into another socket: another node, the same stable name.
    const SerialDeviceInfo aElsewhere = Usb("/dev/ttyUSB5", "/dev/serial/by-id/usb-A", 0x0403, 0x6001);
    const SerialDeviceInfo s0 = Uart("/dev/ttyS0");
    // Each row starts a fresh map from the "before" list and refreshes it with the "after" list.
    // For example, before {b, s0} gives COM1=b and COM2=s0, and adding a gives it COM3, the first
    // free name. A connected index keeps its device, old path included, even when the device is
    // absent. A device that is matched by its stable path keeps its name while taking the new node
    // path.
    const Case cases[] = {
        {"nothing changes", {a, b, s0}, {a, b, s0}, {}, {"COM1=/dev/ttyUSB0", "COM2=/dev/ttyUSB1", "COM3=/dev/ttyS0"}},
        {"a new adapter takes the first free name, not a place in the order",
         {b, s0},
         {a, b, s0},
         {},
         {"COM1=/dev/ttyUSB1", "COM2=/dev/ttyS0", "COM3=/dev/ttyUSB0"}},
        {"a vanished adapter leaves its name free", {a, b, s0}, {b, s0}, {}, {"COM2=/dev/ttyUSB1", "COM3=/dev/ttyS0"}},
        {"the freed name goes to the next new one",
         {a, b, s0},
         {b, third, s0},
         {},
         {"COM1=/dev/ttyUSB2", "COM2=/dev/ttyUSB1", "COM3=/dev/ttyS0"}},
        {"the connected port keeps its name while it is gone",
         {a, b, s0},
         {third, s0},
         1,
         {"COM1=/dev/ttyUSB2", "COM2=/dev/ttyUSB1", "COM3=/dev/ttyS0"}},
        {"an adapter in another socket keeps its name",
         {a, b},
         {aElsewhere, b},
         {},
         {"COM1=/dev/ttyUSB5", "COM2=/dev/ttyUSB1"}},
        {"all gone", {a, b, s0}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        ComPortMap map;
        map.SetDiscovered(c.before);
        // The optional connected index defaults to none, so every absent device loses its name.
        map.Refresh(c.after, c.connected);
        EXPECT_EQ(Names(map), c.names) << c.what;
    }
}

TEST(PortNames, GivenNamesStayWhateverIsFound) {
    ComPortMap map;
    map.SetOverride(0, Uart("/dev/pts/7"));
    map.SetDiscovered({Uart("/dev/ttyS0")});
    // COM1 stays with the override even though it also appears in the found list. ttyS0 has
    // vanished, so the new ttyS1 takes COM2, the first free name.
    map.Refresh({Uart("/dev/ttyS1"), Uart("/dev/pts/7")});
    EXPECT_EQ(Names(map), (std::vector<std::string>{"COM1=/dev/pts/7", "COM2=/dev/ttyS1"}));
}

TEST(PortNames, MoreThanEightDevicesKeepTheFirstEight) {
    std::vector<SerialDeviceInfo> devices;
    devices.reserve(12);
    for (int i = 0; i < 12; ++i) {
        devices.push_back(Uart("/dev/ttyS" + std::to_string(i)));
    }
    ComPortMap map;
    map.SetDiscovered(devices);
    // With twelve UARTs discovered, only indexes 0 to 7 are named, in natural order, and index 8
    // stays empty.
    EXPECT_EQ(map.DeviceFor(7)->path, "/dev/ttyS7");
    EXPECT_EQ(map.DeviceFor(8), nullptr);
}

TEST(PortNames, DescriptionNamesPathMakerAndIds) {
    ComPortMap map;
    map.SetDiscovered({Usb("/dev/ttyUSB0", "/dev/serial/by-id/usb-A", 0x0403, 0x6001)});
    // The description must include the stable path, the node, the manufacturer, and the ids as
    // four-digit lowercase hex "vid:pid". An index with no device yields "no device".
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
    // The index is zero-based, so "COM3" parses to 2.
    EXPECT_EQ(parsed->index, 2);
    EXPECT_EQ(parsed->path, "/dev/ttyACM0");
    struct Refused {
        const char* text;
        const char* problemNames;
    };
    // Each refused text must produce a problem message that names the offending part: a number
    // past the last COM name, an empty path, a missing "=PATH", another prefix, or lowercase.
    const Refused refused[] = {
        {"COM9=/dev/x", "COM9"}, {"COM1=", "no device path"}, {"COM1", "COMn=PATH"},
        {"LPT1=/dev/x", "LPT1"}, {"com1=/dev/x", "com1"},
    };
    for (const Refused& r : refused) {
        std::string problem;
        EXPECT_FALSE(ParsePortOverride(r.text, &problem)) << r.text;
        EXPECT_NE(problem.find(r.problemNames), std::string::npos) << r.text << ": " << problem;
    }
}

// A device given through a link or a roundabout path is still the one device discovery found.
TEST(PortNames, DeviceGivenThroughAnotherPathIsNamedOnce) {
    namespace fs = std::filesystem;
    PtyPair pty;
    const fs::path folder = fs::path(::testing::TempDir()) / "quillon-port-links";
    // Clears what an earlier run may have left, since create_symlink fails on an existing link.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::create_symlink(pty.DevicePath(), folder / "usb-Maker_Adapter-if00-port0");
    fs::create_symlink(folder / "usb-Maker_Adapter-if00-port0", folder / "alias");
    const fs::path device(pty.DevicePath());
    // Four ways to reach the pty: a link, a link to that link, a path relative to the working
    // directory, and a path through "." and "..". Each must resolve to DevicePath.
    const std::string ways[] = {
        (folder / "usb-Maker_Adapter-if00-port0").string(),
        (folder / "alias").string(),
        fs::relative(device).string(),
        (device.parent_path() / "." / ".." / device.parent_path().filename() / device.filename()).string(),
    };
    for (const std::string& way : ways) {
        const auto parsed = ParsePortOverride("COM3=" + way);
        ASSERT_TRUE(parsed) << way;
        EXPECT_EQ(parsed->path, pty.DevicePath()) << way;
        ComPortMap map;
        map.SetDiscovered({Uart(pty.DevicePath()), Uart("/dev/ttyS0")});
        map.SetOverride(parsed->index, Uart(parsed->path));
        // Since the override takes the pty for index 2, ttyS0 is the only discovered device left
        // and takes index 0, while index 1 stays empty.
        EXPECT_EQ(map.DeviceFor(0)->path, "/dev/ttyS0") << way;
        EXPECT_EQ(map.DeviceFor(1), nullptr) << way;
        EXPECT_EQ(map.DeviceFor(2)->path, pty.DevicePath()) << way;
    }
    fs::remove_all(folder);
}

TEST(PortNames, PathThatLeadsNowhereIsKeptForTheOpenToReport) {
    // An absolute path, a bare name and a vanished by-id link are each kept exactly as given,
    // since none resolves.
    for (const char* path : {"/dev/quillon-missing", "ttyQUILLON9", "/dev/serial/by-id/usb-gone-if00"}) {
        const auto parsed = ParsePortOverride(std::string("COM2=") + path);
        ASSERT_TRUE(parsed) << path;
        EXPECT_EQ(parsed->path, path);
    }
}

}  // namespace
