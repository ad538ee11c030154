/*
 * Checks LoadTemplateRecord and SaveTemplateRecord on real files in a folder of each test's own
 * under the googletest temp directory. A record file is 498 bytes: 496 data bytes, then their
 * 16-bit sum stored little-endian. Loading reports CannotOpen, WrongSize, Invalid or Loaded, and
 * the cases show when the record is overwritten. Saving must replace a file whole and write
 * through a symlink. When the write fails, it must leave the earlier file and no extra file.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/TemplateFile.h"
#include "protocol/PacketFrame.h"

namespace {

namespace fs = std::filesystem;

// 496 data bytes, then their 16-bit sum.
TemplateRecord ValidRecord(std::uint8_t seed) {
    // Data bytes are seed + 7i, wrapped to 8 bits, so seed 3 gives 3, 10, 17 and so on. The sum
    // grows in an unsigned and is cut to 16 bits only when stored.
    TemplateRecord record{};
    unsigned sum = 0;
    for (std::size_t i = 0; i < 496; ++i) {
        record[i] = static_cast<std::uint8_t>(seed + i * 7);
        sum += record[i];
    }
    WriteWord(record.data(), 496, static_cast<std::uint16_t>(sum));
    return record;
}

class TemplateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep two processes or two tests from sharing a folder.
        // Removing it first clears any leftover of the same name.
        m_folder = fs::path(::testing::TempDir()) / ("quillon-fpt-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the path is returned.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Reads the whole file; a file that cannot be opened gives an empty vector.
    static std::vector<std::uint8_t> Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    fs::path m_folder;
};

TEST_F(TemplateFiles, FileChecks) {
    const TemplateRecord valid = ValidRecord(3);
    std::vector<std::uint8_t> validBytes(valid.begin(), valid.end());
    std::vector<std::uint8_t> badSum = validBytes;
    // Flipping a bit of the stored sum's high byte makes the checksum wrong while the size stays
    // 498.
    badSum[497] ^= 0x01;
    // 496 bytes of FF sum to 496 * 255 = 0x1EE10, kept as 0xEE10, little-endian.
    std::vector<std::uint8_t> wrapped(498, 0xFF);
    wrapped[496] = 0x10;
    wrapped[497] = 0xEE;
    struct Case {
        const char* what;
        std::string path;
        TemplateLoad expected;
        bool recordReplaced;  // the record holds the file's bytes afterwards
    };
    // Invalid still copies the bytes into the record, while WrongSize and CannotOpen leave it as
    // it was. Zeros load because a sum of 0 matches the stored 0, and a folder cannot be opened as
    // a file.
    const Case cases[] = {
        {"valid", Write("valid.fpt", validBytes), TemplateLoad::Loaded, true},
        {"all zeros", Write("zeros.fpt", std::vector<std::uint8_t>(498, 0)), TemplateLoad::Loaded, true},
        {"497 bytes", Write("short.fpt", std::vector<std::uint8_t>(validBytes.begin(), validBytes.end() - 1)),
         TemplateLoad::WrongSize, false},
        {"499 bytes",
         Write("long.fpt",
               [&] {
                   auto b = validBytes;
                   b.push_back(0);
                   return b;
               }()),
         TemplateLoad::WrongSize, false},
        {"empty", Write("empty.fpt", {}), TemplateLoad::WrongSize, false},
        {"wrong checksum", Write("sum.fpt", badSum), TemplateLoad::Invalid, true},
        {"sum that wraps", Write("wrapped.fpt", wrapped), TemplateLoad::Loaded, true},
        {"missing", (m_folder / "missing.fpt").string(), TemplateLoad::CannotOpen, false},
        {"a folder", m_folder.string(), TemplateLoad::CannotOpen, false},
    };
    for (const Case& c : cases) {
        TemplateRecord record;
        // Filling with 0xEE lets an untouched record be told from a loaded one by its first byte.
        record.fill(0xEE);
        EXPECT_EQ(LoadTemplateRecord(c.path, record), c.expected) << c.what;
        if (c.recordReplaced) {
            const std::vector<std::uint8_t> file = Read(c.path);
            EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin())) << c.what;
        } else {
            EXPECT_EQ(record[0], 0xEE) << c.what;
        }
    }
}

// A 100-byte file is replaced by the 498-byte record. The folder holding one entry shows that no
// temporary file was left.
TEST_F(TemplateFiles, SavedRecordLoadsBackAndReplacesAnOldFile) {
    const std::string path = Write("old.fpt", std::vector<std::uint8_t>(100, 1));
    ASSERT_TRUE(SaveTemplateRecord(path, ValidRecord(9)));
    TemplateRecord loaded{};
    EXPECT_EQ(LoadTemplateRecord(path, loaded), TemplateLoad::Loaded);
    EXPECT_EQ(loaded, ValidRecord(9));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1) << "no file left behind";
}

// The link must still be a link afterwards, and its target must grow from 0 to 498 bytes.
TEST_F(TemplateFiles, SaveThroughALinkWritesTheFileItNames) {
    const std::string target = Write("target.fpt", {});
    const fs::path link = m_folder / "link.fpt";
    fs::create_symlink(target, link);
    ASSERT_TRUE(SaveTemplateRecord(link.string(), ValidRecord(1)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(target), 498u);
}

TEST_F(TemplateFiles, SaveOntoAFullDeviceFailsAndLeavesTheDevice) {
    // Every write to /dev/full fails for lack of space; the save must fail and leave the device
    // node in place.
    EXPECT_FALSE(SaveTemplateRecord("/dev/full", ValidRecord(1)));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(TemplateFiles, SaveThatRunsOutOfSpaceKeepsTheEarlierFile) {
    const std::vector<std::uint8_t> earlier(498, 0x42);
    const std::string path = Write("keep.fpt", earlier);
    // A file-size limit below 498 bytes makes every write past it fail, as a full disk would.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process when a write passes the limit; while it is ignored the
    // write fails instead. The limit and the handler are restored before the checks, so no failed
    // expectation leaves them in place.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 100 bytes is below the 498 a record needs, so the save cannot finish.
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool saved498 = SaveTemplateRecord(path, ValidRecord(5));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved498);
    EXPECT_EQ(Read(path), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1) << "no file left behind";
}

// The folder and the file are made read-only, so the save can neither create a file beside it nor
// write over it.
TEST_F(TemplateFiles, SaveIntoAFolderWithoutWritePermissionKeepsTheEarlierFile) {
    const std::vector<std::uint8_t> earlier(498, 0x24);
    const std::string path = Write("keep.fpt", earlier);
    ::chmod(m_folder.c_str(), 0555);
    ::chmod(path.c_str(), 0444);
    // Root writes anywhere: save as an unprivileged user then.
    const bool root = ::geteuid() == 0;
    if (root) {
        // The save runs under a non-root effective user id, which is set back to 0 right after.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    const bool saved = SaveTemplateRecord(path, ValidRecord(5));
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(m_folder.c_str(), 0755);
    // The folder is made writable again before the checks, so TearDown can remove it.
    EXPECT_FALSE(saved);
    EXPECT_EQ(Read(path), earlier);
}

}  // namespace
