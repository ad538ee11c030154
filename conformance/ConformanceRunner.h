#pragma once

// The conformance run from the inside, one class over several files by concern: the run and the judging of
// every answer (ConformanceRun.cpp), the settings (ConformanceSettings.cpp), the template slots
// (ConformanceTemplates.cpp), FP CANCEL and the finger series (ConformanceCapture.cpp), timing
// (ConformanceTiming.cpp), the checks that need leave (ConformanceDestructive.cpp), and putting back what
// the run changed (ConformanceRestore.cpp).

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "command/CommandRun.h"
#include "conformance/ConformanceRun.h"
#include "conformance/TimedLine.h"
#include "protocol/TemplateRecord.h"
#include "session/ExchangeGate.h"
#include "session/ExchangeListener.h"
#include "session/ModuleLine.h"
#include "session/RunListener.h"

// One command as the run sent it, and what came back.
struct Answer {
    std::uint16_t code = 0;
    std::vector<std::vector<std::uint8_t>> packets;  // every packet that came, in order
    std::optional<CheckId> faultedBy;                // the check that found fault with what came, or that nothing came
    RunEnd end = RunEnd::Running;
    std::optional<TemplateRecord> received;
    // For its latency: when the command's last byte was written, and its answer's first and last came.
    std::optional<TimedLine::Clock::time_point> sent, firstByte, lastByte;

    bool Came() const { return !packets.empty(); }
    // It came, and no check found fault with it: other checks may judge what it says.
    bool Judgeable() const { return Came() && !faultedBy; }
    std::uint16_t Word(std::size_t offset) const;
    std::uint16_t Value() const;  // of its last packet
    bool Accepted() const;        // judgeable, and its last packet reports success
    bool Refused() const;         // judgeable, and its last packet reports a failure
};

// A setting the run reads, sets and puts back.
struct Setting {
    CheckId setGet;
    CheckId refuse;
    const char* name;
    std::uint16_t set;
    std::uint16_t get;
    int low;
    int high;
    std::array<int, 2> outOfRange;  // requests that must be refused; a negative one is not sent
    std::uint8_t refusal;           // the error code they are refused with
};

std::span<const Setting> Settings();
// The position of a setting among Settings(), by the code that sets it.
std::size_t SettingIndex(std::uint16_t setCode);
// The device password the run sets, and removes again.
const char* ConformancePassword();

// Everything a listener hears goes on to the run's listener; the packets that came are also kept for
// judging. Thread-safe: a cancel's packet comes from another thread.
class PacketTap : public ExchangeListener {
public:
    explicit PacketTap(ExchangeListener& outer) : m_outer(outer) {}
    void TransportFailure(const std::string&, const std::string&) override {}  // the run judges the line itself
    void Packet(const LoggedPacket& packet) override;
    std::vector<std::vector<std::uint8_t>> TakeReceived();

private:
    ExchangeListener& m_outer;
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_received;
};

// FP CANCEL written on a thread of its own when its moment comes, unless called off before.
class CancelTimer {
public:
    CancelTimer(Connection& connection, ExchangeListener& listener, std::chrono::steady_clock::time_point at);
    ~CancelTimer();
    CancelTimer(const CancelTimer&) = delete;
    CancelTimer& operator=(const CancelTimer&) = delete;
    // Whether the cancel went out; asked while it is being written, the answer waits for the write.
    bool Written();

private:
    std::mutex m_mutex;
    std::condition_variable m_calledOffChanged;
    bool m_calledOff = false;
    bool m_written = false;
    std::thread m_thread;
};

class ConformanceRunner {
public:
    ConformanceRunner(Connection& connection, TimedLine& line, const ConformanceOptions& options,
                      ExchangeListener& listener, const ConformanceSay& say, ConformanceGate* gate);
    ConformanceReport Run();

private:
    // The run's exchanges as the drive loop carries them out: through the run's gate (without one, always),
    // each timed and judged into its answer, the prompts said where asked for, and FP CANCEL from the gate
    // or from a cancel timer told to the command run.
    class JudgedLine : public ExchangeGate, public RunListener {
    public:
        JudgedLine(ConformanceRunner& runner, Answer& answer, CancelTimer* timer = nullptr, bool sayPrompts = false)
            : m_runner(runner), m_answer(answer), m_timer(timer), m_sayPrompts(sayPrompts) {}
        ModuleLine Line() { return {m_runner.m_connection, m_runner.m_tap, this}; }

        bool Enter(const GateEntry& entry) override;
        void Leave() override;
        bool TakeCancelWritten() override;
        void StepBegins(const ExchangeStep& step) override;
        void Answered(const ResponseView& view, const std::optional<TemplateRecord>& received, bool goesOn) override;
        void ExchangeBegins(const ExchangeStep& step) override;
        void ExchangeEnded(const ExchangeStep& step, bool exchanged) override;

    private:
        ConformanceRunner& m_runner;
        Answer& m_answer;
        CancelTimer* m_timer;
        bool m_sayPrompts;
        bool m_gateCancelled = false;  // the gate wrote FP CANCEL during the last exchange
    };

    struct Item {
        Verdict verdict;
        std::string text;
    };
    struct Record {
        std::vector<Item> items;
        std::optional<std::string> notRun;  // why it did not run
        std::chrono::steady_clock::duration took{};
    };
    // A setting's value before the run touched it; none when it could not be read.
    struct Original {
        std::optional<std::uint16_t> value;
        bool changed = false;  // it may differ now
    };

    // ConformanceRun.cpp
    // Whether a check may run now; if not, why is kept. The check's time counts from here.
    bool Begin(CheckId id, bool evenAfterStop = false);
    void EndCheckTime();
    void Note(CheckId id, Verdict verdict, std::string text);
    void Pass(CheckId id, std::string text) { Note(id, Verdict::Pass, std::move(text)); }
    void Fail(CheckId id, std::string text) { Note(id, Verdict::Fail, std::move(text)); }
    void Warn(CheckId id, std::string text) { Note(id, Verdict::Warn, std::move(text)); }
    void Skip(CheckId id, std::string text) { Note(id, Verdict::Skip, std::move(text)); }
    // Whether a check can judge the answer; if not, the check notes why not.
    bool Usable(CheckId id, const Answer& answer);
    // Every note of the check so far is a pass.
    bool Clean(CheckId id) const;
    bool CanSend() const { return !m_stopped && !m_lineGone; }
    // After a stop, only what puts back the module goes on the line.
    bool MaySend() const { return !m_lineGone && (!m_stopped || m_restoring); }

    Answer Ask(std::uint16_t code, std::initializer_list<std::uint16_t> words = {});
    // The operator's device password, authorized again after a connection test began a new session.
    void Reauthorize();
    // A command of the Command list, with its parameter as an operator types it.
    Answer AskRow(std::uint16_t code, const std::string& param = {}, const TemplateRecord& record = {},
                  bool sayPrompts = false);
    Answer Drive(CommandRun& run, std::uint16_t code, const TemplateRecord& record = {}, CancelTimer* timer = nullptr,
                 bool sayPrompts = false);
    // One exchange outside a command run, with the gate's leave, judged; false when it did not go (a stop)
    // or failed.
    bool Step(const ExchangeStep& step, Answer& answer);
    void Judge(const ExchangeStep& step, bool exchanged, const TimedLine::Activity& activity, Answer& answer);
    bool AnswerOfCancelledCapture(const ExchangeStep& step, std::span<const std::uint8_t> bytes) const;
    void Fault(Answer& answer, CheckId id, const std::string& text);
    void NothingCame(const ExchangeStep& step, const TimedLine::Activity& activity, Answer& answer);
    // FP CANCEL outside any exchange.
    bool SendCancel();
    // After an answer that should be the last, whether the line stays quiet; what came if not.
    std::optional<std::string> QuietAfter(std::uint16_t code);
    void SummariseObservers();
    ConformanceReport Report();

    // ConformanceSettings.cpp
    void CheckTestConnection();
    void CheckQueries();
    void CheckSetGet(std::size_t setting);
    void CheckRefusals(std::size_t setting);
    // Sets a setting; its original is marked as possibly changed first.
    Answer SetSetting(std::size_t setting, int value);
    // The setting's original again, and read back; false if not.
    bool PutBack(std::size_t setting);
    // Whether a refusal carries the error code expected of it; a note either way.
    void JudgeRefusal(CheckId id, const std::string& request, const Answer& answer, std::uint8_t expected);

    // ConformanceTemplates.cpp
    void CheckTemplateAgreement();
    void CheckTemplateRoundTrip();
    void CheckRefuseTemplateNumber();
    void CheckDeleteEnrolled();
    void CheckClearAll();
    // Get Template Status of a slot: 1 or 0, or none when that could not be learnt (noted for the check).
    std::optional<bool> SlotFilled(CheckId id, int slot);
    std::optional<TemplateRecord> ReadSlot(CheckId id, int slot);
    // Clears a slot the run wrote; true once it is empty.
    bool EmptyWrittenSlot(CheckId id, int slot);
    // Writes back the template of an enrolled slot the run cleared; true once it is there.
    bool WriteBack(CheckId id, int slot);

    // ConformanceCapture.cpp
    void CheckCancelIdle();
    void CheckCancelCapture();
    void CheckFingerSeries();
    // A finger series judged against the prompts expected of it, in order, and the slot it ends with.
    void JudgeSeries(CheckId id, const Answer& answer, std::span<const std::uint16_t> expected, int slot);

    // ConformanceTiming.cpp
    void CheckLatency();
    void NoteGaps(std::uint16_t code, const TimedLine::Activity& activity);
    void SummariseGaps();

    // ConformanceDestructive.cpp
    void CheckDevicePassword();
    void CheckBaudRate();
    void CheckAcknowledged(CheckId id, std::uint16_t code);

    // ConformanceRestore.cpp
    void Restore();
    void CheckRestored();

    Connection& m_connection;
    TimedLine& m_line;
    ConformanceOptions m_options;
    PacketTap m_tap;
    const ConformanceSay& m_say;
    ConformanceGate* m_gate;
    bool m_enrollMark = false;

    std::array<Record, kCheckCount> m_records;
    std::optional<CheckId> m_current;
    std::chrono::steady_clock::time_point m_currentSince;
    ConformanceReport m_report;

    bool m_stopped = false;
    bool m_lineGone = false;
    bool m_restoring = false;  // after a stop: only putting back goes on
    // A stop came while the module may still wait for a finger in this command's capture.
    std::optional<std::uint16_t> m_captureLeft;
    // The capture a cancel of the putting back ends: its own answer may come before the cancel's.
    std::optional<std::uint16_t> m_captureCancelled;
    std::optional<std::string> m_baudLeft;  // a rate the module took that it was not brought back from

    // What the run learnt of the module, and what it changed.
    std::vector<Original> m_originals;  // one for each setting
    std::optional<int> m_emptySlot;
    std::optional<int> m_enrolledSlot;
    std::set<int> m_slotsWritten;                  // to be emptied again
    std::map<int, TemplateRecord> m_slotsCleared;  // to be written back
    std::map<int, bool> m_slotsTouched;            // every slot the run wrote or cleared: filled at the end?
    bool m_passwordSet = false;                    // the run's device password may be on the module

    // The observers' counts.
    int m_answered = 0;
    std::map<std::uint16_t, int> m_responseLens;  // LEN -> how many came with it
    std::map<std::uint16_t, int> m_dataLens;
    int m_templates = 0;
    int m_successes = 0;
    int m_failures = 0;
    TimedLine::Clock::duration m_longestGap{};
    std::string m_longestGapWhere;
};
