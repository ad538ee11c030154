// ser2net in front of a device for the Python tests, through the same helper the C++ tests use:
//   python-test-bridge STACK SCHEME DEVICE
// prints the address (SCHEME://127.0.0.1:PORT) once ser2net listens, and stops it when its input ends.
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/Ser2net.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: python-test-bridge STACK SCHEME DEVICE\n";
        return 2;
    }
    Ser2net bridge(std::vector<Ser2net::Connection>{{.stack = argv[1], .device = argv[3]}});
    std::string error;
    if (!bridge.Ready(error)) {
        std::cerr << error << '\n';
        return 1;
    }
    std::cout << bridge.Url(argv[2]) << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}
