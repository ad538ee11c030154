/*
 * Tests the backup manifest. A BackupManifest is turned into JSON by ManifestJson and into a text
 * table by ManifestTable, read back by ParseManifest, and saved to or loaded from a folder by
 * SaveManifest and LoadManifest. Most tests start from the one stopped, partly invalid manifest
 * that Incomplete builds. The ManifestFolder fixture gives each file test an empty folder of its
 * own, which the FIFO and ReplacedTemplates tests use as well. The last test checks the fixed
 * shape of UtcNow's text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Sha256.h"
#include "simulator/Templates.h"
#include "templates/BackupManifest.h"
#include "templates/ReplacedTemplates.h"

namespace {

// A backup that stopped part-way with two entries: slot 3 holds a sound record and slot 8 a
// spoiled one, so the round trip and the table have one valid and one invalid entry to show.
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
    // Flipping the low bit of one data byte keeps the record's length but breaks its checksum, so
    // this entry reads back with valid false.
    spoiled[3] ^= 1;
    manifest.entries = {EntryFor(3, sim::MakeTemplate(3)), EntryFor(8, spoiled)};
    return manifest;
}

TEST(BackupManifest, ReadsBackWhatItWritesAndRefusesAnEntryThatLeavesTheFolder) {
    const BackupManifest manifest = Incomplete();
    // The JSON written is parsed again, and the fields below are compared with what went in.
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
    // The spoiled entry's checksum comes back as it was written, even though it does not match.
    EXPECT_EQ(back->entries[1].checksum, manifest.entries[1].checksum);

    const std::string table = ManifestTable(manifest);
    // A row puts the slot right-aligned in four columns ("   8" is three blanks and the digit),
    // then two blanks and the file name.
    EXPECT_NE(table.find("   8  slot-0008.fpt  "), std::string::npos) << table;
    EXPECT_NE(table.find("2 templates, 1 invalid; INCOMPLETE: stopped at slot 9 (the line failed)"), std::string::npos)
        << table;

    // Four refusals in turn: text that is no JSON, a format number other than 1, a file path that
    // climbs out of the folder with "..", and an entry without a slot.
    for (const char* bad : {"not json", "{\"quillon_backup\":2,\"templates\":[]}",
                            "{\"quillon_backup\":1,\"templates\":[{\"slot\":1,\"file\":\"../etc/x.fpt\"}]}",
                            "{\"quillon_backup\":1,\"templates\":[{\"file\":\"slot-0001.fpt\"}]}"}) {
        EXPECT_FALSE(ParseManifest(bad)) << bad;
    }
}

// A slot twice would let one file's restore write over what the other's kept; a slot outside the module's
// was dropped without a word.
TEST(BackupManifest, RefusesBadSlotsAndDigestsByName) {
    // Opens a version-1 manifest at its template list; each case appends its entries and closes
    // the list with "]}".
    const std::string head = R"({"quillon_backup":1,"templates":[)";
    // Sixty-four lowercase hex digits form a well-formed digest; the cases below make it one
    // character too long, or uppercase it, to have it refused.
    const std::string digest(64, 'a');
    const struct {
        std::string entries;
        const char* reason;
    } cases[] = {
        {R"({"slot":2,"file":"a.fpt"},{"slot":2,"file":"b.fpt"})", "the manifest lists slot 2 twice (a.fpt and b.fpt)"},
        {R"({"slot":0,"file":"a.fpt"})", "the manifest names slot 0, which is not one of the module's (1 to 3000)"},
        {R"({"slot":3001,"file":"a.fpt"})",
         "the manifest names slot 3001, which is not one of the module's (1 to 3000)"},
        {R"({"slot":-1,"file":"a.fpt"})", "the manifest names slot -1, which is not one of the module's (1 to 3000)"},
        {R"({"slot":4,"file":"a.fpt","sha256":")" + digest + R"(0"})",
         "the manifest's sha256 of slot 4 is not a SHA-256 digest"},
        {R"({"slot":4,"file":"a.fpt","sha256":")" + std::string(64, 'A') + R"("})",
         "the manifest's sha256 of slot 4 is not a SHA-256 digest"},
    };
    // Reason is compared whole, so the wording of each refusal is fixed by this table.
    for (const auto& one : cases) {
        const Result<BackupManifest> read = ParseManifest(head + one.entries + "]}");
        EXPECT_EQ(read.Reason(), one.reason) << one.entries;
    }
    // A slot that is no whole number is refused too; its reason is not checked.
    EXPECT_FALSE(ParseManifest(head + R"({"slot":1.5,"file":"a.fpt"}]})"));
    // Slot 3000, the last one, is accepted, and so is the well-formed digest.
    const Result<BackupManifest> good =
        ParseManifest(head + R"({"slot":3000,"file":"a.fpt","sha256":")" + digest + R"("}]})");
    ASSERT_TRUE(good) << good.Reason();
    EXPECT_EQ(good->entries[0].sha256, digest);
}

// The bytes every backup so far was written with: a backup made before restores after, and a script that
// reads manifest.json reads the same. A module's name is whatever bytes it sent: control characters are
// escaped, bytes that are no UTF-8 stand as U+FFFD.
TEST(BackupManifest, IsWrittenByteForByteAsEveryBackupBefore) {
    // A copy, because its digests are cleared and its module name replaced below.
    BackupManifest manifest = Incomplete();
    // Each file's digest is a field of its own, which a reader that knows none passes over.
    EXPECT_NE(ManifestJson(manifest).find("            \"file\": \"slot-0003.fpt\",\n"
                                          "            \"sha256\": \"" +
                                          manifest.entries[0].sha256 + "\",\n            \"slot\": 3,\n"),
              std::string::npos);
    // With sha256 empty the field is left out, which is why the expected text below has no sha256
    // lines.
    for (ManifestEntry& entry : manifest.entries) {
        entry.sha256.clear();
    }
    manifest.module.deviceName = "GATE \"A\"\\B\t\n\x01\x1f caf\xc3\xa9 /x \x7f";
    // Keys come out in alphabetical order at every level, indented four blanks per level, and each
    // document ends with a newline.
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
    // A default manifest counts as complete, writes stopped_at as null, and gives an empty
    // template list as "[" and "]" on lines of their own.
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
    // Each byte that belongs to no complete sequence becomes one U+FFFD: one for the lone byte
    // before the first bar, two for the pair between the bars, while the four bytes after the
    // second bar pass whole.
    manifest.module.deviceName = "\b\f\r\x1b\xff|\xe2\x82|\xf0\x9f\x98\x80";
    const std::string json = ManifestJson(manifest);
    EXPECT_NE(json.find("\"device_name\": \"\\b\\f\\r\\u001b\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd|\xf0\x9f\x98\x80\""),
              std::string::npos)
        << json;
    // Parsing gives back the substituted name, not the bytes the module sent, so a second save
    // writes the same text again.
    const Result<BackupManifest> back = ParseManifest(json);
    ASSERT_TRUE(back) << back.Reason();
    EXPECT_EQ(back->module.deviceName, "\b\f\r\x1b\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd|\xf0\x9f\x98\x80");
}

// Each test gets a folder made under HOME, so HOME must be set, and the folder is removed with all
// its contents afterwards.
class ManifestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::string(std::getenv("HOME")) + "/backup-XXXXXX";
        // mkdtemp fills in the XXXXXX inside m_folder's own buffer, so m_folder names the real
        // folder from here on.
        ASSERT_NE(::mkdtemp(m_folder.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string m_folder;
};

TEST_F(ManifestFolder, SavedManifestLoadsBackWithItsTable) {
    // SaveManifest takes a folder opened by SafeFolder::Open, not a path, so the folder is opened
    // first.
    Result<SafeFolder> folder = SafeFolder::Open(m_folder);
    ASSERT_TRUE(folder) << folder.Reason();
    ASSERT_TRUE(SaveManifest(*folder, Incomplete()));
    const Result<BackupManifest> loaded = LoadManifest(m_folder);
    ASSERT_TRUE(loaded) << loaded.Reason();
    // Compared as JSON text, so every field that is written must survive the save and the load.
    EXPECT_EQ(ManifestJson(*loaded), ManifestJson(Incomplete()));
    std::ifstream table(m_folder + "/manifest.txt");
    // The save also writes manifest.txt beside the JSON: the table and a final newline.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(table), {}), ManifestTable(Incomplete()) + "\n");
}

// A manifest that is a FIFO (or a device) would hold restore up for good, where no signal ends it: it is
// refused as soon as its type is seen. Saving one over a FIFO replaces the FIFO, never opens it.
TEST_F(ManifestFolder, OneThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // No process writes to this FIFO, so a load that opened it for reading would wait for good.
    ASSERT_EQ(::mkfifo((m_folder + "/manifest.json").c_str(), 0600), 0);
    const Result<BackupManifest> loaded = LoadManifest(m_folder);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.Reason(), "cannot read " + m_folder + "/manifest.json: not a regular file");
    Result<SafeFolder> folder = SafeFolder::Open(m_folder);
    ASSERT_TRUE(folder) << folder.Reason();
    // After the refusal, a save at the same name must succeed and leave a manifest that loads.
    ASSERT_TRUE(SaveManifest(*folder, Incomplete()));
    EXPECT_TRUE(LoadManifest(m_folder));
}

// What an overwrite keeps is listed in its folder's manifest as soon as it is kept (before the slot is
// cleared), a kept file is never written over, and each run keeps into a folder of its own.
TEST_F(ManifestFolder, AKeptTemplateIsListedAtOnceAndNeverWrittenOver) {
    TransferListener listener;
    // The manifest made from the connection's port, path and baud, the module's identity and the
    // slots text.
    const BackupManifest module = ManifestOf({"COM1", "/dev/ttyUSB0", 9600}, {1, "GATE", "1.2", 3}, "replaced");
    const std::string keepIn = m_folder + "/keep";
    ReplacedTemplates first(keepIn, module, listener);
    ASSERT_TRUE(first.KeepReplaced(2, sim::MakeTemplate(2)));
    // Finish gives the folder this run kept into and, in saved, the outcome of its saving.
    const std::string folder = first.Finish().folder;
    Result<BackupManifest> listed = LoadManifest(folder);
    ASSERT_TRUE(listed) << listed.Reason();
    ASSERT_EQ(listed->entries.size(), 1u);
    // The entry's digest is the hex SHA-256 of the record's bytes as they stand in its file.
    EXPECT_EQ(listed->entries[0].sha256, Sha256Hex(RecordBytes(sim::MakeTemplate(2))));
    EXPECT_TRUE(listed->complete);

    // A second template for a slot already kept is refused, and the file below still holds the
    // first one.
    EXPECT_FALSE(first.KeepReplaced(2, sim::MakeTemplate(3)));
    EXPECT_EQ(first.Finish().saved.Reason(), "a template of slot 2 is kept already");
    std::ifstream file(folder + "/slot-0002.fpt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::string(RecordBytes(sim::MakeTemplate(2))));

    // A second object with the same keepIn must choose another folder and leave the first folder's
    // manifest at one entry.
    ReplacedTemplates second(keepIn, module, listener);
    ASSERT_TRUE(second.KeepReplaced(2, sim::MakeTemplate(4)));
    EXPECT_NE(second.Finish().folder, folder);
    EXPECT_EQ(LoadManifest(folder)->entries.size(), 1u);
}

// As the manifest has always written a time: "2026-01-02T03:04:05Z".
TEST(BackupManifest, TimeIsUtcInIso8601) {
    const std::string now = UtcNow();
    ASSERT_EQ(now.size(), 20u) << now;
    for (std::size_t i = 0; i < now.size(); ++i) {
        // Each '0' in the pattern stands for any digit; every other character must match exactly.
        const char expected = std::string_view("0000-00-00T00:00:00Z")[i];
        // The cast keeps isdigit away from negative char values, on which its behaviour is
        // undefined.
        EXPECT_TRUE(expected == '0' ? std::isdigit(static_cast<unsigned char>(now[i])) != 0 : now[i] == expected)
            << now;
    }
}

}  // namespace
