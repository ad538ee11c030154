// The module's settings and queries: the connection test, every query answered, a set read back, requests
// out of range refused. Each setting is read before it is touched and set back after.

#include <algorithm>

#include "base/StringFormat.h"
#include "base/VisibleText.h"
#include "command/PacketText.h"
#include "conformance/ConformanceJudge.h"
#include "conformance/ConformanceRunner.h"
#include "protocol/CommandSet.h"
#include "protocol/DeviceName.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"

namespace {

using enum CheckId;

// The four settings the run reads, sets and puts back; their order is the index used by
// m_originals and SettingIndex. Each row gives the accepted range low..high and two requests
// outside it, where -1 means no second request: finger time-out accepts 0..60, and only 61 is
// tried.
constexpr Setting kSettings[] = {
    {SetGetSecurityLevel,
     RefuseSecurityLevel,
     "security level",
     CMD_SET_SECURITY_LEVEL,
     CMD_GET_SECURITY_LEVEL,
     1,
     5,
     {0, 6},
     ERR_INVALID_SECURITY_LEVEL},
    {SetGetFingerTimeOut,
     RefuseFingerTimeOut,
     "finger time-out",
     CMD_SET_FINGER_TIME_OUT,
     CMD_GET_FINGER_TIME_OUT,
     0,
     60,
     {61, -1},
     ERR_INVALID_TIME_OUT_VALUE},
    {SetGetDeviceId,
     RefuseDeviceId,
     "device ID",
     CMD_SET_DEVICE_ID,
     CMD_GET_DEVICE_ID,
     1,
     254,
     {0, 255},
     ERR_INVALID_PARAMETER},
    {SetGetDuplicationCheck,
     RefuseDuplicationCheck,
     "duplication check",
     CMD_SET_DUPLICATION_CHECK,
     CMD_GET_DUPLICATION_CHECK,
     0,
     1,
     {2, -1},
     ERR_INVALID_DUPLICATION_OPTION},
};

// The queries every module answers; a few may be refused with one error code that says why.
struct Query {
    std::uint16_t code;
    // When set, a refusal whose low byte equals this code passes like an answer; when none, every
    // refusal of the query fails.
    std::optional<std::uint8_t> mayRefuse;
};

// Asked in this order by CheckQueries; the get code of each setting is among them, so this check
// also fills the originals that CheckSetGet and CheckRefusals depend on.
constexpr Query kQueries[] = {
    {CMD_GET_FW_VERSION, std::nullopt},         {CMD_GET_DEVICE_NAME, std::nullopt},
    {CMD_GET_SECURITY_LEVEL, std::nullopt},     {CMD_GET_FINGER_TIME_OUT, std::nullopt},
    {CMD_GET_DEVICE_ID, ERR_DEVICE_ID_NOT_SET}, {CMD_GET_DUPLICATION_CHECK, std::nullopt},
    {CMD_FINGER_DETECT, std::nullopt},          {CMD_GET_BROKEN_TEMPLATE, ERR_NO_BROKEN_TEMPLATE},
};

// What a successful query says, as a reader wants to see it.
std::string Said(const Answer& answer) {
    // The value of the last packet; the firmware version prints its low byte first, so 0x0201
    // reads as version 1.2.
    const std::uint16_t value = answer.Value();
    switch (answer.code) {
        case CMD_GET_FW_VERSION:
            return Format("version %u.%u", value & 0xFF, value >> 8);
        case CMD_GET_DEVICE_NAME:
            return "\"" + VisibleText(DeviceNameIn(answer.packets.back())) + "\"";
        case CMD_GET_BROKEN_TEMPLATE:
            // The value counts the broken templates, and the second value word names the first of
            // them.
            return Format("%u broken, the first %u", value, answer.Word(OFFSET_VALUE2));
        default:
            return Format("%u", value);
    }
}

}  // namespace

std::span<const Setting> Settings() {
    return kSettings;
}

// A linear search by set code; a code that matches no setting yields the number of settings, one
// past the last valid index.
std::size_t SettingIndex(std::uint16_t setCode) {
    return static_cast<std::size_t>(
        std::find_if(kSettings, std::end(kSettings), [&](const Setting& s) { return s.set == setCode; }) - kSettings);
}

void ConformanceRunner::CheckTestConnection() {
    if (!Begin(TestConnection)) {
        return;
    }
    const Answer answer = Ask(CMD_TEST_CONNECTION);
    // Only an answer missing without a stop marks the module as absent, so a stopped run is never
    // reported as having no module.
    m_report.noModule = !answer.Came() && !m_stopped;
    // Reauthorized whatever came back, and before Usable can return early, so the session the test
    // began has the operator's password for every check after it.
    Reauthorize();
    if (!Usable(TestConnection, answer)) {
        return;
    }
    // The whole RET must be 0 here, not only its low byte.
    if (answer.Word(OFFSET_DATA) == 0) {
        Pass(TestConnection, CommandLabel(CMD_TEST_CONNECTION) + ": RET 0000");
    } else {
        Fail(TestConnection, CommandLabel(CMD_TEST_CONNECTION) + ": RET " + Hex4(answer.Word(OFFSET_DATA)) + ": " +
                                 PacketBytes(answer.packets.back()));
    }
}

void ConformanceRunner::CheckQueries() {
    if (!Begin(Queries)) {
        return;
    }
    for (const Query& query : kQueries) {
        const Answer answer = Ask(query.code);
        const auto setting =
            std::find_if(kSettings, std::end(kSettings), [&](const Setting& s) { return s.get == query.code; });
        // An accepted get of a setting records its original here; without it the set-and-get and
        // refusal checks of that setting skip.
        if (setting != std::end(kSettings) && answer.Accepted()) {
            m_originals[static_cast<std::size_t>(setting - kSettings)].value = answer.Value();
        }
        if (!Usable(Queries, answer)) {
            continue;
        }
        const std::string label = CommandLabel(query.code);
        if (answer.Accepted()) {
            Pass(Queries, label + ": " + Said(answer));
        } else if (query.mayRefuse && (answer.Value() & 0xFF) == *query.mayRefuse) {
            Pass(Queries, label + ": " + ErrorLabel(answer.Value()));
        } else {
            Fail(Queries,
                 label + ": refused with " + ErrorLabel(answer.Value()) + ": " + PacketBytes(answer.packets.back()));
        }
    }
}

Answer ConformanceRunner::SetSetting(std::size_t setting, int value) {
    // The value goes out as one word, out-of-range requests included.
    Answer answer = Ask(kSettings[setting].set, {static_cast<std::uint16_t>(value)});
    // Unless it was refused, the module may hold the new value now.
    if (!answer.Refused()) {
        m_originals[setting].changed = true;
    }
    return answer;
}

bool ConformanceRunner::PutBack(std::size_t setting) {
    Original& original = m_originals[setting];
    // Nothing was changed, so there is nothing to put back, and that counts as success.
    if (!original.changed) {
        return true;
    }
    // Without a read original there is no value to return to; MaySend lets this through after a
    // first stop only while restoring.
    if (!original.value || !MaySend()) {
        return false;
    }
    const Setting& s = kSettings[setting];
    if (!Ask(s.set, {*original.value}).Accepted()) {
        return false;
    }
    const Answer readBack = Ask(s.get);
    // It stays marked as changed unless the read-back is accepted and equal, so a later PutBack
    // tries again.
    original.changed = !readBack.Accepted() || readBack.Value() != *original.value;
    return !original.changed;
}

void ConformanceRunner::CheckSetGet(std::size_t setting) {
    const Setting& s = kSettings[setting];
    if (!Begin(s.setGet)) {
        return;
    }
    const std::optional<std::uint16_t> original = m_originals[setting].value;
    if (!original) {
        Skip(s.setGet, Format("the %s could not be read first, so it is not changed", s.name));
        return;
    }
    // One step away, always inside the range: security level 3 becomes 4, 5 becomes 4; finger
    // time-out 60 becomes 59.
    const int value = *original < s.high ? *original + 1 : *original - 1;
    const Answer set = SetSetting(setting, value);
    // Set only once the read-back could be judged, so the pass for putting back never stands
    // alone.
    bool judged = false;
    if (Usable(s.setGet, set)) {
        if (!set.Accepted()) {
            Fail(s.setGet, CommandLabel(s.set) + Format(" %d: refused with ", value) + ErrorLabel(set.Value()));
        } else if (const Answer get = Ask(s.get); Usable(s.setGet, get)) {
            judged = true;
            if (get.Accepted() && get.Value() == value) {
                Pass(s.setGet, Format("%s %u: set %d, read back %u", s.name, *original, value, get.Value()));
            } else if (get.Accepted()) {
                Fail(s.setGet, Format("%s set to %d, read back %u: ", s.name, value, get.Value()) +
                                   PacketBytes(get.packets.back()));
            } else {
                Fail(s.setGet, CommandLabel(s.get) + ": refused with " + ErrorLabel(get.Value()));
            }
        }
    }
    // Said only beside a judgement: on its own it would pass a check that judged nothing.
    if (m_originals[setting].changed && PutBack(setting) && judged) {
        Pass(s.setGet, Format("%s %u set again, and read back", s.name, *original));
    }
}

void ConformanceRunner::JudgeRefusal(CheckId id, const std::string& request, const Answer& answer,
                                     std::uint8_t expected) {
    if (!Usable(id, answer)) {
        return;
    }
    // An out-of-range request that is accepted fails; a refusal with another code only warns,
    // since refusing was right.
    if (answer.Accepted()) {
        Fail(id, request + ": accepted: " + PacketBytes(answer.packets.back()));
    } else if ((answer.Value() & 0xFF) == expected) {
        Pass(id, request + ": refused with " + ErrorLabel(expected));
    } else {
        Warn(id, request + ": refused, but with " + ErrorLabel(answer.Value()) + " where " + ErrorLabel(expected) +
                     " was expected");
    }
}

void ConformanceRunner::CheckRefusals(std::size_t setting) {
    const Setting& s = kSettings[setting];
    if (!Begin(s.refuse)) {
        return;
    }
    if (!m_originals[setting].value) {
        Skip(s.refuse, Format("the %s could not be read first: a request it accepted could not be undone", s.name));
        return;
    }
    // Negative entries are skipped, and nothing more goes out after a stop or a lost line.
    for (const int value : s.outOfRange) {
        if (value >= 0 && CanSend()) {
            JudgeRefusal(s.refuse, CommandName(s.set) + Format(" %d", value), SetSetting(setting, value), s.refusal);
        }
    }
    // Any request not refused marked the original as changed, so this sets it back even when a
    // module accepted an out-of-range value.
    PutBack(setting);
}
