/*
 * Tests loading and saving 498-byte template files: 496 data bytes, then their 16-bit sum, low
 * byte first. The TemplateFiles fixture gives each test an empty folder of its own.
 * LoadTemplateRecord is checked for sizes, checksums and non-regular files, and
 * TemplateLoadRefusal for the message each status gives. SaveTemplateRecord is checked to act as
 * writing the path would: where the target is a writable regular file with one name, it is
 * replaced by a new file. Otherwise the target is written in place or left alone, links stay
 * links, no temporary file is left, and a failed save keeps the earlier file.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "protocol/PacketFrame.h"
#include "templates/TemplateFile.h"

namespace {

namespace fs = std::filesystem;

// 496 data bytes, then their 16-bit sum.
TemplateRecord ValidRecord(std::uint8_t seed) {
    // Zero-filled first, so the two sum bytes hold nothing before WriteWord sets them.
    TemplateRecord record{};
    unsigned sum = 0;
    for (std::size_t i = 0; i < 496; ++i) {
        // Wraps modulo 256: seed 3 gives 3, 10, 17 and so on.
        record[i] = static_cast<std::uint8_t>(seed + i * 7);
        sum += record[i];
    }
    // The sum is cut to 16 bits and stored at offset 496, the last two bytes.
    WriteWord(record.data(), 496, static_cast<std::uint16_t>(sum));
    return record;
}

class TemplateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep the folders of parallel runs and of different
        // tests apart; remove_all clears whatever an earlier run left behind.
        m_folder = fs::path(::testing::TempDir()) / ("quillon-fpt-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return WriteAt(m_folder / name, bytes);
    }
    static std::string WriteAt(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // when the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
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
    // Flips the low bit of the sum's high byte, so the stored sum no longer matches the data.
    badSum[497] ^= 0x01;
    // 496 bytes of FF sum to 496 * 255 = 0x1EE10, kept as 0xEE10, little-endian.
    std::vector<std::uint8_t> wrapped(498, 0xFF);
    wrapped[496] = 0x10;
    wrapped[497] = 0xEE;
    const std::string fifo = (m_folder / "fifo.fpt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        TemplateLoad expected;
        std::string reason;
        bool recordReplaced;  // the record holds the file's bytes afterwards
    };
    const Case cases[] = {
        {"valid", Write("valid.fpt", validBytes), TemplateLoad::Loaded, "", true},
        {"all zeros", Write("zeros.fpt", std::vector<std::uint8_t>(498, 0)), TemplateLoad::Loaded, "", true},
        {"497 bytes", Write("short.fpt", std::vector<std::uint8_t>(validBytes.begin(), validBytes.end() - 1)),
         TemplateLoad::WrongSize, "498 bytes expected, the file has 497", false},
        {"499 bytes",
         Write("long.fpt",
               [&] {
                   auto b = validBytes;
                   b.push_back(0);
                   return b;
               }()),
         TemplateLoad::WrongSize, "498 bytes expected, the file has 499", false},
        {"empty", Write("empty.fpt", {}), TemplateLoad::WrongSize, "498 bytes expected, the file has 0", false},
        {"wrong checksum", Write("sum.fpt", badSum), TemplateLoad::Invalid, "the checksum does not match", true},
        {"sum that wraps", Write("wrapped.fpt", wrapped), TemplateLoad::Loaded, "", true},
        {"missing", (m_folder / "missing.fpt").string(), TemplateLoad::CannotOpen, "No such file or directory", false},
        {"a folder", m_folder.string(), TemplateLoad::CannotOpen, "not a regular file", false},
        // Nobody writes to it: an open that waited for a writer would never return.
        {"a FIFO", fifo, TemplateLoad::CannotOpen, "not a regular file", false},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE before each load, so a record left alone shows 0xEE in byte 0, while
        // one that was loaded holds the file's bytes.
        TemplateRecord record;
        record.fill(0xEE);
        const TemplateLoadResult result = LoadTemplateRecord(c.path, record);
        EXPECT_EQ(result.status, c.expected) << c.what;
        EXPECT_EQ(result.reason, c.reason) << c.what;
        if (c.recordReplaced) {
            const std::vector<std::uint8_t> file = Read(c.path);
            // A wrong checksum still copies the bytes into the record, as the Invalid case's flag
            // says.
            EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin())) << c.what;
        } else {
            EXPECT_EQ(record[0], 0xEE) << c.what;
        }
    }
}

TEST_F(TemplateFiles, RefusalsGiveTheReasonAsDetail) {
    // Each failing status maps to its fixed message, with the load's reason passed on as detail;
    // Loaded gives no refusal at all.
    const std::optional<Refusal> size =
        TemplateLoadRefusal({TemplateLoad::WrongSize, "498 bytes expected, the file has 10"});
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text, "Invalid template data !");
    EXPECT_EQ(size->detail, "498 bytes expected, the file has 10");
    const std::optional<Refusal> open = TemplateLoadRefusal({TemplateLoad::CannotOpen, "not a regular file"});
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text, "Fail to open the template file !");
    EXPECT_EQ(open->detail, "not a regular file");
    EXPECT_FALSE(TemplateLoadRefusal({TemplateLoad::Loaded, {}}));
}

TEST_F(TemplateFiles, SavedRecordLoadsBackAndReplacesAnOldFile) {
    // A 100-byte file stands where the 498-byte record is saved.
    const std::string path = Write("old.fpt", std::vector<std::uint8_t>(100, 1));
    ASSERT_TRUE(SaveTemplateRecord(path, ValidRecord(9)));
    TemplateRecord loaded{};
    EXPECT_EQ(LoadTemplateRecord(path, loaded).status, TemplateLoad::Loaded);
    EXPECT_EQ(loaded, ValidRecord(9));
    // Exactly one entry left in the folder: the save's temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1) << "no file left behind";
}

// Every kind of target a save may meet, each in a folder of its own. A save does what opening the path
// for writing would do; where that open would succeed on a regular file with one name, the file is
// replaced whole (a new inode), so that a failure part-way never costs the earlier file.
TEST_F(TemplateFiles, SaveDoesWhatWritingThePathWouldDo) {
    const std::vector<std::uint8_t> old(100, 0x01);
    const TemplateRecord record = ValidRecord(7);
    const std::vector<std::uint8_t> recordBytes(record.begin(), record.end());
    // Root passes permission checks, so cases that depend on them switch to an unprivileged user
    // id around the save.
    const bool root = ::geteuid() == 0;
    // Replaced: new bytes in a new file; InPlace: new bytes in the same file; Untouched: old bytes, same file;
    // Created: the file the link names now holds the record; Kept: the target is what it was; Absent: still
    // nothing there.
    enum class After { Replaced, InPlace, Untouched, Created, Kept, Absent };
    struct Case {
        const char* what;
        mode_t folderMode;
        // Makes the target in the case's folder; the path to save to.
        std::function<std::string(const fs::path& folder)> make;
        bool asOrdinaryUser;  // root writes anywhere: these save as an unprivileged user
        bool saved;
        After after;
        bool needsRoot = false;
    };
    // Makes a maker that writes the old bytes under the given name and then sets the given
    // permissions.
    auto file = [&](const char* name, fs::perms perms) {
        return [=](const fs::path& folder) {
            std::string path = WriteAt(folder / name, old);
            fs::permissions(path, perms);
            return path;
        };
    };
    using P = fs::perms;
    const P readOnly = P::owner_read | P::group_read | P::others_read;
    const P writable = readOnly | P::owner_write | P::group_write | P::others_write;
    const Case cases[] = {
        {"writable file", 0755, file("plain.fpt", writable), false, true, After::Replaced},
        {"read-only file in an open folder", 0777, file("locked.fpt", readOnly), true, false, After::Untouched},
        {"read-only file in a closed folder", 0555, file("locked.fpt", readOnly), true, false, After::Untouched},
        {"writable file in a folder that takes no new file", 0555, file("open.fpt", writable), true, true,
         After::InPlace},
        {"file with a second name", 0755,
         [&](const fs::path& folder) {
             std::string path = WriteAt(folder / "first.fpt", old);
             fs::create_hard_link(path, folder / "second.fpt");
             return path;
         },
         false, true, After::InPlace},
        {"someone else's writable file", 0777, file("theirs.fpt", writable), true, true, After::InPlace, true},
        {"link that points nowhere", 0755,
         [](const fs::path& folder) {
             fs::create_directory(folder / "links");
             // A relative target is resolved against links/, so this link names made.fpt in the
             // case's folder.
             fs::create_symlink("../made.fpt", folder / "links" / "link.fpt");  // against the link's folder
             return (folder / "links" / "link.fpt").string();
         },
         false, true, After::Created},
        {"new file in a folder that takes no new file", 0555,
         [](const fs::path& folder) { return (folder / "new.fpt").string(); }, true, false, After::Absent},
        {"FIFO", 0755,
         [](const fs::path& folder) {
             std::string path = (folder / "fifo.fpt").string();
             EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0);
             return path;
         },
         false, false, After::Kept},
        {"socket", 0755,
         [](const fs::path& folder) {
             std::string path = (folder / "sock.fpt").string();
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // One byte is left free so the path in the zero-filled address stays terminated; the
             // socket file remains after close.
             path.copy(address.sun_path, sizeof(address.sun_path) - 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
             ::close(fd);
             return path;
         },
         false, false, After::Kept},
        {"folder", 0755,
         [](const fs::path& folder) {
             fs::create_directory(folder / "sub.fpt");
             return (folder / "sub.fpt").string();
         },
         false, false, After::Kept},
        {"the null device", 0755, [](const fs::path&) { return std::string("/dev/null"); }, false, true, After::Kept},
        {"a full device", 0755, [](const fs::path&) { return std::string("/dev/full"); }, false, false, After::Kept},
    };
    // Counts only the cases that run; the one case that may be skipped comes after the hard link,
    // so the hard link is always case4.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            continue;
        }
        const fs::path folder = m_folder / ("case" + std::to_string(index++));
        fs::create_directory(folder);
        // The target is made before chmod, so a 0555 folder cannot stop the test itself from
        // creating it.
        const std::string path = c.make(folder);
        ::chmod(folder.c_str(), c.folderMode);
        // stat follows a link to its target, while lstat below looks at the path itself.
        struct stat before {};
        const bool existed = ::stat(path.c_str(), &before) == 0;
        struct stat linkBefore {};
        ::lstat(path.c_str(), &linkBefore);

        if (root && c.asOrdinaryUser) {
            ASSERT_EQ(::seteuid(65534), 0);
        }
        const bool saved = SaveTemplateRecord(path, record).Ok();
        if (root && c.asOrdinaryUser) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        ::chmod(folder.c_str(), 0755);

        EXPECT_EQ(saved, c.saved);
        struct stat after {};
        // stat must succeed for every case but Absent; for the dangling link it must now reach
        // made.fpt.
        ASSERT_EQ(::stat(path.c_str(), &after) == 0, c.after != After::Absent);
        struct stat linkAfter {};
        ::lstat(path.c_str(), &linkAfter);
        // Compares the path's own file type, so the save must not turn a link into a file.
        EXPECT_EQ(linkAfter.st_mode & S_IFMT, linkBefore.st_mode & S_IFMT) << "a link stays a link";
        if (existed) {
            // A save that found something there must keep its type, permissions, owner and link
            // count.
            EXPECT_EQ(after.st_mode, before.st_mode) << "same kind, same permissions";
            EXPECT_EQ(after.st_uid, before.st_uid) << "same owner";
            EXPECT_EQ(after.st_nlink, before.st_nlink) << "same names";
        }
        switch (c.after) {
            case After::Replaced:
                EXPECT_EQ(Read(path), recordBytes);
                // A new inode shows the file was replaced, not written in place.
                EXPECT_NE(after.st_ino, before.st_ino);
                break;
            case After::InPlace:
                EXPECT_EQ(Read(path), recordBytes);
                EXPECT_EQ(after.st_ino, before.st_ino);
                break;
            case After::Untouched:
                EXPECT_EQ(Read(path), old);
                EXPECT_EQ(after.st_ino, before.st_ino);
                break;
            case After::Created:
                EXPECT_EQ(Read(path), recordBytes);
                // The link's target file now exists in the case's folder and holds the record.
                EXPECT_TRUE(fs::is_regular_file(folder / "made.fpt"));
                break;
            case After::Kept:
            case After::Absent:
                break;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // Recursive, so the links/ subfolder is searched too; no name may start with the
            // save's temporary prefix.
            EXPECT_NE(entry.path().filename().string().rfind(".quillon-save-", 0), 0u) << "no file left behind";
        }
    }
    // Both names of the hard-linked file hold the new bytes.
    EXPECT_EQ(Read((m_folder / "case4" / "second.fpt").string()), recordBytes);
}

TEST_F(TemplateFiles, SaveThroughALinkWritesTheFileItNames) {
    // An empty target that the save must grow to 498 bytes through the link.
    const std::string target = Write("target.fpt", {});
    const fs::path link = m_folder / "link.fpt";
    // An absolute target, so the link names target.fpt wherever it is read from.
    fs::create_symlink(target, link);
    ASSERT_TRUE(SaveTemplateRecord(link.string(), ValidRecord(1)));
    EXPECT_TRUE(fs::is_symlink(link));
    // The link is still a link, and its target now holds the record.
    EXPECT_EQ(fs::file_size(target), 498u);
}

TEST_F(TemplateFiles, SaveThatRunsOutOfSpaceKeepsTheEarlierFile) {
    const std::vector<std::uint8_t> earlier(498, 0x42);
    const std::string path = Write("keep.fpt", earlier);
    // A file-size limit below 498 bytes makes every write past it fail, as a full disk would.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 100 bytes is less than one record, so no save can finish.
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The earlier file is already 498 bytes, over the limit; the save must fail without losing it.
    const bool saved498 = SaveTemplateRecord(path, ValidRecord(5)).Ok();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the signal handler are put back before the checks, so a failed expectation
    // cannot leave them set.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved498);
    EXPECT_EQ(Read(path), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1) << "no file left behind";
}

}  // namespace
