/*
 * Writes templates into a module's slots, with one SlotWriter for each slot. Write first asks the
 * slot's status. For a full slot it reads the template, compares it with the new one, and then
 * skips, or keeps the old template through the sink and clears the slot. It then writes the new
 * template and reads it back. Every command goes through Run, which records a line failure and
 * returns nothing. Before each command, Done presets the status and reason that should describe
 * the slot if the line fails at that step, so an early return of m_outcome reports the slot
 * truthfully. RestoreTemplates runs the slots in order and stops at the first line failure.
 */
#include "templates/TemplateRestore.h"

#include "protocol/CommandSet.h"

namespace {

constexpr const char* kKeepFailed = "its template could not be kept, so it was not replaced";
constexpr const char* kReadBackDiffers = "the template read back differs from the one written";

class SlotWriter {
public:
    // m_outcome starts as Failed with a line-failure reason: a line that fails on the very first
    // command leaves the slot as it was.
    SlotWriter(const ModuleLine& line, const SlotTemplate& item, RestoreSink& sink)
        : m_line(line), m_item(item), m_sink(sink) {
        m_outcome.write.slot = item.slot;
        m_outcome.write.reason = "the line failed";
    }

    SlotWriteOutcome Write(bool overwrite) {
        // Only a status value of 1 counts as a full slot. Any other value goes straight to the
        // write, with no old template.
        const std::optional<CommandOutcome> status = Run(CMD_GET_TEMPLATE_STATUS);
        if (!status) {
            return m_outcome;
        }
        if (!status->Succeeded()) {
            return Done(SlotWriteStatus::Failed, status->Reason());
        }
        std::optional<TemplateRecord> old;
        if (status->Value() == 1) {
            const std::optional<CommandOutcome> read = Run(CMD_READ_TEMPLATE);
            if (!read) {
                return m_outcome;
            }
            if (!read->Succeeded() || !read->received) {
                return Done(SlotWriteStatus::Failed, read->Reason());
            }
            // An identical template means nothing needs to be written, whether or not overwriting
            // was asked for.
            if (*read->received == m_item.record) {
                return Done(SlotWriteStatus::AlreadyThere);
            }
            if (!overwrite) {
                return Done(SlotWriteStatus::Skipped,
                            "it holds another template; --overwrite replaces it and keeps the old one");
            }
            // The old template is handed to the sink before the clear. If the sink cannot keep it,
            // the slot is never touched.
            if (!m_sink.KeepReplaced(m_item.slot, *read->received)) {
                return Done(SlotWriteStatus::Failed, kKeepFailed);
            }
            // From the clear on the slot may be empty, and its write must follow even after a first stop:
            // a module that took the clear has emptied it whether or not its answer is heard.
            old = read->received;
            // The preset LeftEmpty status is what PutBackIfEmpty snapshots if the clear's answer
            // is lost.
            Done(SlotWriteStatus::LeftEmpty, "the line failed while the slot was being cleared");
            const std::optional<CommandOutcome> clear = Run(CMD_CLEAR_TEMPLATE, {}, true);
            if (!clear) {
                return PutBackIfEmpty(*old);
            }
            if (!clear->Succeeded()) {
                return AfterRefusedClear(*old, clear->Reason());
            }
        }
        return WriteAndVerify(old);
    }

private:
    // The command's outcome; nothing when the line failed or the work was stopped, which ends the slot's
    // write. A finishing command goes on after a first stop: the slot must not be left half written.
    std::optional<CommandOutcome> Run(std::uint16_t code, const TemplateRecord& record = {}, bool finishing = false) {
        CommandOutcome outcome = RunModuleCommand(m_line, code, m_item.slot, record, finishing);
        if (outcome.LineFailed()) {
            // Only while the status is still the constructor's Failed does the failing command's
            // own reason replace the preset reason. A status preset by Done keeps its preset
            // reason.
            if (m_outcome.write.status == SlotWriteStatus::Failed) {
                m_outcome.write.reason = outcome.Reason();
            }
            m_outcome.lineFailed = true;
            m_outcome.lineFailure = std::move(outcome);
            return std::nullopt;
        }
        return outcome;
    }

    SlotWriteOutcome Done(SlotWriteStatus status, std::string reason = {}) {
        m_outcome.write.status = status;
        m_outcome.write.reason = std::move(reason);
        return m_outcome;
    }

    // A clear answered with an error may have emptied the slot all the same: "failed" is said only of a
    // slot the module still calls full; an emptied one gets its old template back.
    SlotWriteOutcome AfterRefusedClear(const TemplateRecord& old, const std::string& refusal) {
        // If the status query below loses the line, the slot is reported as possibly emptied.
        Done(SlotWriteStatus::LeftEmpty, refusal + "; the line failed before the slot's status was known");
        const std::optional<CommandOutcome> status = Run(CMD_GET_TEMPLATE_STATUS, {}, true);
        if (!status) {
            return m_outcome;
        }
        if (!status->Succeeded()) {
            return Done(SlotWriteStatus::LeftEmpty, refusal + "; its status is not known: " + status->Reason());
        }
        // A nonzero status means the module still calls the slot full, so the refused clear
        // changed nothing.
        if (status->Value() != 0) {
            return Done(SlotWriteStatus::Failed, refusal);
        }
        const std::string emptied = refusal + ", yet the slot was emptied";
        Done(SlotWriteStatus::LeftEmpty, emptied + "; the line failed while the old template was written back");
        const std::optional<CommandOutcome> back = Run(CMD_WRITE_TEMPLATE, old, true);
        if (!back) {
            return m_outcome;
        }
        // Whichever way the write-back goes, both reasons say that the clear was refused yet
        // emptied the slot.
        return back->Succeeded() ? Done(SlotWriteStatus::RolledBack, emptied + "; the old template was written back")
                                 : Done(SlotWriteStatus::LeftEmpty, emptied + "; " + back->Reason());
    }

    // An answer about a cleared slot was lost: the slot's status decides. An empty slot gets its old template
    // back, so that a failed line leaves no slot empty that held a template; a full one is read, and the
    // report says which template it holds. Asked only while the work may still finish; otherwise (a second
    // stop, a line that is gone) the slot stays reported as possibly empty.
    SlotWriteOutcome PutBackIfEmpty(const TemplateRecord& old) {
        // The lost-answer report is snapshotted because Run and Done below overwrite m_outcome. It
        // is restored whenever the slot's state stays unknown or the write-back fails.
        const SlotWriteOutcome lost = m_outcome;
        const std::optional<CommandOutcome> status = Run(CMD_GET_TEMPLATE_STATUS, {}, true);
        if (!status || !status->Succeeded()) {
            m_outcome.write = lost.write;
            return m_outcome;
        }
        if (status->Value() != 0) {
            return WhatTheFullSlotHolds(old, lost.write.reason);
        }
        // The slot reads as empty, so the old template can be written without a clear.
        const std::optional<CommandOutcome> back = Run(CMD_WRITE_TEMPLATE, old, true);
        if (back && back->Succeeded()) {
            return Done(SlotWriteStatus::RolledBack, lost.write.reason + "; the old template was written back");
        }
        m_outcome.write = lost.write;
        return m_outcome;
    }

    // Reading the slot decides: the new template means Replaced, the old one means Failed, and
    // anything else means VerifyFailed.
    SlotWriteOutcome WhatTheFullSlotHolds(const TemplateRecord& old, const std::string& lost) {
        const std::string full = lost + "; the module says the slot is full";
        Done(SlotWriteStatus::VerifyFailed, full + ", and its template could not be read");
        const std::optional<CommandOutcome> read = Run(CMD_READ_TEMPLATE, {}, true);
        if (!read || !read->Succeeded() || !read->received) {
            return m_outcome;
        }
        if (*read->received == m_item.record) {
            return Done(SlotWriteStatus::Replaced, full + ": it holds the new template, read back the same");
        }
        if (*read->received == old) {
            return Done(SlotWriteStatus::Failed, full + ": it holds its old template still");
        }
        return Done(SlotWriteStatus::VerifyFailed, full + ": it holds another template than either");
    }

    // The new template reads back otherwise than it was written: the old one goes back in its place.
    SlotWriteOutcome PutOldBackAfter(const TemplateRecord& old, const std::string& why) {
        // The slot holds the mismatching template, so it is cleared before the old one goes back.
        const std::optional<CommandOutcome> clear = Run(CMD_CLEAR_TEMPLATE, {}, true);
        if (!clear) {
            return Done(SlotWriteStatus::LeftEmpty,
                        why + "; the line failed while the slot was cleared for the old one");
        }
        if (!clear->Succeeded()) {
            return Done(SlotWriteStatus::VerifyFailed,
                        why + "; the old template could not be put back: " + clear->Reason());
        }
        const std::optional<CommandOutcome> back = Run(CMD_WRITE_TEMPLATE, old, true);
        if (!back) {
            return Done(SlotWriteStatus::LeftEmpty, why + "; the line failed while the old template was written back");
        }
        // Even with the old template restored, the status stays VerifyFailed, because the new
        // template did not go in as written.
        return back->Succeeded() ? Done(SlotWriteStatus::VerifyFailed, why + "; the old template was written back")
                                 : Done(SlotWriteStatus::LeftEmpty, why + "; " + back->Reason());
    }

    SlotWriteOutcome WriteAndVerify(const std::optional<TemplateRecord>& old) {
        if (old) {
            // The LeftEmpty preset is only needed when the slot was cleared. An empty slot that
            // was never touched keeps the Failed preset.
            Done(SlotWriteStatus::LeftEmpty, "the line failed after the slot was cleared");
        }
        // The write is marked finishing only after a clear, because only then would stopping leave
        // a template-less slot.
        const std::optional<CommandOutcome> write = Run(CMD_WRITE_TEMPLATE, m_item.record, old.has_value());
        if (!write) {
            // With a cleared slot, a lost answer is settled by asking the slot's status. Without
            // one, the slot was empty before, and m_outcome already says the line failed.
            return old ? PutBackIfEmpty(*old) : m_outcome;
        }
        if (!write->Succeeded()) {
            if (!old) {
                return Done(SlotWriteStatus::Failed, write->Reason());
            }
            // The new template was refused on the cleared slot, so the old one is written straight
            // back.
            const std::optional<CommandOutcome> back = Run(CMD_WRITE_TEMPLATE, *old, true);
            if (!back) {
                return m_outcome;
            }
            return back->Succeeded() ? Done(SlotWriteStatus::RolledBack, write->Reason())
                                     : Done(SlotWriteStatus::LeftEmpty, write->Reason() + "; " + back->Reason());
        }
        // The read-back is finishing even for a slot that was empty, since the new template is
        // already in.
        const std::optional<CommandOutcome> check = Run(CMD_READ_TEMPLATE, {}, true);
        if (!check) {
            // The new template went in; only its check is missing.
            Done(SlotWriteStatus::VerifyFailed, "the line failed before the template was read back");
            return m_outcome;
        }
        if (!check->Succeeded() || !check->received) {
            return Done(SlotWriteStatus::VerifyFailed, check->Reason());
        }
        // With a replaced template, a mismatch restores the old one. A slot that was empty just
        // reports the mismatch.
        if (*check->received != m_item.record) {
            return old ? PutOldBackAfter(*old, kReadBackDiffers)
                       : Done(SlotWriteStatus::VerifyFailed, kReadBackDiffers);
        }
        return Done(old ? SlotWriteStatus::Replaced : SlotWriteStatus::Written);
    }

    const ModuleLine& m_line;
    const SlotTemplate& m_item;
    RestoreSink& m_sink;
    // The outcome is built up across every step of one slot and returned by copy from each exit.
    SlotWriteOutcome m_outcome;
};

}  // namespace

// Skipped, Failed, RolledBack, LeftEmpty and VerifyFailed all count as failures here.
bool WriteSucceeded(SlotWriteStatus status) {
    return status == SlotWriteStatus::Written || status == SlotWriteStatus::Replaced ||
           status == SlotWriteStatus::AlreadyThere || status == SlotWriteStatus::Cleared;
}

const char* SlotWriteStatusName(SlotWriteStatus status) {
    switch (status) {
        case SlotWriteStatus::Written:
            return "written";
        case SlotWriteStatus::Replaced:
            return "replaced";
        case SlotWriteStatus::AlreadyThere:
            return "already there";
        case SlotWriteStatus::Skipped:
            return "skipped";
        case SlotWriteStatus::Failed:
            return "failed";
        case SlotWriteStatus::RolledBack:
            return "rolled back";
        case SlotWriteStatus::LeftEmpty:
            return "LEFT EMPTY";
        case SlotWriteStatus::VerifyFailed:
            return "verify failed";
        case SlotWriteStatus::Cleared:
            return "cleared";
    }
    // Fallback for a value outside the enumerators.
    return "failed";
}

SlotReport ReportOf(const SlotWrite& write, std::string from) {
    return {write.slot, std::move(from), SlotWriteStatusName(write.status), write.reason, WriteSucceeded(write.status)};
}

SlotWriteOutcome WriteSlotTemplate(const ModuleLine& line, const SlotTemplate& item, bool overwrite,
                                   RestoreSink& sink) {
    return SlotWriter(line, item, sink).Write(overwrite);
}

RestoreOutcome RestoreTemplates(const ModuleLine& line, std::span<const SlotTemplate> templates, bool overwrite,
                                RestoreSink& sink) {
    RestoreOutcome outcome;
    for (const SlotTemplate& item : templates) {
        SlotWriteOutcome one = WriteSlotTemplate(line, item, overwrite, sink);
        outcome.writes.push_back(one.write);
        // The sink hears every slot that was tried, including the one where the line failed.
        sink.Written(one.write);
        if (one.lineFailed) {
            outcome.lineFailed = true;
            outcome.lineFailure = std::move(one.lineFailure);
            // The slots after stoppedAt are not tried and get no entry in writes.
            outcome.stoppedAt = item.slot;
            break;
        }
    }
    return outcome;
}
