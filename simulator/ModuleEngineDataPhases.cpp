// The commands whose template follows in a data packet: Write Template, Verify Downloaded Feature and
// Identify Downloaded Feature. The command announces the template's size and is answered at once;
// the data packet that follows is answered in a data packet.

#include <algorithm>

#include "protocol/CommandSet.h"
#include "protocol/PacketBuilder.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/ModuleEngine.h"
#include "simulator/ResponseRet.h"

namespace sim {

namespace {

// Copies exactly record.size() bytes from the front of the span, and copy_n does not check the
// span's length, so each caller checks the length against TEMPLATE_SIZE first.
TemplateRecord RecordIn(std::span<const std::uint8_t> bytes) {
    TemplateRecord record{};
    std::copy_n(bytes.begin(), record.size(), record.begin());
    return record;
}

// Write Template and Identify Downloaded send a word in front of the template.
struct NumberedTemplate {
    std::uint16_t word = 0;
    TemplateRecord record{};
};

// Only a span of exactly TEMPLATE_SIZE + 2 bytes is accepted: the first two bytes are the word,
// read with ReadWord at offset 0, and the rest is the template. Any shorter or longer span gives
// nullopt, which callers answer with ERR_INVALID_PARAMETER.
std::optional<NumberedTemplate> NumberedTemplateIn(std::span<const std::uint8_t> dat) {
    if (dat.size() != TEMPLATE_SIZE + 2) {
        return std::nullopt;
    }
    return NumberedTemplate{ReadWord(dat.data(), 0), RecordIn(dat.subspan(2))};
}

}  // namespace

void ModuleEngine::OpenDataPhase(const Command& command) {
    // The opener must carry a word that equals TEMPLATE_SIZE. A command without a word (LEN other
    // than 2), or one announcing another size, is refused and opens no data phase, so a data
    // packet sent after it is refused by OnDataPacket.
    if (!command.HasWord() || command.param != TEMPLATE_SIZE) {
        Fail(command.code, ERR_INVALID_PARAMETER);
        return;
    }
    Succeed(command.code, {command.param});
    // An identify download numbers its two templates from 1.
    const std::uint16_t firstPart = command.code == CMD_IDENTIFY_DOWNLOADED_FEATURE ? 1 : 0;
    // This replaces any data phase already open. The part is 0 for Write Template and Verify,
    // which never read it.
    m_awaitedData = AwaitedData{command.code, firstPart, {}};
}

void ModuleEngine::OnDataPacket(const HostPacket& packet, Millis now) {
    // A data packet is taken only when its code matches the phase that is open. Otherwise it gets
    // a data failure, and any open phase stays as it was.
    if (!m_awaitedData || m_awaitedData->code != packet.code) {
        SendDataFailure(packet.code, ERR_INVALID_PARAMETER);
        return;
    }
    // The phase is used up before dispatch, so any failure below ends it and the host must send
    // the command again. Only the identify path opens it again, for part 2.
    AwaitedData awaited = std::move(*m_awaitedData);
    m_awaitedData.reset();
    const std::uint16_t len = ReadWord(packet.bytes.data(), OFFSET_LEN);
    const auto dat = std::span<const std::uint8_t>(packet.bytes).subspan(OFFSET_DATA, len);
    // A code outside these three gets no answer.
    switch (awaited.code) {
        case CMD_WRITE_TEMPLATE:
            WriteDownloadedTemplate(dat);
            return;
        case CMD_VERIFY_DOWNLOADED_FEATURE:
            VerifyDownloadedTemplate(dat, now);
            return;
        case CMD_IDENTIFY_DOWNLOADED_FEATURE:
            IdentifyDownloadedTemplate(dat, std::move(awaited), now);
            return;
    }
}

// The checks run in a fixed order, and the first one that fails picks the error: shape, slot
// number, template data, then an occupied slot. A stored template is never overwritten here. On
// success the slot number is echoed back.
void ModuleEngine::WriteDownloadedTemplate(std::span<const std::uint8_t> dat) {
    const std::uint16_t code = CMD_WRITE_TEMPLATE;
    const auto given = NumberedTemplateIn(dat);
    if (!given) {
        SendDataFailure(code, ERR_INVALID_PARAMETER);
    } else if (!IsValidSlot(given->word)) {
        SendDataFailure(code, ERR_INVALID_TEMPLATE_NO);
    } else if (!IsModuleTemplate(given->record)) {
        SendDataFailure(code, ERR_INVALID_TEMPLATE_DATA);
    } else if (m_state.templateSlots.Find(given->word) != nullptr) {
        SendDataFailure(code, ERR_TEMPLATE_ALREADY_EXISTS);
    } else {
        m_state.templateSlots.Store(given->word, given->record);
        SendData(code, RET_SUCCESS, Words({given->word}));
    }
}

// The template alone; the outcome follows a capture.
void ModuleEngine::VerifyDownloadedTemplate(std::span<const std::uint8_t> dat, Millis now) {
    const std::uint16_t code = CMD_VERIFY_DOWNLOADED_FEATURE;
    if (dat.size() != TEMPLATE_SIZE) {
        SendDataFailure(code, ERR_INVALID_PARAMETER);
        return;
    }
    const TemplateRecord record = RecordIn(dat);
    if (!IsModuleTemplate(record)) {
        SendDataFailure(code, ERR_INVALID_TEMPLATE_DATA);
        return;
    }
    // StartJob resets m_job, so the template has to be put in after it. The outcome goes out as a
    // data packet because StartJob sets answersWithData for this kind.
    StartJob(JobKind::VerifyDownloaded, code, now);
    m_job.downloaded = {record};
}

// Template 1, then template 2, each with its number; then a capture.
void ModuleEngine::IdentifyDownloadedTemplate(std::span<const std::uint8_t> dat, AwaitedData awaited, Millis now) {
    const std::uint16_t code = CMD_IDENTIFY_DOWNLOADED_FEATURE;
    const auto given = NumberedTemplateIn(dat);
    // The word must be the part that is expected: 1 first, then 2. If the host sends part 2 first,
    // it fails, and since OnDataPacket has already closed the phase, the whole download starts
    // over.
    if (!given || given->word != awaited.part) {
        SendDataFailure(code, ERR_INVALID_PARAMETER);
        return;
    }
    if (!IsModuleTemplate(given->record)) {
        SendDataFailure(code, ERR_INVALID_TEMPLATE_DATA);
        return;
    }
    awaited.downloaded.push_back(given->record);
    // After part 1, the phase opens again, expecting part 2 and carrying the first template. The
    // answer is the word 1.
    if (awaited.part == 1) {
        m_awaitedData = AwaitedData{code, 2, std::move(awaited.downloaded)};
        SendData(code, RET_SUCCESS, Words({1}));
        return;
    }
    // The download status goes out now. StartJob then resets m_job, so the two templates are moved
    // in after it. The match later goes out as a response, not as data.
    SendData(code, RET_SUCCESS, Words({STATUS_DOWNLOAD_SUCCESS}));
    StartJob(JobKind::IdentifyDownloaded, code, now);
    m_job.downloaded = std::move(awaited.downloaded);
}

}  // namespace sim
