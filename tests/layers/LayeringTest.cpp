#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The layers and the arrows between them: what each folder's code may include of the project's own, and
// whether it may use Qt at all (which of Qt's modules is the build's to say: a layer links only those). A
// pure layer does no I/O and starts no thread: it includes none of the system's headers for either.
struct Layer {
    const char* name;
    std::set<std::string> uses;     // folders, itself included
    std::set<std::string> headers;  // single headers of a folder it may not use whole
    bool qt;
    bool pure = false;
};

void PrintTo(const Layer& layer, std::ostream* out) {
    *out << layer.name;
}

// The frame, the command set and the result codes: what the module's side and a pure layer may use of
// protocol, whose exchanges need a line.
const std::set<std::string> kFrameHeaders = {"protocol/BaudRates.h",     "protocol/CommandSet.h",
                                             "protocol/PacketBuilder.h", "protocol/PacketFrame.h",
                                             "protocol/ResultCodes.h",   "protocol/TemplateRecord.h"};

const std::set<std::string> kBelowFrontEnds = {"base",      "serial",      "protocol",  "command", "session",
                                               "templates", "conformance", "packetlog", "decode",  "network"};

std::set<std::string> With(std::set<std::string> folders, std::initializer_list<const char*> more) {
    folders.insert(more.begin(), more.end());
    return folders;
}

const Layer kLayers[] = {
    {"base", {"base"}, {}, false},
    {"serial", {"serial", "base"}, {}, false},
    {"protocol", {"protocol", "serial", "base"}, {}, false},
    // The module's side speaks the frame and nothing of the host's exchanges.
    {"simulator", {"simulator", "base"}, kFrameHeaders, false},
    {"command", {"command", "base"}, kFrameHeaders, false, true},
    {"packetlog", {"packetlog", "command", "base"}, kFrameHeaders, false},
    {"decode", {"decode", "command", "base"}, kFrameHeaders, false, true},
    // Above the line: a connection's line is protocol's Line, whatever port or peer is behind it.
    {"session", {"session", "command", "protocol", "base"}, {}, false},
    {"templates", {"templates", "session", "command", "protocol", "base"}, {}, false},
    {"conformance", {"conformance", "session", "command", "packetlog", "protocol", "base"}, {}, false},
    // A bridge's line is one more line: what is above it never knows which it has.
    {"network", {"network", "protocol", "base"}, {}, false},
    {"discovery", {"discovery", "base"}, {"serial/PortNames.h"}, true},
    // The public API: its headers speak of nothing but themselves, and the library is a face over the core.
    {"include/quillon", {"quillon"}, {}, false},
    {"library", With(kBelowFrontEnds, {"library", "quillon", "simulator"}), {}, false},
    // The public API's tests, and ser2net for a module opened by its address.
    {"tests/library", {"quillon"}, {"tests/support/FaultProxy.h", "tests/support/Ser2net.h"}, false},
    {"cli", With(kBelowFrontEnds, {"cli", "discovery", "simulator"}), {}, true},
    {"console", With(kBelowFrontEnds, {"console", "discovery", "simulator"}), {}, true},
};

// The system's headers through which code reads or writes files and devices, waits, or starts threads.
bool DoesIoOrThreads(const std::string& name) {
    static const std::set<std::string> kNames = {
        "thread",    "mutex",     "condition_variable", "future",   "semaphore", "stop_token", "atomic",
        "fstream",   "cstdio",    "filesystem",         "iostream", "unistd.h",  "fcntl.h",    "poll.h",
        "termios.h", "pthread.h", "signal.h",           "csignal",  "pty.h",     "dirent.h"};
    return kNames.count(name) != 0 || name.rfind("sys/", 0) == 0 || name.rfind("linux/", 0) == 0;
}

// The included name of a line, with its <> or ""; empty when the line includes nothing. Read by hand:
// GCC's std::regex does not build cleanly under the sanitizers' warnings.
std::string IncludeOf(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "#") {
        words >> word;
    } else if (word.rfind('#', 0) == 0) {
        word.erase(0, 1);
    }
    if (word != "include") {
        return {};
    }
    std::string name;
    words >> name;
    const bool quoted =
        name.size() > 2 && ((name.front() == '<' && name.back() == '>') || (name.front() == '"' && name.back() == '"'));
    return quoted ? name : std::string();
}

// Every #include of a file, as written.
std::vector<std::string> Includes(const fs::path& file) {
    std::vector<std::string> found;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (std::string name = IncludeOf(line); !name.empty()) {
            found.push_back(std::move(name));
        }
    }
    return found;
}

// What is wrong with one include of a layer's file; empty when it is allowed.
std::string Breach(const Layer& layer, const std::string& include) {
    const std::string name = include.substr(1, include.size() - 2);
    if (include.front() == '<') {
        const bool isQt = name.rfind('Q', 0) == 0 || name.rfind("qt", 0) == 0;
        if (isQt && !layer.qt) {
            return "uses Qt: " + include;
        }
        return layer.pure && DoesIoOrThreads(name) ? "does I/O or starts threads: " + include : std::string();
    }
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos) {
        return "names no layer: " + include;
    }
    const std::string folder = name.substr(0, slash);
    if (layer.uses.count(folder) != 0 || layer.headers.count(name) != 0) {
        return {};
    }
    return "uses " + folder + ": " + include;
}

class LayerOf : public ::testing::TestWithParam<Layer> {};

TEST_P(LayerOf, IncludesOnlyWhatItsArrowsAllow) {
    const Layer& layer = GetParam();
    const fs::path folder = fs::path(QUILLON_SOURCE_DIR) / layer.name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") {
            continue;
        }
        ++files;
        for (const std::string& include : Includes(entry.path())) {
            const std::string breach = Breach(layer, include);
            EXPECT_TRUE(breach.empty()) << fs::relative(entry.path(), QUILLON_SOURCE_DIR).string() << " " << breach;
        }
    }
    EXPECT_GT(files, 0u);
}

// A folder's name, with "_" for each "/" of a folder below the top.
INSTANTIATE_TEST_SUITE_P(Layers, LayerOf, ::testing::ValuesIn(kLayers), [](const auto& row) {
    std::string name = row.param.name;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
});

const Layer& LayerNamed(std::string_view name) {
    return *std::find_if(std::begin(kLayers), std::end(kLayers),
                         [&](const Layer& layer) { return layer.name == name; });
}

// The rule itself: a breach of each kind is seen.
TEST(Layers, BreachesOfEachKindAreSeen) {
    const Layer& session = LayerNamed("session");
    const Layer& simulator = LayerNamed("simulator");
    const Layer& command = LayerNamed("command");
    EXPECT_EQ(Breach(session, "\"console/HostDialog.h\""), "uses console: \"console/HostDialog.h\"");
    EXPECT_EQ(Breach(session, "<QString>"), "uses Qt: <QString>");
    EXPECT_EQ(Breach(session, "\"Local.h\""), "names no layer: \"Local.h\"");
    EXPECT_EQ(Breach(simulator, "\"protocol/Exchange.h\""), "uses protocol: \"protocol/Exchange.h\"");
    EXPECT_EQ(Breach(simulator, "\"protocol/PacketFrame.h\""), "");
    EXPECT_EQ(Breach(session, "<vector>"), "");
    EXPECT_EQ(Breach(session, "<thread>"), "");
    EXPECT_EQ(Breach(command, "\"serial/Serial.h\""), "uses serial: \"serial/Serial.h\"");
    EXPECT_EQ(Breach(session, "\"serial/Serial.h\""), "uses serial: \"serial/Serial.h\"");
    EXPECT_EQ(Breach(session, "\"protocol/Line.h\""), "");
    EXPECT_EQ(Breach(command, "<thread>"), "does I/O or starts threads: <thread>");
    EXPECT_EQ(Breach(command, "<sys/ioctl.h>"), "does I/O or starts threads: <sys/ioctl.h>");
    EXPECT_EQ(Breach(command, "<chrono>"), "");
}

}  // namespace
