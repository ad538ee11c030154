#pragma once

#include <string>

// A home of the test process's own, so that nothing a test runs (Qt's file dialog history, a font cache,
// the single-instance lock, a port's lock file) lands in the user's: HOME, the XDG folders, the runtime
// folder and the folder of serial lock files point into a fresh temporary folder for as long as this
// object lives, and the folder goes with it. Create it in main, before anything reads them.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The home the password database gives the user running the tests.
std::string UsersOwnHome();
