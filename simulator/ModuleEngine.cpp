// The engine's frame: packets in, each command to the family that answers it, the clock, answers out.
// The families answer in ModuleEngine<Family>.cpp.

#include "simulator/ModuleEngine.h"

#include <algorithm>

#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/ResponseRet.h"

namespace sim {

// The settings are copied first. Then slots are pre-enrolled, then the listed slots are broken,
// then faults are injected, and the sensor is set up last. Breaking only finds templates that are
// already stored, so it has to follow the pre-enrolment.
ModuleEngine::ModuleEngine(const ModuleConfig& config) {
    m_state.securityLevel = config.securityLevel;
    m_state.fingerTimeoutSeconds = config.fingerTimeoutSeconds;
    m_state.deviceId = config.deviceId;
    m_state.duplicationCheck = config.duplicationCheck;
    m_state.deviceName = config.deviceName;
    m_state.firmwareVersion = config.firmwareVersion;
    // preEnrolled 3 fills slots 1, 2 and 3, each with the template made from its slot number; a
    // count above kSlotCount is capped.
    for (int slot = 1; slot <= std::min(config.preEnrolled, kSlotCount); ++slot) {
        m_state.templateSlots.Store(slot, MakeTemplate(static_cast<FingerId>(slot)));
    }
    for (const int slot : config.brokenTemplates) {
        // A listed slot with nothing stored in it is skipped, since BreakStoredTemplate then
        // returns false.
        BreakStoredTemplate(slot);
    }
    for (const Fault& fault : config.faults) {
        InjectFault(fault);
    }
    m_sensor.SetMode(config.fingerMode);
    m_sensor.SetAutoFinger(config.autoFinger);
    m_sensor.SetTiming(config.placeDelay, config.liftDelay);
}

// Spoils the checksum of the template stored in the slot, in place; false when the slot is empty.
bool ModuleEngine::BreakStoredTemplate(int slot) {
    TemplateRecord* stored = m_state.templateSlots.Find(slot);
    if (stored == nullptr) {
        return false;
    }
    SpoilChecksum(*stored);
    return true;
}

void ModuleEngine::Receive(const std::uint8_t* bytes, std::size_t count, Millis now) {
    m_now = now;
    // The assembler may hand over any number of whole packets from these bytes. Advance then runs
    // the clock-driven work at the same moment.
    m_assembler.Feed(bytes, count, now, [&](const HostPacket& packet) { OnPacket(packet, now); });
    Advance(now);
}

void ModuleEngine::OnPacket(const HostPacket& packet, Millis now) {
    m_received.push_back(packet);
    // Keeps only the kMaxLogged most recent host packets, dropping the oldest one first.
    if (m_received.size() > kMaxLogged) {
        m_received.pop_front();
    }
    if (m_observer) {
        // True here and false in PutOnLine tell the observer which way the bytes went.
        m_observer({true, packet.bytes});
    }
    if (packet.isData) {
        OnDataPacket(packet, now);
    } else {
        OnCommand(packet, now);
    }
}

void ModuleEngine::OnCommand(const HostPacket& packet, Millis now) {
    const std::span<const std::uint8_t> bytes(packet.bytes);
    // The command carries its LEN word and first data word, and also the whole data field up to
    // the fixed checksum offset.
    const Command command{packet.code, ReadWord(bytes.data(), OFFSET_LEN), ReadWord(bytes.data(), OFFSET_DATA),
                          bytes.subspan(OFFSET_DATA, OFFSET_FIXED_CKS - OFFSET_DATA)};
    // Cancel is handled before the data-phase reset and the authorization check. So it is answered
    // even without authorization, and what it cancels gets its own answer before the cancel's
    // success.
    if (command.code == CMD_FP_CANCEL) {
        Cancel();
        Succeed(command.code);
        return;
    }
    m_awaitedData.reset();  // a data phase the host did not go on with is abandoned
    // Every other command that IsAuthorized refuses is answered with ERR_DEVICE_NOT_AUTHORIZED and
    // goes no further.
    if (!IsAuthorized(command.code)) {
        Fail(command.code, ERR_DEVICE_NOT_AUTHORIZED);
        return;
    }
    switch (command.code) {
        case CMD_VERIFY:
        case CMD_IDENTIFY:
        case CMD_IDENTIFY_FREE:
        case CMD_ENROLL:
        case CMD_ENROLL_ONE_TIME:
        case CMD_FINGER_DETECT:
        case CMD_ENROLL_AND_STORE_IN_RAM:
        case CMD_GET_FEATURE_DATA_OF_CAPTURED_FP:
            OnFingerCommand(command, now);
            return;
        case CMD_CLEAR_TEMPLATE:
        case CMD_CLEAR_ALL_TEMPLATE:
        case CMD_GET_EMPTY_ID:
        case CMD_GET_ENROLL_COUNT:
        case CMD_GET_TEMPLATE_STATUS:
        case CMD_GET_BROKEN_TEMPLATE:
        case CMD_READ_TEMPLATE:
        case CMD_GET_ENROLL_DATA:
            OnSlotCommand(command);
            return;
        case CMD_WRITE_TEMPLATE:
        case CMD_VERIFY_DOWNLOADED_FEATURE:
        case CMD_IDENTIFY_DOWNLOADED_FEATURE:
            OpenDataPhase(command);
            return;
        case CMD_SET_SECURITY_LEVEL:
        case CMD_GET_SECURITY_LEVEL:
        case CMD_SET_FINGER_TIME_OUT:
        case CMD_GET_FINGER_TIME_OUT:
        case CMD_SET_DEVICE_ID:
        case CMD_GET_DEVICE_ID:
        case CMD_SET_BAUDRATE:
        case CMD_SET_DUPLICATION_CHECK:
        case CMD_GET_DUPLICATION_CHECK:
            OnSettingCommand(command);
            return;
        case CMD_SET_DEVICE_PASSWORD:
        case CMD_AUTHORIZE_DEVICE_PASSWORD:
        case CMD_CLEAR_DEVICE_PASSWORD:
            OnPasswordCommand(command);
            return;
        case CMD_TEST_CONNECTION:
        case CMD_GET_FW_VERSION:
        case CMD_ENTER_STANDBY_MODE:
        case CMD_GET_DEVICE_NAME:
        case CMD_SLED_CONTROL:
        case CMD_ENTER_ISP_MODE:
            OnDeviceCommand(command);
            return;
        default:
            // Any code not listed above is refused with ERR_INVALID_PARAMETER.
            Fail(command.code, ERR_INVALID_PARAMETER);
            return;
    }
}

void ModuleEngine::Cancel() {
    // The pending command is answered first, then the cancel itself.
    if (m_job.kind != JobKind::None) {
        // A running job is answered in preference to an awaited data phase; only one of the two
        // gets ERR_CANCELED.
        JobFail(ERR_CANCELED);
    } else if (m_awaitedData) {
        SendDataFailure(m_awaitedData->code, ERR_CANCELED);
        m_awaitedData.reset();
    }
}

// Held packets that are due go out first, ahead of anything new. Then partial packets that have
// expired are handed over, which may run OnPacket. Then the sensor settles, and the job runs last.
void ModuleEngine::Advance(Millis now) {
    m_now = now;
    SendHeldPackets(now);
    m_assembler.Expire(now, [&](const HostPacket& packet) { OnPacket(packet, now); });
    m_sensor.Settle(now);
    RunJob(now);
}

// The earliest of four times: the sensor's next change, the assembler's expiry, a running job's
// deadline and the first held packet's send time. Nothing comes back when none of them is pending.
std::optional<Millis> ModuleEngine::NextWake() const {
    std::optional<Millis> next = m_sensor.NextChange();
    if (const auto expiry = m_assembler.ExpiryTime(); expiry && (!next || *expiry < *next)) {
        next = expiry;
    }
    if (m_job.kind != JobKind::None && m_job.deadline && (!next || *m_job.deadline < *next)) {
        next = m_job.deadline;
    }
    // Emit keeps held send times in non-decreasing order, so the front one is the earliest.
    if (!m_held.empty() && (!next || m_held.front().sendAt < *next)) {
        next = m_held.front().sendAt;
    }
    return next;
}

void ModuleEngine::Succeed(std::uint16_t code, std::vector<std::uint16_t> words) {
    SendResponse(code, RET_SUCCESS, Words(words));
}

void ModuleEngine::Fail(std::uint16_t code, std::uint8_t error, std::optional<std::uint16_t> second) {
    // The error word comes first and the optional second word after it.
    std::vector<std::uint16_t> words{error};
    if (second) {
        words.push_back(*second);
    }
    SendResponse(code, RET_FAILURE, Words(words));
}

void ModuleEngine::SendResponse(std::uint16_t code, std::uint16_t ret, const std::vector<std::uint8_t>& data) {
    // RET is the first word and the data follows it: Fail(code, e) sends the words RET_FAILURE and
    // e.
    std::vector<std::uint8_t> bytes = Words({ret});
    bytes.insert(bytes.end(), data.begin(), data.end());
    Emit(MakePacket(PacketKind::Response, code, bytes));
}

void ModuleEngine::SendData(std::uint16_t code, std::uint16_t ret, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes = Words({ret});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    Emit(MakePacket(PacketKind::ResponseData, code, bytes));
}

void ModuleEngine::SendDataFailure(std::uint16_t code, std::uint8_t error) {
    SendData(code, RET_FAILURE, Words({error}));
}

void ModuleEngine::Emit(std::vector<std::uint8_t> packet) {
    // The packet is dropped before any fault is taken, so faults do not count answers that never
    // reach the line.
    if (m_closeRequested || m_closeHeld) {
        return;  // the line is gone, or will be before this packet
    }
    std::vector<Fault> faults = m_faults.Take(ReadWord(packet.data(), OFFSET_CODE), CarriesTemplate(packet));
    // The stable sort puts faults in FaultKind's declared order and keeps the oldest first among
    // faults of one kind.
    std::stable_sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) { return a.kind < b.kind; });
    bool closeLine = false;
    Millis delay = 0;
    for (const Fault& fault : faults) {
        FaultedPacket faulted = ApplyFault(fault, std::move(packet), m_noise);
        packet = std::move(faulted.bytes);
        closeLine = closeLine || faulted.closeLine;
        // Delays add up: Late faults of 100 and 200 ms hold the packet back 300 ms.
        delay += faulted.delayMs;
        m_noise = faulted.noise;
    }
    // The line keeps its order: nothing overtakes a packet held back.
    const Millis sendAt = std::max(m_now + delay, m_held.empty() ? m_now : m_held.back().sendAt);
    if (sendAt > m_now) {
        m_held.push_back({sendAt, std::move(packet), closeLine});
        // Set from the newest held packet. Once it is true, Emit drops every later packet.
        m_closeHeld = closeLine;
        return;
    }
    PutOnLine(packet, closeLine);
}

void ModuleEngine::SendHeldPackets(Millis now) {
    // Sends in order every held packet that is due by now, and stops at the first one that is not.
    while (!m_held.empty() && m_held.front().sendAt <= now) {
        const HeldPacket held = std::move(m_held.front());
        m_held.pop_front();
        PutOnLine(held.bytes, held.closeLine);
    }
}

void ModuleEngine::PutOnLine(const std::vector<std::uint8_t>& bytes, bool closeLine) {
    // An empty packet, as Silent leaves one, puts nothing on the line but may still close it.
    if (!bytes.empty()) {
        if (m_observer) {
            m_observer({false, bytes});
        }
        m_output.insert(m_output.end(), bytes.begin(), bytes.end());
    }
    if (closeLine) {
        m_closeRequested = true;
    }
}

std::vector<std::uint8_t> ModuleEngine::TakeOutput() {
    std::vector<std::uint8_t> output;
    // The swap leaves m_output empty and hands over every byte gathered since the last call.
    output.swap(m_output);
    return output;
}

}  // namespace sim
