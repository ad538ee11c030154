#include "simulator/ModuleEngine.h"

#include <algorithm>

#include "protocol/BaudRates.h"
#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/ResponseRet.h"

namespace sim {

namespace {

TemplateRecord RecordAt(const std::vector<std::uint8_t>& packet, std::size_t offset) {
    TemplateRecord record{};
    std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(offset), record.size(), record.begin());
    return record;
}

// Commands a module with a device password answers only after "Authorize Device Password". Queries
// that the host needs to connect, and the ways out (authorise, clear the password), stay open.
bool NeedsAuthorization(std::uint16_t code) {
    switch (code) {
        case CMD_TEST_CONNECTION:
        case CMD_AUTHORIZE_DEVICE_PASSWORD:
        case CMD_CLEAR_DEVICE_PASSWORD:
        case CMD_FP_CANCEL:
        case CMD_SLED_CONTROL:
        case CMD_GET_SECURITY_LEVEL:
        case CMD_GET_FINGER_TIME_OUT:
        case CMD_GET_DEVICE_ID:
        case CMD_GET_FW_VERSION:
        case CMD_GET_DEVICE_NAME:
        case CMD_FINGER_DETECT:
            return false;
        default:
            return true;
    }
}

// The numbers a word command sets (within a range) and a query reads back. The baud-rate number is
// checked and acknowledged but kept nowhere: the line keeps its speed. The device ID's query stands
// apart because an ID that was never set is an error.
struct NumericSetting {
    std::uint16_t set;
    std::uint16_t get;        // 0: no plain query
    int ModuleState::*field;  // nullptr: not kept
    int low;
    int high;
    std::uint8_t refusal;
};

constexpr NumericSetting kNumericSettings[] = {
    {CMD_SET_SECURITY_LEVEL, CMD_GET_SECURITY_LEVEL, &ModuleState::securityLevel, 1, 5, ERR_INVALID_SECURITY_LEVEL},
    {CMD_SET_FINGER_TIME_OUT, CMD_GET_FINGER_TIME_OUT, &ModuleState::fingerTimeoutSeconds, 0, 60,
     ERR_INVALID_TIME_OUT_VALUE},
    {CMD_SET_DEVICE_ID, 0, &ModuleState::deviceId, 1, 254, ERR_INVALID_PARAMETER},
    {CMD_SET_BAUDRATE, 0, nullptr, BAUD_RATE_NUMBER_MIN, BAUD_RATE_NUMBER_MAX, ERR_INVALID_PARAMETER},
};

}  // namespace

ModuleEngine::ModuleEngine(const ModuleConfig& config) {
    m_state.securityLevel = config.securityLevel;
    m_state.fingerTimeoutSeconds = config.fingerTimeoutSeconds;
    m_state.deviceId = config.deviceId;
    m_state.duplicationCheck = config.duplicationCheck;
    m_state.deviceName = config.deviceName;
    m_state.firmwareVersion = config.firmwareVersion;
    for (int slot = 1; slot <= std::min(config.preEnrolled, kSlotCount); ++slot) {
        m_state.templateSlots[static_cast<std::size_t>(slot)] = MakeTemplate(static_cast<FingerId>(slot));
    }
    m_sensor.SetMode(config.fingerMode);
    m_sensor.SetAutoFinger(config.autoFinger);
    m_sensor.SetTiming(config.placeDelay, config.liftDelay);
}

void ModuleEngine::Receive(const std::uint8_t* bytes, std::size_t count, Millis now) {
    m_assembler.Feed(bytes, count, now, [&](const HostPacket& packet) { OnPacket(packet, now); });
    Advance(now);
}

void ModuleEngine::OnPacket(const HostPacket& packet, Millis now) {
    m_received.push_back(packet);
    if (m_received.size() > kMaxLogged) {
        m_received.pop_front();
    }
    if (m_observer) {
        m_observer({true, packet.bytes});
    }
    if (packet.isData) {
        OnDataPacket(packet, now);
    } else {
        OnCommand(packet, now);
    }
}

bool ModuleEngine::IsAuthorized(std::uint16_t code) const {
    return !m_state.HasPassword() || m_state.authorized || !NeedsAuthorization(code);
}

void ModuleEngine::OnCommand(const HostPacket& packet, Millis now) {
    const std::uint16_t code = packet.code;
    const std::uint16_t len = ReadWord(packet.bytes.data(), OFFSET_LEN);
    const std::uint16_t param = ReadWord(packet.bytes.data(), OFFSET_DATA);
    const int slot = param;

    if (code == CMD_FP_CANCEL) {
        Cancel();
        Succeed(code);
        return;
    }
    m_awaitedData.reset();  // a data phase the host did not go on with is abandoned
    if (!IsAuthorized(code)) {
        Fail(code, ERR_DEVICE_NOT_AUTHORIZED);
        return;
    }
    const bool wordParameter = len == 2;

    for (const NumericSetting& setting : kNumericSettings) {
        if (code == setting.set) {
            if (!wordParameter || param < setting.low || param > setting.high) {
                Fail(code, setting.refusal);
                return;
            }
            if (setting.field != nullptr) {
                m_state.*setting.field = param;
            }
            Succeed(code, {param});
            return;
        }
        if (setting.get != 0 && code == setting.get) {
            Succeed(code, {static_cast<std::uint16_t>(m_state.*setting.field)});
            return;
        }
    }

    switch (code) {
        case CMD_TEST_CONNECTION:
            // A new host session: an authorisation does not carry over from the last one.
            m_state.authorized = false;
            Succeed(code);
            return;
        case CMD_VERIFY:
        case CMD_ENROLL:
        case CMD_ENROLL_ONE_TIME:
        case CMD_CLEAR_TEMPLATE:
        case CMD_GET_TEMPLATE_STATUS:
        case CMD_READ_TEMPLATE: {
            if (!wordParameter || !IsValidSlot(slot)) {
                Fail(code, ERR_INVALID_TEMPLATE_NO);
                return;
            }
            auto& stored = m_state.templateSlots[static_cast<std::size_t>(slot)];
            if (code == CMD_GET_TEMPLATE_STATUS) {
                Succeed(code, {static_cast<std::uint16_t>(stored ? 1 : 0)});
            } else if ((code == CMD_ENROLL || code == CMD_ENROLL_ONE_TIME) && stored) {
                Fail(code, ERR_TEMPLATE_ALREADY_EXISTS);
            } else if ((code == CMD_VERIFY || code == CMD_CLEAR_TEMPLATE || code == CMD_READ_TEMPLATE) && !stored) {
                Fail(code, ERR_TEMPLATE_ALREADY_EMPTY);
            } else if (code == CMD_CLEAR_TEMPLATE) {
                stored.reset();
                Succeed(code, {param});
            } else if (code == CMD_READ_TEMPLATE) {
                Succeed(code, {param});
                std::vector<std::uint8_t> payload = Words({param});
                payload.insert(payload.end(), stored->begin(), stored->end());
                SendData(code, RET_SUCCESS, payload);
            } else {
                StartJob(code == CMD_VERIFY   ? JobKind::Verify
                         : code == CMD_ENROLL ? JobKind::Enroll
                                              : JobKind::EnrollOneTime,
                         code, now, slot);
            }
            return;
        }
        case CMD_IDENTIFY:
        case CMD_IDENTIFY_FREE:
            if (m_state.EnrolledCount() == 0) {
                Fail(code, ERR_ALL_TEMPLATES_EMPTY);
            } else {
                StartJob(code == CMD_IDENTIFY ? JobKind::Identify : JobKind::IdentifyFree, code, now);
            }
            return;
        case CMD_ENROLL_AND_STORE_IN_RAM:
            StartJob(JobKind::EnrollToRam, code, now);
            return;
        case CMD_CLEAR_ALL_TEMPLATE: {
            const int count = m_state.EnrolledCount();
            if (count == 0) {
                Fail(code, ERR_ALL_TEMPLATES_EMPTY);
                return;
            }
            std::fill(m_state.templateSlots.begin(), m_state.templateSlots.end(), std::nullopt);
            Succeed(code, {static_cast<std::uint16_t>(count)});
            return;
        }
        case CMD_GET_EMPTY_ID:
            if (const auto empty = m_state.FirstEmptySlot()) {
                Succeed(code, {static_cast<std::uint16_t>(*empty)});
            } else {
                Fail(code, ERR_NO_EMPTY_TEMPLATE);
            }
            return;
        case CMD_GET_ENROLL_COUNT:
            Succeed(code, {static_cast<std::uint16_t>(m_state.EnrolledCount())});
            return;
        case CMD_GET_BROKEN_TEMPLATE: {
            int count = 0;
            int first = 0;
            for (int s = 1; s <= kSlotCount; ++s) {
                const auto& stored = m_state.templateSlots[static_cast<std::size_t>(s)];
                if (stored && !HasValidChecksum(*stored)) {
                    first = count++ == 0 ? s : first;
                }
            }
            if (count == 0) {
                Fail(code, ERR_NO_BROKEN_TEMPLATE);
            } else {
                Succeed(code, {static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(first)});
            }
            return;
        }
        case CMD_WRITE_TEMPLATE:
        case CMD_VERIFY_DOWNLOADED_FEATURE:
        case CMD_IDENTIFY_DOWNLOADED_FEATURE:
            if (!wordParameter || param != TEMPLATE_SIZE) {
                Fail(code, ERR_INVALID_PARAMETER);
                return;
            }
            Succeed(code, {param});
            m_awaitedData =
                AwaitedData{code, static_cast<std::uint16_t>(code == CMD_IDENTIFY_DOWNLOADED_FEATURE ? 1 : 0)};
            return;
        case CMD_GET_DEVICE_ID:
            if (m_state.deviceId == 0) {
                Fail(code, ERR_DEVICE_ID_NOT_SET);
            } else {
                Succeed(code, {static_cast<std::uint16_t>(m_state.deviceId)});
            }
            return;
        case CMD_GET_FW_VERSION:
            Succeed(code, {m_state.firmwareVersion});
            return;
        case CMD_FINGER_DETECT:
            Succeed(code, {static_cast<std::uint16_t>(m_sensor.FingerOn(now) ? 1 : 0)});
            return;
        case CMD_SET_DUPLICATION_CHECK:
            if (!wordParameter || param > 1) {
                Fail(code, ERR_INVALID_DUPLICATION_OPTION);
                return;
            }
            m_state.duplicationCheck = param == 1;
            Succeed(code, {param});
            return;
        case CMD_GET_DUPLICATION_CHECK:
            Succeed(code, {static_cast<std::uint16_t>(m_state.duplicationCheck ? 1 : 0)});
            return;
        case CMD_ENTER_STANDBY_MODE:
        case CMD_ENTER_ISP_MODE:
            Succeed(code);  // the simulated unit goes on answering
            return;
        case CMD_GET_ENROLL_DATA:
            if (!m_state.ramRecord) {
                Fail(code, ERR_TEMPLATE_ALREADY_EMPTY);
                return;
            }
            Succeed(code);
            SendData(code, RET_SUCCESS,
                     std::vector<std::uint8_t>(m_state.ramRecord->begin(), m_state.ramRecord->end()));
            return;
        case CMD_GET_FEATURE_DATA_OF_CAPTURED_FP:
            Succeed(code);
            StartJob(JobKind::CaptureFeature, code, now);
            return;
        case CMD_GET_DEVICE_NAME: {
            // The name travels in the 14 data bytes after RET, zero-padded.
            std::vector<std::uint8_t> name(14, 0);
            std::copy_n(m_state.deviceName.begin(), std::min<std::size_t>(m_state.deviceName.size(), name.size()),
                        name.begin());
            SendResponse(code, RET_SUCCESS, name);
            return;
        }
        case CMD_SLED_CONTROL:
            if (!wordParameter || param > 1) {
                Fail(code, ERR_INVALID_PARAMETER);
                return;
            }
            m_state.ledOn = param == 1;
            Succeed(code, {param});
            return;
        case CMD_SET_DEVICE_PASSWORD:
        case CMD_AUTHORIZE_DEVICE_PASSWORD: {
            if (len != DEVICE_PASSWORD_SIZE) {
                Fail(code, ERR_INVALID_PARAMETER);
                return;
            }
            std::array<std::uint8_t, 14> given{};
            std::copy_n(packet.bytes.begin() + OFFSET_DATA, given.size(), given.begin());
            if (code == CMD_SET_DEVICE_PASSWORD) {
                m_state.password = given;  // fourteen zero bytes remove the password
                m_state.authorized = true;
            } else if (m_state.HasPassword() && given != m_state.password) {
                Fail(code, ERR_DEVICE_NOT_AUTHORIZED);
                return;
            } else {
                m_state.authorized = true;
            }
            Succeed(code);
            return;
        }
        case CMD_CLEAR_DEVICE_PASSWORD:
            m_state.password.fill(0);
            m_state.authorized = false;
            Succeed(code);
            return;
        default:
            Fail(code, ERR_INVALID_PARAMETER);
            return;
    }
}

void ModuleEngine::OnDataPacket(const HostPacket& packet, Millis now) {
    const std::uint16_t code = packet.code;
    const std::uint16_t len = ReadWord(packet.bytes.data(), OFFSET_LEN);
    if (!m_awaitedData || m_awaitedData->code != code) {
        SendDataFailure(code, ERR_INVALID_PARAMETER);
        return;
    }
    const AwaitedData awaited = *m_awaitedData;
    m_awaitedData.reset();

    if (code == CMD_VERIFY_DOWNLOADED_FEATURE) {
        if (len != TEMPLATE_SIZE) {
            SendDataFailure(code, ERR_INVALID_PARAMETER);
            return;
        }
        const TemplateRecord record = RecordAt(packet.bytes, OFFSET_DATA);
        if (!IsModuleTemplate(record)) {
            SendDataFailure(code, ERR_INVALID_TEMPLATE_DATA);
            return;
        }
        StartJob(JobKind::VerifyDownloaded, code, now);
        m_job.downloaded = {record};
        return;
    }

    // Write Template and Identify Downloaded carry a word, then the template.
    if (len != TEMPLATE_SIZE + 2) {
        SendDataFailure(code, ERR_INVALID_PARAMETER);
        return;
    }
    const std::uint16_t word = ReadWord(packet.bytes.data(), OFFSET_DATA);
    const TemplateRecord record = RecordAt(packet.bytes, OFFSET_DATA + 2);

    if (code == CMD_WRITE_TEMPLATE) {
        if (!IsValidSlot(word)) {
            SendDataFailure(code, ERR_INVALID_TEMPLATE_NO);
        } else if (!IsModuleTemplate(record)) {
            SendDataFailure(code, ERR_INVALID_TEMPLATE_DATA);
        } else if (m_state.templateSlots[word]) {
            SendDataFailure(code, ERR_TEMPLATE_ALREADY_EXISTS);
        } else {
            m_state.templateSlots[word] = record;
            SendData(code, RET_SUCCESS, Words({word}));
        }
        return;
    }

    // Identify Downloaded Feature: template 1, then template 2, then a finger.
    if (word != awaited.part) {
        SendDataFailure(code, ERR_INVALID_PARAMETER);
        return;
    }
    if (!IsModuleTemplate(record)) {
        SendDataFailure(code, ERR_INVALID_TEMPLATE_DATA);
        m_downloadedForIdentify.clear();
        return;
    }
    if (awaited.part == 1) {
        m_downloadedForIdentify = {record};
        m_awaitedData = AwaitedData{code, 2};
        SendData(code, RET_SUCCESS, Words({1}));
        return;
    }
    m_downloadedForIdentify.push_back(record);
    SendData(code, RET_SUCCESS, Words({STATUS_DOWNLOAD_SUCCESS}));
    StartJob(JobKind::IdentifyDownloaded, code, now);
    m_job.downloaded = std::move(m_downloadedForIdentify);
    m_job.answersWithData = false;
    m_downloadedForIdentify.clear();
}

void ModuleEngine::Cancel() {
    // The pending command is answered first, then the cancel itself.
    if (m_job.kind != JobKind::None) {
        JobFail(ERR_CANCELED);
    } else if (m_awaitedData) {
        SendDataFailure(m_awaitedData->code, ERR_CANCELED);
        m_awaitedData.reset();
    }
}

void ModuleEngine::StartJob(JobKind kind, std::uint16_t code, Millis now, int slot) {
    m_job = FingerJob{};
    m_job.kind = kind;
    m_job.code = code;
    m_job.slot = slot;
    m_job.answersWithData = kind == JobKind::CaptureFeature || kind == JobKind::VerifyDownloaded;
    if (kind == JobKind::Enroll || kind == JobKind::EnrollToRam) {
        Succeed(code, {PROGRESS_INPUT_FINGER});
    }
    StartCapture(now);
}

std::optional<Millis> ModuleEngine::FingerDeadline(Millis now) const {
    if (m_state.fingerTimeoutSeconds <= 0) {
        return std::nullopt;
    }
    return now + Millis{m_state.fingerTimeoutSeconds} * 1000;
}

void ModuleEngine::StartCapture(Millis now) {
    m_job.phase = Phase::WaitFinger;
    m_job.deadline = FingerDeadline(now);
    m_sensor.BeginCapture(now);
}

void ModuleEngine::StartWaitLift(Millis now) {
    m_job.phase = Phase::WaitLift;
    m_job.deadline = FingerDeadline(now);
}

void ModuleEngine::Advance(Millis now) {
    m_assembler.Expire(now, [&](const HostPacket& packet) { OnPacket(packet, now); });
    m_sensor.Settle(now);
    while (m_job.kind != JobKind::None) {
        const JobKind before = m_job.kind;
        const Phase phaseBefore = m_job.phase;
        if (m_job.phase == Phase::WaitFinger) {
            if (const auto capture = m_sensor.TryCapture(now)) {
                OnCaptured(*capture, now);
            } else if (m_job.deadline && now >= *m_job.deadline) {
                OnTimeout(now);
            } else {
                break;
            }
        } else if (!m_sensor.FingerOn(now)) {
            OnLifted(now);
        } else if (m_job.deadline && now >= *m_job.deadline) {
            OnTimeout(now);
        } else {
            break;
        }
        // Identify Free goes round for ever; stop once it waits for the sensor again.
        if (m_job.kind == before && m_job.phase == phaseBefore && m_job.kind == JobKind::IdentifyFree) {
            break;
        }
    }
}

std::optional<Millis> ModuleEngine::NextWake() const {
    std::optional<Millis> next = m_sensor.NextChange();
    if (const auto expiry = m_assembler.ExpiryTime(); expiry && (!next || *expiry < *next)) {
        next = expiry;
    }
    if (m_job.kind != JobKind::None && m_job.deadline && (!next || *m_job.deadline < *next)) {
        next = m_job.deadline;
    }
    return next;
}

void ModuleEngine::OnCaptured(const Capture& capture, Millis now) {
    const TemplateRecord probe = MakeTemplate(capture.finger);
    switch (m_job.kind) {
        case JobKind::Verify:
        case JobKind::Identify:
        case JobKind::EnrollOneTime:
            if (capture.badQuality) {
                JobFail(ERR_BAD_QUALITY_IMAGE);
                return;
            }
            // The result follows once the finger has gone.
            m_job.fingers[0] = capture.finger;
            m_job.capturesDone = 1;
            Succeed(m_job.code, {PROGRESS_RELEASE_FINGER});
            StartWaitLift(now);
            return;
        case JobKind::Enroll:
        case JobKind::EnrollToRam:
            if (capture.badQuality) {
                Fail(m_job.code, ERR_BAD_QUALITY_IMAGE);  // the host receives on: the capture is repeated
                m_job.retryAfterLift = true;
            } else {
                m_job.fingers[static_cast<std::size_t>(m_job.capturesDone++)] = capture.finger;
                Succeed(m_job.code, {PROGRESS_RELEASE_FINGER});
            }
            StartWaitLift(now);
            return;
        case JobKind::IdentifyFree:
            if (capture.badQuality) {
                Fail(m_job.code, ERR_BAD_QUALITY_IMAGE);
            } else if (const auto slot = m_state.FindFinger(probe)) {
                Succeed(m_job.code, {static_cast<std::uint16_t>(*slot)});
            } else {
                Fail(m_job.code, ERR_IDENTIFY_NG);
            }
            StartWaitLift(now);
            return;
        case JobKind::CaptureFeature:
            if (capture.badQuality) {
                JobFail(ERR_BAD_QUALITY_IMAGE);
            } else {
                SendData(m_job.code, RET_SUCCESS, std::vector<std::uint8_t>(probe.begin(), probe.end()));
                EndJob();
            }
            return;
        case JobKind::VerifyDownloaded:
            if (capture.badQuality) {
                JobFail(ERR_BAD_QUALITY_IMAGE);
            } else if (SameFinger(m_job.downloaded.front(), probe)) {
                JobSucceed(0);
            } else {
                JobFail(ERR_VERIFY_NG);
            }
            return;
        case JobKind::IdentifyDownloaded: {
            if (capture.badQuality) {
                JobFail(ERR_BAD_QUALITY_IMAGE);
                return;
            }
            const auto match = std::find_if(m_job.downloaded.begin(), m_job.downloaded.end(),
                                            [&](const TemplateRecord& record) { return SameFinger(record, probe); });
            if (match == m_job.downloaded.end()) {
                JobFail(ERR_IDENTIFY_NG);
            } else {
                JobSucceed(static_cast<std::uint16_t>(match - m_job.downloaded.begin() + 1));
            }
            return;
        }
        case JobKind::None:
            return;
    }
}

void ModuleEngine::OnLifted(Millis now) {
    if (m_job.kind == JobKind::Verify || m_job.kind == JobKind::Identify || m_job.kind == JobKind::EnrollOneTime) {
        FinishSingleCapture();
        return;
    }
    if (m_job.kind == JobKind::IdentifyFree || m_job.retryAfterLift) {
        m_job.retryAfterLift = false;
        StartCapture(now);
        return;
    }
    // Enroll: between the three captures, and after the last.
    if (m_job.capturesDone == 3) {
        FinishEnroll();
        return;
    }
    Succeed(m_job.code, {m_job.capturesDone == 1 ? PROGRESS_TWO_MORE : PROGRESS_ONE_MORE});
    StartCapture(now);
}

void ModuleEngine::OnTimeout(Millis now) {
    if (m_job.phase == Phase::WaitLift) {
        if (m_job.kind == JobKind::IdentifyFree) {
            m_job.deadline.reset();  // it simply waits on for the finger to go
        } else {
            JobFail(ERR_NO_RELEASE_FINGER);
        }
        return;
    }
    if (m_job.kind == JobKind::IdentifyFree) {
        Fail(m_job.code, ERR_TIME_OUT);
        StartCapture(now);
        return;
    }
    JobFail(ERR_TIME_OUT);
}

void ModuleEngine::FinishSingleCapture() {
    const TemplateRecord probe = MakeTemplate(m_job.fingers[0]);
    if (m_job.kind == JobKind::Verify) {
        const auto& stored = m_state.templateSlots[static_cast<std::size_t>(m_job.slot)];
        if (stored && SameFinger(*stored, probe)) {
            JobSucceed(static_cast<std::uint16_t>(m_job.slot));
        } else {
            JobFail(ERR_VERIFY_NG);
        }
    } else if (m_job.kind == JobKind::Identify) {
        if (const auto slot = m_state.FindFinger(probe)) {
            JobSucceed(static_cast<std::uint16_t>(*slot));
        } else {
            JobFail(ERR_IDENTIFY_NG);
        }
    } else if (const auto duplicate = m_state.duplicationCheck ? m_state.FindFinger(probe) : std::nullopt) {
        Fail(m_job.code, ERR_DUPLICATED_ID, static_cast<std::uint16_t>(*duplicate));
        EndJob();
    } else {
        m_state.templateSlots[static_cast<std::size_t>(m_job.slot)] = probe;
        JobSucceed(static_cast<std::uint16_t>(m_job.slot));
    }
}

void ModuleEngine::FinishEnroll() {
    const auto& fingers = m_job.fingers;
    if (fingers[0] != fingers[1] || fingers[1] != fingers[2]) {
        JobFail(ERR_FAIL_TO_GENERALIZE);
        return;
    }
    const TemplateRecord record = MakeTemplate(fingers[0]);
    if (m_job.kind == JobKind::EnrollToRam) {
        m_state.ramRecord = record;
        JobSucceed(0);
        return;
    }
    if (m_state.duplicationCheck) {
        if (const auto duplicate = m_state.FindFinger(record)) {
            Fail(m_job.code, ERR_DUPLICATED_ID, static_cast<std::uint16_t>(*duplicate));
            EndJob();
            return;
        }
    }
    m_state.templateSlots[static_cast<std::size_t>(m_job.slot)] = record;
    JobSucceed(static_cast<std::uint16_t>(m_job.slot));
}

void ModuleEngine::JobFail(std::uint8_t error) {
    if (m_job.answersWithData) {
        SendDataFailure(m_job.code, error);
    } else {
        Fail(m_job.code, error);
    }
    EndJob();
}

void ModuleEngine::JobSucceed(std::uint16_t value) {
    if (m_job.answersWithData) {
        SendData(m_job.code, RET_SUCCESS, Words({value}));
    } else {
        Succeed(m_job.code, {value});
    }
    EndJob();
}

void ModuleEngine::Succeed(std::uint16_t code, std::vector<std::uint16_t> words) {
    SendResponse(code, RET_SUCCESS, Words(words));
}

void ModuleEngine::Fail(std::uint16_t code, std::uint8_t error, std::optional<std::uint16_t> second) {
    std::vector<std::uint16_t> words{error};
    if (second) {
        words.push_back(*second);
    }
    SendResponse(code, RET_FAILURE, Words(words));
}

void ModuleEngine::SendResponse(std::uint16_t code, std::uint16_t ret, const std::vector<std::uint8_t>& data) {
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
    if (m_closeRequested) {
        return;  // the line is gone
    }
    if (const auto fault = m_faults.Take(ReadWord(packet.data(), OFFSET_CODE))) {
        FaultedPacket faulted = ApplyFault(*fault, std::move(packet), m_noise);
        packet = std::move(faulted.bytes);
        m_closeRequested = faulted.closeLine;
        m_noise = faulted.noise;
    }
    if (packet.empty()) {
        return;
    }
    if (m_observer) {
        m_observer({false, packet});
    }
    m_output.insert(m_output.end(), packet.begin(), packet.end());
}

std::vector<std::uint8_t> ModuleEngine::TakeOutput() {
    std::vector<std::uint8_t> output;
    output.swap(m_output);
    return output;
}

}  // namespace sim
