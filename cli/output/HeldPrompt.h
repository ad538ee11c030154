#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class PortOutput;

// A finger prompt held back until it is the operator's cue: the module's first answer shows that the
// command goes on, or a short silence that it waits for a finger. A command the module refuses at once
// never asked for a finger, and its refusal comes alone.
class HeldPrompt {
public:
    explicit HeldPrompt(PortOutput& output);
    ~HeldPrompt();
    HeldPrompt(const HeldPrompt&) = delete;
    HeldPrompt& operator=(const HeldPrompt&) = delete;

    void Hold(std::string prompt);
    // The module answered: a held prompt is shown first if the command goes on, else dropped.
    void Answered(bool goesOn);

    static constexpr std::chrono::milliseconds kSilence{250};

private:
    void ShowHeld();  // with m_mutex held
    void Watch();

    PortOutput& m_output;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_prompt;  // empty: none held
    std::chrono::steady_clock::time_point m_showAt;
    bool m_ending = false;
    std::thread m_watch;
};
