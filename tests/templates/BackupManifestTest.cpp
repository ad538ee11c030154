#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "simulator/Templates.h"
#include "templates/BackupManifest.h"

namespace {

BackupManifest Incomplete() {
    BackupManifest manifest;
    manifest.time = "2026-01-02T03:04:05Z";
    manifest.port = "COM2";
    manifest.path = "/dev/ttyUSB1";
    manifest.baud = 57600;
    manifest.module = {7, "GATE", "1.2", 4};
    manifest.slotsAsked = "1-10";
    manifest.complete = false;
    manifest.stoppedAt = 9;
    manifest.stopReason = "the line failed";
    TemplateRecord spoiled = sim::MakeTemplate(8);
    spoiled[3] ^= 1;
    manifest.entries = {EntryFor(3, sim::MakeTemplate(3)), EntryFor(8, spoiled)};
    return manifest;
}

TEST(BackupManifest, ReadsBackWhatItWritesAndRefusesAnEntryThatLeavesTheFolder) {
    const BackupManifest manifest = Incomplete();
    const Result<BackupManifest> back = ParseManifest(ManifestJson(manifest));
    ASSERT_TRUE(back) << back.Reason();
    EXPECT_EQ(back->port, "COM2");
    EXPECT_EQ(back->baud, 57600u);
    EXPECT_EQ(back->module.deviceName, "GATE");
    EXPECT_EQ(back->module.securityLevel, 4);
    EXPECT_FALSE(back->complete);
    EXPECT_EQ(back->stoppedAt, 9);
    ASSERT_EQ(back->entries.size(), 2u);
    EXPECT_EQ(back->entries[0].file, "slot-0003.fpt");
    EXPECT_TRUE(back->entries[0].valid);
    EXPECT_FALSE(back->entries[1].valid);
    EXPECT_EQ(back->entries[1].checksum, manifest.entries[1].checksum);

    const std::string table = ManifestTable(manifest);
    EXPECT_NE(table.find("   8  slot-0008.fpt  "), std::string::npos) << table;
    EXPECT_NE(table.find("2 templates, 1 invalid; INCOMPLETE: stopped at slot 9 (the line failed)"), std::string::npos)
        << table;

    for (const char* bad : {"not json", "{\"quillon_backup\":2,\"templates\":[]}",
                            "{\"quillon_backup\":1,\"templates\":[{\"slot\":1,\"file\":\"../etc/x.fpt\"}]}",
                            "{\"quillon_backup\":1,\"templates\":[{\"file\":\"slot-0001.fpt\"}]}"}) {
        EXPECT_FALSE(ParseManifest(bad)) << bad;
    }
}

// The bytes every backup so far was written with: a backup made before restores after, and a script that
// reads manifest.json reads the same. A module's name is whatever bytes it sent: control characters are
// escaped, bytes that are no UTF-8 stand as U+FFFD.
TEST(BackupManifest, IsWrittenByteForByteAsEveryBackupBefore) {
    BackupManifest manifest = Incomplete();
    manifest.module.deviceName = "GATE \"A\"\\B\t\n\x01\x1f caf\xc3\xa9 /x \x7f";
    EXPECT_EQ(ManifestJson(manifest),
              "{\n"
              "    \"baud\": 57600,\n"
              "    \"complete\": false,\n"
              "    \"module\": {\n"
              "        \"device_id\": 7,\n"
              "        \"device_name\": \"GATE \\\"A\\\"\\\\B\\t\\n\\u0001\\u001f caf\xc3\xa9 /x \x7f\",\n"
              "        \"firmware\": \"1.2\",\n"
              "        \"security_level\": 4\n"
              "    },\n"
              "    \"path\": \"/dev/ttyUSB1\",\n"
              "    \"port\": \"COM2\",\n"
              "    \"quillon_backup\": 1,\n"
              "    \"slots\": \"1-10\",\n"
              "    \"stop_reason\": \"the line failed\",\n"
              "    \"stopped_at\": 9,\n"
              "    \"templates\": [\n"
              "        {\n"
              "            \"checksum\": \"FD60\",\n"
              "            \"file\": \"slot-0003.fpt\",\n"
              "            \"slot\": 3,\n"
              "            \"valid\": true\n"
              "        },\n"
              "        {\n"
              "            \"checksum\": \"04DB\",\n"
              "            \"file\": \"slot-0008.fpt\",\n"
              "            \"slot\": 8,\n"
              "            \"valid\": false\n"
              "        }\n"
              "    ],\n"
              "    \"time\": \"2026-01-02T03:04:05Z\"\n"
              "}\n");
    EXPECT_EQ(ManifestJson(BackupManifest{}),
              "{\n"
              "    \"baud\": 0,\n"
              "    \"complete\": true,\n"
              "    \"module\": {\n"
              "        \"device_id\": 0,\n"
              "        \"device_name\": \"\",\n"
              "        \"firmware\": \"\",\n"
              "        \"security_level\": 0\n"
              "    },\n"
              "    \"path\": \"\",\n"
              "    \"port\": \"\",\n"
              "    \"quillon_backup\": 1,\n"
              "    \"slots\": \"\",\n"
              "    \"stop_reason\": \"\",\n"
              "    \"stopped_at\": null,\n"
              "    \"templates\": [\n"
              "    ],\n"
              "    \"time\": \"\"\n"
              "}\n");
    manifest.module.deviceName = "\b\f\r\x1b\xff|\xe2\x82|\xf0\x9f\x98\x80";
    const std::string json = ManifestJson(manifest);
    EXPECT_NE(json.find("\"device_name\": \"\\b\\f\\r\\u001b\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd|\xf0\x9f\x98\x80\""),
              std::string::npos)
        << json;
    const Result<BackupManifest> back = ParseManifest(json);
    ASSERT_TRUE(back) << back.Reason();
    EXPECT_EQ(back->module.deviceName, "\b\f\r\x1b\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd|\xf0\x9f\x98\x80");
}

class ManifestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::string(std::getenv("HOME")) + "/backup-XXXXXX";
        ASSERT_NE(::mkdtemp(m_folder.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string m_folder;
};

TEST_F(ManifestFolder, SavedManifestLoadsBackWithItsTable) {
    ASSERT_TRUE(SaveManifest(m_folder, Incomplete()));
    const Result<BackupManifest> loaded = LoadManifest(m_folder);
    ASSERT_TRUE(loaded) << loaded.Reason();
    EXPECT_EQ(ManifestJson(*loaded), ManifestJson(Incomplete()));
    std::ifstream table(m_folder + "/manifest.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(table), {}), ManifestTable(Incomplete()) + "\n");
}

// A manifest that is a FIFO (or a device) would hold restore up for good, where no signal ends it: it is
// refused as soon as its type is seen. Saving one over a FIFO is refused the same way, never waited on.
TEST_F(ManifestFolder, OneThatIsNoRegularFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((m_folder + "/manifest.json").c_str(), 0600), 0);
    const Result<BackupManifest> loaded = LoadManifest(m_folder);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.Reason(), "cannot read " + m_folder + "/manifest.json: not a regular file");
    const Status saved = SaveManifest(m_folder, Incomplete());
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.Reason(), "cannot write " + m_folder + "/manifest.json: not a regular file");
}

// As the manifest has always written a time: "2026-01-02T03:04:05Z".
TEST(BackupManifest, TimeIsUtcInIso8601) {
    const std::string now = UtcNow();
    ASSERT_EQ(now.size(), 20u) << now;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const char expected = std::string_view("0000-00-00T00:00:00Z")[i];
        EXPECT_TRUE(expected == '0' ? std::isdigit(static_cast<unsigned char>(now[i])) != 0 : now[i] == expected)
            << now;
    }
}

}  // namespace
