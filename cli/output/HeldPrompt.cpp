/*
 * Shows a held prompt on the port's output at most once: the watch thread shows it when kSilence
 * passes after Hold with no answer, Answered(true) shows it at once, and Answered(false) drops it.
 * All three share m_prompt and m_showAt under m_mutex.
 */
#include "cli/output/HeldPrompt.h"

#include "cli/output/PortOutput.h"

// m_watch is declared last, so the thread starts only once the mutex, condition and fields it
// reads exist.
HeldPrompt::HeldPrompt(PortOutput& output) : m_output(output), m_watch([this] { Watch(); }) {}

HeldPrompt::~HeldPrompt() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_watch.join();
}

void HeldPrompt::Hold(std::string prompt) {
    {
        std::lock_guard lock(m_mutex);
        ShowHeld();  // an earlier one still held was a cue all the same
        m_prompt = std::move(prompt);
        m_showAt = std::chrono::steady_clock::now() + kSilence;
    }
    m_changed.notify_all();
}

void HeldPrompt::Answered(bool goesOn) {
    std::lock_guard lock(m_mutex);
    if (goesOn) {
        ShowHeld();
    }
    m_prompt.clear();
}

void HeldPrompt::ShowHeld() {
    if (!m_prompt.empty()) {
        m_output.Line(m_prompt);
        m_prompt.clear();
    }
}

void HeldPrompt::Watch() {
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
        if (m_prompt.empty()) {
            m_changed.wait(lock);
        } else if (m_changed.wait_until(lock, m_showAt) == std::cv_status::timeout) {
            ShowHeld();
        }
    }
}
