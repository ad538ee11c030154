// A door controller in C++: a finger that matches an enrolled slot opens the door.
//
//     door_controller /dev/ttyUSB0     identifies finger after finger, until Ctrl+C
//     door_controller                  the same once, against a simulated module (finger 2 enrolled)
//
// Built against an installed libquillon-dev, with CMake (find_package(Quillon)) or pkg-config:
//     c++ -o door_controller door_controller.cpp $(pkg-config --cflags --libs quillon)

#include <quillon/Quillon.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string>

namespace {

// Where the relay would be switched.
void OpenDoor(int slot) {
    std::cout << "door open for slot " << slot << std::endl;
}

quillon::Module* g_module = nullptr;

// Ctrl+C cancels the wait for a finger on the module, which leaves it ready.
void OnInterrupt(int) {
    if (g_module != nullptr) {
        g_module->Cancel();
    }
}

// One finger: the door opens when it matches. False once the wait was cancelled.
bool HandleOneFinger(quillon::Module& module) {
    try {
        const std::optional<int> slot =
            module.Identify([](const quillon::Prompt& prompt) { std::cout << prompt.text << std::endl; });
        if (slot) {
            OpenDoor(*slot);
        } else {
            std::cout << "finger not enrolled: door stays closed" << std::endl;
        }
    } catch (const quillon::ModuleError& error) {
        std::cout << "no match (" << error.Text() << ")" << std::endl;
    } catch (const quillon::Cancelled&) {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << "libquillon " << quillon::LibraryVersionString() << std::endl;
    try {
        if (argc < 2) {
            quillon::SimulatorOptions options;
            options.enrolled = 3;
            options.finger = 2;
            options.placeDelayMs = 20;
            const quillon::Simulator simulator(options);
            quillon::Module module(simulator.Port());
            HandleOneFinger(module);
            return 0;
        }
        quillon::Module module(argv[1], {.baud = quillon::kAutoBaud});
        g_module = &module;
        std::signal(SIGINT, OnInterrupt);
        while (HandleOneFinger(module)) {
        }
        g_module = nullptr;
    } catch (const quillon::Error& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}
