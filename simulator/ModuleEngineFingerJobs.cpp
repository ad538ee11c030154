// The commands that wait for a finger. Each runs as a job that the clock moves on (RunJob), answering
// with the module's series of progress responses; Finger Detect only looks at the sensor.

#include <algorithm>

#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleEngine.h"
#include "simulator/ResponseRet.h"

namespace sim {

void ModuleEngine::OnFingerCommand(const Command& command, Millis now) {
    const std::uint16_t code = command.code;
    switch (code) {
        case CMD_VERIFY:
            // SlotOf has already sent the refusal when it returns nullopt, so nothing more is sent
            // here. Verify needs an occupied slot, while Enroll needs an empty one.
            if (const auto slot = SlotOf(command)) {
                if (m_state.templateSlots.Find(*slot) == nullptr) {
                    Fail(code, ERR_TEMPLATE_ALREADY_EMPTY);
                } else {
                    StartJob(JobKind::Verify, code, now, *slot);
                }
            }
            return;
        case CMD_IDENTIFY:
        case CMD_IDENTIFY_FREE:
            // Identify needs at least one enrolled template before it waits for a finger.
            if (m_state.EnrolledCount() == 0) {
                Fail(code, ERR_ALL_TEMPLATES_EMPTY);
            } else {
                StartJob(code == CMD_IDENTIFY ? JobKind::Identify : JobKind::IdentifyFree, code, now);
            }
            return;
        case CMD_ENROLL:
        case CMD_ENROLL_ONE_TIME:
            if (const auto slot = SlotOf(command)) {
                if (m_state.templateSlots.Find(*slot) != nullptr) {
                    Fail(code, ERR_TEMPLATE_ALREADY_EXISTS);
                } else {
                    StartJob(code == CMD_ENROLL ? JobKind::Enroll : JobKind::EnrollOneTime, code, now, *slot);
                }
            }
            return;
        case CMD_FINGER_DETECT:
            // Answers at once with 1 or 0 and leaves any running job untouched.
            Succeed(code, {static_cast<std::uint16_t>(m_sensor.FingerOn(now) ? 1 : 0)});
            return;
        case CMD_ENROLL_AND_STORE_IN_RAM:
            StartJob(JobKind::EnrollToRam, code, now);
            return;
        case CMD_GET_FEATURE_DATA_OF_CAPTURED_FP:
            Succeed(code);  // the template follows the capture in a data packet
            StartJob(JobKind::CaptureFeature, code, now);
            return;
    }
}

// A job already running is replaced without any answer. Only Enroll and Enroll to RAM, which take
// three captures, send PROGRESS_INPUT_FINGER first. The single-capture kinds send nothing until
// the finger has been read.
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

// A timeout of zero or less means no deadline. For example, 5 seconds at now = 1000 gives 6000.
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

void ModuleEngine::RunJob(Millis now) {
    // One clock step can carry a job through several stages, for example a capture, then a finger
    // already lifted, then the finish. The loop stops when nothing is due or when the job has
    // ended.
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

void ModuleEngine::OnCaptured(const Capture& capture, Millis now) {
    // The probe is built once, up front. Identify Free, Capture Feature and the two downloaded
    // kinds use it right away.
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
                // A poor capture is not counted: capturesDone stays the same, and retryAfterLift
                // makes OnLifted restart the capture without a progress prompt. Good captures fill
                // fingers[0..2], and OnLifted finishes after the third, so the index never reaches
                // 3.
                Fail(m_job.code, ERR_BAD_QUALITY_IMAGE);  // the host receives on: the capture is repeated
                m_job.retryAfterLift = true;
            } else {
                m_job.fingers[static_cast<std::size_t>(m_job.capturesDone++)] = capture.finger;
                Succeed(m_job.code, {PROGRESS_RELEASE_FINGER});
            }
            StartWaitLift(now);
            return;
        case JobKind::IdentifyFree:
            // Each capture is answered at once. Nothing here ends the job: it waits for the lift
            // and then captures again.
            if (capture.badQuality) {
                Fail(m_job.code, ERR_BAD_QUALITY_IMAGE);
            } else if (const auto slot = m_state.templateSlots.FindFinger(probe)) {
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
                // The template bytes themselves are the answer, sent as a data packet, and the job
                // ends without waiting for a lift.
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
                // The answer is a position counted from 1: a match on the second template gives 1
                // + 1 = 2.
                JobSucceed(static_cast<std::uint16_t>(match - m_job.downloaded.begin() + 1));
            }
            return;
        }
        case JobKind::None:
            return;
    }
}

// A bad-quality retry and Identify Free both restart the capture. Enroll prompts according to its
// count of good captures: after 1, PROGRESS_TWO_MORE; after 2, PROGRESS_ONE_MORE; after 3,
// FinishEnroll.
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
    // A lift that times out fails every job except Identify Free, which drops its deadline and
    // waits for the lift with no limit.
    if (m_job.phase == Phase::WaitLift) {
        if (m_job.kind == JobKind::IdentifyFree) {
            m_job.deadline.reset();  // it simply waits on for the finger to go
        } else {
            JobFail(ERR_NO_RELEASE_FINGER);
        }
        return;
    }
    // A finger that never comes is reported by Identify Free, which then captures again. Every
    // other job ends with ERR_TIME_OUT.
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
        // The slot is looked up again at finish, and an empty slot counts as a mismatch.
        const TemplateRecord* stored = m_state.templateSlots.Find(m_job.slot);
        if (stored != nullptr && SameFinger(*stored, probe)) {
            JobSucceed(static_cast<std::uint16_t>(m_job.slot));
        } else {
            JobFail(ERR_VERIFY_NG);
        }
    } else if (m_job.kind == JobKind::Identify) {
        if (const auto slot = m_state.templateSlots.FindFinger(probe)) {
            JobSucceed(static_cast<std::uint16_t>(*slot));
        } else {
            JobFail(ERR_IDENTIFY_NG);
        }
    } else if (const auto duplicate =
                   m_state.duplicationCheck ? m_state.templateSlots.FindFinger(probe) : std::nullopt) {
        // Fail is called directly, not JobFail, so that the duplicate's slot can go out as the
        // second value.
        Fail(m_job.code, ERR_DUPLICATED_ID, static_cast<std::uint16_t>(*duplicate));
        EndJob();
    } else {
        m_state.templateSlots.Store(m_job.slot, probe);
        JobSucceed(static_cast<std::uint16_t>(m_job.slot));
    }
}

void ModuleEngine::FinishEnroll() {
    const auto& fingers = m_job.fingers;
    // All three captures must be the same finger. For example, A, A, B fails with
    // ERR_FAIL_TO_GENERALIZE and nothing is stored.
    if (fingers[0] != fingers[1] || fingers[1] != fingers[2]) {
        JobFail(ERR_FAIL_TO_GENERALIZE);
        return;
    }
    const TemplateRecord record = MakeTemplate(fingers[0]);
    // Enroll to RAM overwrites ramRecord with no duplication check and answers 0.
    if (m_job.kind == JobKind::EnrollToRam) {
        m_state.ramRecord = record;
        JobSucceed(0);
        return;
    }
    if (m_state.duplicationCheck) {
        if (const auto duplicate = m_state.templateSlots.FindFinger(record)) {
            Fail(m_job.code, ERR_DUPLICATED_ID, static_cast<std::uint16_t>(*duplicate));
            EndJob();
            return;
        }
    }
    m_state.templateSlots.Store(m_job.slot, record);
    JobSucceed(static_cast<std::uint16_t>(m_job.slot));
}

// The packet kind is chosen by answersWithData, and then the job is cleared, so callers must not
// touch m_job after this.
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

}  // namespace sim
