/*
 * Gives each test its own empty temporary folder and any number of simulated modules, each a
 * sim::ModuleHost owned by m_modules. AddModule configures and starts a module and then seeds
 * extra slots. SlotOf and CodesTaken read a module's template slots and received command codes
 * through WithEngine. Run starts quillonctl as a child process, and the remaining helpers read
 * files, template bytes, manifests and JSON lines from what it leaves behind. TearDown destroys
 * the modules before it deletes the folder.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleHost.h"
#include "simulator/Templates.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/FastModule.h"
#include "tests/support/PtyPair.h"

// quillonctl's commands over many slots and many modules, run as a script runs them, against simulated
// modules on real pseudo-terminals.
class Fleet : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the process id so separate test processes do not share one;
        // remove_all first clears anything an earlier run with the same id left behind.
        m_folder = std::filesystem::temp_directory_path() / ("quillonctl-fleet-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        m_modules.clear();
        std::filesystem::remove_all(m_folder);
    }

    // A module whose slots 1..enrolled hold fingers 1..enrolled, and each of `more` its own number's.
    // With a link, the module's port is named by it (ModuleHost::LinkAs).
    sim::ModuleHost& AddModule(int enrolled, const std::vector<int>& more = {}, const sim::LineConfig& line = {},
                               const std::string& link = {}) {
        // preEnrolled must be set before the host is built from the config, since the config is
        // passed at construction.
        sim::ModuleConfig config = FastModule();
        config.preEnrolled = enrolled;
        m_modules.push_back(std::make_unique<sim::ModuleHost>(config, line));
        // An empty link leaves the port unnamed.
        if (!link.empty()) {
            m_modules.back()->LinkAs(link);
        }
        std::string error;
        // A failed start is reported through EXPECT, so the test goes on and the error text shows
        // in the failure.
        EXPECT_TRUE(m_modules.back()->Start(&error)) << error;
        m_modules.back()->WithEngine([&](sim::ModuleEngine& engine) {
            // Each slot in more gets the template of the finger with the same number; for example,
            // more = {7} stores finger 7's template in slot 7.
            for (const int slot : more) {
                engine.State().templateSlots.Store(slot, sim::MakeTemplate(static_cast<sim::FingerId>(slot)));
            }
        });
        // The reference stays valid as more modules are added, because the vector holds
        // unique_ptrs and only the pointers move when it grows.
        return *m_modules.back();
    }
    static std::optional<TemplateRecord> SlotOf(sim::ModuleHost& module, int slot) {
        return module.WithEngine([slot](sim::ModuleEngine& engine) { return engine.State().templateSlots[slot]; });
    }
    // Codes come back in the order the engine's ReceivedPackets lists them.
    static std::vector<std::uint16_t> CodesTaken(sim::ModuleHost& module) {
        return module.WithEngine([](sim::ModuleEngine& engine) {
            std::vector<std::uint16_t> codes;
            for (const sim::HostPacket& packet : engine.ReceivedPackets()) {
                codes.push_back(packet.code);
            }
            return codes;
        });
    }

    static int Run(const std::vector<std::string>& args, std::string* output = nullptr, std::string* errors = nullptr,
                   const std::string& input = {}) {
        return ChildProcess::Run(QUILLONCTL_BINARY, args, output, errors, input);
    }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }
    static std::string Contents(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        // Read in binary so template bytes come back unchanged; a file that cannot be opened
        // yields an empty string.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static std::string Bytes(const TemplateRecord& record) {
        return {reinterpret_cast<const char*>(record.data()), record.size()};
    }
    static QJsonObject Manifest(const std::filesystem::path& folder) {
        // QJsonDocument::fromJson gives a null document on bad JSON, so a missing or broken
        // manifest.json yields an empty object.
        return QJsonDocument::fromJson(QByteArray::fromStdString(Contents(folder / "manifest.json"))).object();
    }
    // The folder a backup of several modules gives one of them.
    static std::string FolderOf(const std::string& path) {
        // Every '/' becomes '_', for example "/dev/pts/3" becomes "_dev_pts_3".
        std::string name = path;
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }
    static std::vector<QJsonObject> JsonLines(const std::string& output) {
        std::vector<QJsonObject> objects;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // A line that is not a JSON object still adds an empty QJsonObject, so index i always
            // matches output line i.
            objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        }
        return objects;
    }

    std::vector<std::unique_ptr<sim::ModuleHost>> m_modules;
    std::filesystem::path m_folder;
};
