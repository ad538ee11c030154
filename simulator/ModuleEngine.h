#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "simulator/Faults.h"
#include "simulator/ModuleState.h"
#include "simulator/PacketAssembler.h"
#include "simulator/Sensor.h"

namespace sim {

// A packet as it went over the line, for logs.
struct LinePacket {
    bool fromHost = false;
    std::vector<std::uint8_t> bytes;
};

// The fingerprint module's protocol engine. It has no I/O of its own: it is fed the host's bytes and
// the time, and leaves its answers in an outbox. Only well-formed packets are answered; broken input
// is skipped until the next valid prefix. Commands that wait for a finger run as a job that the clock
// moves on (Advance), answering with the module's series of progress responses.
class ModuleEngine {
public:
    explicit ModuleEngine(const ModuleConfig& config = {});

    void Receive(const std::uint8_t* bytes, std::size_t count, Millis now);
    void Advance(Millis now);
    // When Advance has something to do next without new input.
    std::optional<Millis> NextWake() const;
    std::vector<std::uint8_t> TakeOutput();
    bool LineCloseRequested() const { return m_closeRequested; }

    ModuleState& State() { return m_state; }
    Sensor& FingerSensor() { return m_sensor; }
    bool FingerJobPending() const { return m_job.kind != JobKind::None; }

    void InjectFault(const Fault& fault) { m_faults.Add(fault); }
    void ClearFaults() { m_faults.Clear(); }
    // Spoils the own checksum of the template stored in the slot, so that it is read back broken; false
    // if the slot is empty.
    bool BreakStoredTemplate(int slot);

    // Every well-formed packet the host sent, oldest first (the last kMaxLogged).
    const std::deque<HostPacket>& ReceivedPackets() const { return m_received; }
    void SetPacketObserver(std::function<void(const LinePacket&)> observer) { m_observer = std::move(observer); }

    static constexpr std::size_t kMaxLogged = 1000;

private:
    enum class JobKind {
        None,
        Verify,
        Identify,
        IdentifyFree,
        Enroll,
        EnrollToRam,
        EnrollOneTime,
        CaptureFeature,
        VerifyDownloaded,
        IdentifyDownloaded,
    };
    enum class Phase { WaitFinger, WaitLift };

    struct FingerJob {
        JobKind kind = JobKind::None;
        std::uint16_t code = 0;
        int slot = 0;
        int capturesDone = 0;
        std::array<FingerId, 3> fingers{};
        bool retryAfterLift = false;
        bool answersWithData = false;  // its outcome goes out as a ResponseDataPacket
        Phase phase = Phase::WaitFinger;
        std::optional<Millis> deadline;
        std::vector<TemplateRecord> downloaded;
    };

    // A data packet the host announced with a command and has yet to send.
    struct AwaitedData {
        std::uint16_t code = 0;
        std::uint16_t part = 0;                  // which template of an identify download comes next
        std::vector<TemplateRecord> downloaded;  // the templates of an identify download so far
    };

    // A packet a Late fault holds back, and whatever the module sends after it.
    struct HeldPacket {
        Millis sendAt = 0;
        std::vector<std::uint8_t> bytes;
        bool closeLine = false;
    };

    // A CommandPacket's fields as the families read them.
    struct Command {
        std::uint16_t code = 0;
        std::uint16_t len = 0;
        std::uint16_t param = 0;             // the word parameter, where HasWord()
        std::span<const std::uint8_t> data;  // DAT: the sixteen bytes after LEN
        bool HasWord() const { return len == 2; }
    };

    // ModuleEngine.cpp: packets in, each command to its family, the clock, answers out.
    void OnPacket(const HostPacket& packet, Millis now);
    void OnCommand(const HostPacket& packet, Millis now);
    void Cancel();

    // The command families, one file each.
    void OnFingerCommand(const Command& command, Millis now);  // ModuleEngineFingerJobs.cpp
    void OnSlotCommand(const Command& command);                // ModuleEngineSlots.cpp
    void OpenDataPhase(const Command& command);                // ModuleEngineDataPhases.cpp
    void OnSettingCommand(const Command& command);             // ModuleEngineSettings.cpp
    void OnPasswordCommand(const Command& command);            // ModuleEnginePassword.cpp
    void OnDeviceCommand(const Command& command);              // ModuleEngineDevice.cpp

    // ModuleEngineSlots.cpp: the slot a command's word names; if it names none, the command is refused.
    std::optional<int> SlotOf(const Command& command);

    // ModuleEnginePassword.cpp: the password a command carries; if it carries none, it is refused.
    bool IsAuthorized(std::uint16_t code) const;
    std::optional<DevicePassword> PasswordOf(const Command& command);

    // ModuleEngineDataPhases.cpp: the data packet that follows an opener.
    void OnDataPacket(const HostPacket& packet, Millis now);
    void WriteDownloadedTemplate(std::span<const std::uint8_t> dat);
    void VerifyDownloadedTemplate(std::span<const std::uint8_t> dat, Millis now);
    void IdentifyDownloadedTemplate(std::span<const std::uint8_t> dat, AwaitedData awaited, Millis now);

    // ModuleEngineFingerJobs.cpp: a command that waits for a finger, moved on by the clock.
    void StartJob(JobKind kind, std::uint16_t code, Millis now, int slot = 0);
    void RunJob(Millis now);
    void StartCapture(Millis now);
    void StartWaitLift(Millis now);
    std::optional<Millis> FingerDeadline(Millis now) const;
    void OnCaptured(const Capture& capture, Millis now);
    void OnLifted(Millis now);
    void OnTimeout(Millis now);
    void FinishSingleCapture();
    void FinishEnroll();
    void EndJob() { m_job = FingerJob{}; }
    void JobFail(std::uint8_t error);
    void JobSucceed(std::uint16_t value);

    // ModuleEngine.cpp: answers. A failed response has RET 1 and the error code in its result value.
    void Succeed(std::uint16_t code, std::vector<std::uint16_t> words = {});
    void Fail(std::uint16_t code, std::uint8_t error, std::optional<std::uint16_t> second = {});
    void SendResponse(std::uint16_t code, std::uint16_t ret, const std::vector<std::uint8_t>& data);
    void SendData(std::uint16_t code, std::uint16_t ret, const std::vector<std::uint8_t>& payload);
    void SendDataFailure(std::uint16_t code, std::uint8_t error);
    // Every packet the module sends goes through its faults, then on the line, or held back if late.
    void Emit(std::vector<std::uint8_t> packet);
    void PutOnLine(const std::vector<std::uint8_t>& bytes, bool closeLine);
    void SendHeldPackets(Millis now);

    ModuleState m_state;
    Sensor m_sensor;
    PacketAssembler m_assembler;
    FingerJob m_job;
    std::optional<AwaitedData> m_awaitedData;
    FaultList m_faults;
    NoiseGenerator m_noise;
    std::vector<std::uint8_t> m_output;
    std::deque<HeldPacket> m_held;
    Millis m_now = 0;  // the time of the input or clock step being handled
    bool m_closeRequested = false;
    bool m_closeHeld = false;  // a held packet closes the line: nothing after it is sent
    std::deque<HostPacket> m_received;
    std::function<void(const LinePacket&)> m_observer;
};

}  // namespace sim
