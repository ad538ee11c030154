// The templates the module holds: its slots, and the RAM record of the last Enroll And Store in RAM.

#include <algorithm>

#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleEngine.h"
#include "simulator/ResponseRet.h"

namespace sim {

// Refuses with ERR_INVALID_TEMPLATE_NO when the command has no word or the word is not a valid
// slot. The failure is already sent when this returns nullopt, so each caller just returns without
// answering again.
std::optional<int> ModuleEngine::SlotOf(const Command& command) {
    if (!command.HasWord() || !IsValidSlot(command.param)) {
        Fail(command.code, ERR_INVALID_TEMPLATE_NO);
        return std::nullopt;
    }
    return command.param;
}

void ModuleEngine::OnSlotCommand(const Command& command) {
    const std::uint16_t code = command.code;
    switch (code) {
        case CMD_CLEAR_TEMPLATE:
            if (const auto slot = SlotOf(command)) {
                if (!m_state.templateSlots.Erase(*slot)) {
                    Fail(code, ERR_TEMPLATE_ALREADY_EMPTY);
                } else {
                    Succeed(code, {command.param});
                }
            }
            return;
        case CMD_CLEAR_ALL_TEMPLATE:
            // The count is taken before Clear so the success can report how many templates were
            // removed: with 3 enrolled, the answer carries 3. With none enrolled, the answer is a
            // failure, not a success with 0.
            if (const int count = m_state.EnrolledCount(); count == 0) {
                Fail(code, ERR_ALL_TEMPLATES_EMPTY);
            } else {
                m_state.templateSlots.Clear();
                Succeed(code, {static_cast<std::uint16_t>(count)});
            }
            return;
        case CMD_GET_EMPTY_ID:
            // FirstEmpty gives nothing only when every slot holds a template, and that is the one
            // case answered with ERR_NO_EMPTY_TEMPLATE.
            if (const auto empty = m_state.templateSlots.FirstEmpty()) {
                Succeed(code, {static_cast<std::uint16_t>(*empty)});
            } else {
                Fail(code, ERR_NO_EMPTY_TEMPLATE);
            }
            return;
        case CMD_GET_ENROLL_COUNT:
            Succeed(code, {static_cast<std::uint16_t>(m_state.EnrolledCount())});
            return;
        case CMD_GET_TEMPLATE_STATUS:
            if (const auto slot = SlotOf(command)) {
                // Answers 1 for a stored template and 0 for an empty slot; a slot number out of
                // range has already failed in SlotOf.
                Succeed(code, {static_cast<std::uint16_t>(m_state.templateSlots.Find(*slot) != nullptr ? 1 : 0)});
            }
            return;
        case CMD_GET_BROKEN_TEMPLATE: {
            // How many stored templates fail their checksum, and the first of them.
            int count = 0;
            int first = 0;
            for (const auto& [slot, stored] : m_state.templateSlots) {
                if (!HasValidChecksum(stored)) {
                    // count++ == 0 holds only for the first broken template met, so first keeps
                    // that slot. With broken templates met at slots 4 and then 9, the answer is
                    // count 2 and first 4.
                    first = count++ == 0 ? slot : first;
                }
            }
            if (count == 0) {
                Fail(code, ERR_NO_BROKEN_TEMPLATE);
            } else {
                Succeed(code, {static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(first)});
            }
            return;
        }
        case CMD_READ_TEMPLATE:
            // The response, then a data packet with the slot and the template.
            if (const auto slot = SlotOf(command)) {
                const TemplateRecord* stored = m_state.templateSlots.Find(*slot);
                if (stored == nullptr) {
                    Fail(code, ERR_TEMPLATE_ALREADY_EMPTY);
                    return;
                }
                // The plain response goes out before the data packet, so the host sees them in
                // that order. The payload is the slot word followed by the stored template's
                // bytes.
                Succeed(code, {command.param});
                std::vector<std::uint8_t> payload = Words({command.param});
                payload.insert(payload.end(), stored->begin(), stored->end());
                SendData(code, RET_SUCCESS, payload);
            }
            return;
        case CMD_GET_ENROLL_DATA:
            // The response, then a data packet with the template alone.
            if (!m_state.ramRecord) {
                Fail(code, ERR_TEMPLATE_ALREADY_EMPTY);
                return;
            }
            Succeed(code);
            SendData(code, RET_SUCCESS,
                     std::vector<std::uint8_t>(m_state.ramRecord->begin(), m_state.ramRecord->end()));
            return;
    }
}

}  // namespace sim
