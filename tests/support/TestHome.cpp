/*
 * Gives each test a fresh temporary folder and points HOME and every XDG base variable into it,
 * along with the runtime and lock folders. The destructor deletes the folder and everything in it.
 * UsersOwnHome reads the real home from the password database, which the changed HOME does not
 * affect.
 */
#include "tests/support/TestHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

TestHome::TestHome() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "quillon-test-home-XXXXXX").string();
    // mkdtemp writes into its argument, so the pattern is copied into a writable, null-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("no temporary home could be made in " + base.string());
    }
    m_path = name.data();
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_STATE_HOME", "/.local/state"},
    };
    // The XDG folders are only named here and not created; HOME itself is the folder just made.
    for (const auto& [variable, below] : folders) {
        ::setenv(variable, (m_path + below).c_str(), 1);
    }
    // The runtime folder holds the single-instance lock: a test's copy of the program never meets the
    // user's, nor another test's.
    const std::string runtime = m_path + "/runtime";
    std::filesystem::create_directory(runtime);
    // Access is owner-only, as the XDG base directory specification requires of the runtime
    // folder.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The serial locks of the ports the tests open, never the machine's.
    const std::string locks = m_path + "/lock";
    std::filesystem::create_directory(locks);
    ::setenv("QUILLON_LOCK_DIR", locks.c_str(), 1);
}

TestHome::~TestHome() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string UsersOwnHome() {
    const passwd* user = ::getpwuid(::getuid());
    // The result is empty when the user has no password entry or no home in it.
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}
