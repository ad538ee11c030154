/*
 * Turns the words of backup, restore or clone into a TemplateRequest, and builds each command's
 * option help from the same rows. TemplateRows makes an option table whose callbacks write
 * straight into a request. ParseTemplateRequest runs that table over the words after the name,
 * Check then enforces what no single option can, and only then is the folder taken. The help
 * functions build the same rows over a throwaway request, so the help lists exactly the options
 * the parser takes for that command.
 */
#include <cstdlib>
#include <optional>

#include "base/Numbers.h"
#include "base/OptionTable.h"
#include "base/StringFormat.h"
#include "cli/commands/TemplateCommands.h"
#include "protocol/CommandSet.h"
#include "templates/SlotList.h"

namespace {

// A shift of slots: a whole number, with a sign or not, less than the slots there are.
std::optional<int> SlotOffset(std::string_view text) {
    // A leading sign is stripped before the range check: "+5" gives 5, "-5" gives -5 and "-0"
    // gives 0. The accepted range is therefore 1 - MAX_TEMPLATE_NO to MAX_TEMPLATE_NO - 1.
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    const std::optional<std::uint64_t> size = WholeNumber(text, 0, MAX_TEMPLATE_NO - 1);
    if (!size) {
        return std::nullopt;
    }
    const auto offset = static_cast<int>(*size);
    return negative ? -offset : offset;
}

// Text that must not be empty.
OptionRow Named(const char* name, const char* value, const char* help, const char* refused, std::string& into) {
    return {.name = name,
            .value = value,
            .help = help,
            .type = TextOption{[&into](const std::string& text) -> Status {
                // The text is stored even when empty. The Failure carries no reason of its own,
                // leaving the message to the row's refused text.
                into = text;
                return text.empty() ? Status(Failure{}) : Status();
            }},
            .refused = refused};
}

// The options each of the three takes.
std::vector<OptionRow> TemplateRows(TemplateRequest& request) {
    // Every callback captures request by reference, so the request must outlive any table built
    // from these rows. All three commands take --slots. The rows after it depend on kind, and
    // their order is the order of the help.
    std::vector<OptionRow> rows = {
        {.name = "--slots",
         .value = "LIST",
         .help = "only these slots: 1-100,205 (default: all)",
         .type = TextOption{[&request](const std::string& text) -> Status {
             Result<std::vector<int>> slots = ParseSlotList(text);
             if (!slots) {
                 return Failure{"--slots: " + slots.Reason()};
             }
             // Only a list that parsed replaces the default of every slot. slotsText keeps the
             // list as written, in place of "all".
             request.slots = std::move(*slots);
             request.slotsText = text;
             return {};
         }}},
    };
    if (request.kind == TemplateCommandKind::Restore) {
        rows.push_back({.name = "--offset",
                        .value = "N",
                        .help = "a backup's slot S goes into slot S + N",
                        .type = TextOption{[&request](const std::string& text) -> Status {
                            const std::optional<int> offset = SlotOffset(text);
                            // An invalid offset leaves 0 and fails with no reason. The refused
                            // text below states the same bounds that SlotOffset checks.
                            request.offset = offset.value_or(0);
                            return offset ? Status() : Status(Failure{});
                        }},
                        .refused = Format("--offset needs a whole number from %d to %d", 1 - MAX_TEMPLATE_NO,
                                          MAX_TEMPLATE_NO - 1)});
    }
    if (request.kind == TemplateCommandKind::Clone) {
        rows.push_back(Named("--from", "PORT", "the module read", "--from needs a port", request.from));
        rows.push_back(Named("--to", "PORT", "the module written", "--to needs a port", request.to));
    }
    if (request.kind == TemplateCommandKind::Restore) {
        rows.push_back({.name = "--allow-incomplete",
                        .help = "restore a backup that stopped before its end, as far as it goes\n(without it such "
                                "a backup is refused, exit 1)",
                        .type = FlagOption{[&request] { request.allowIncomplete = true; }}});
    }
    // Restore and clone can both meet a full slot, so both take --overwrite and --keep. Only the
    // default folder named in --keep's help differs.
    if (request.kind != TemplateCommandKind::Backup) {
        rows.push_back({.name = "--overwrite",
                        .help = "a full slot's template is kept, then replaced; without it a full slot\nis skipped",
                        .type = FlagOption{[&request] { request.overwrite = true; }}});
        rows.push_back(Named("--keep", "DIR",
                             request.kind == TemplateCommandKind::Restore
                                 ? "where the templates --overwrite replaces are kept (default: the\nbackup's folder)"
                                 : "where the templates --overwrite replaces are kept (default:\n"
                                   "~/.local/share/quillon/replaced)",
                             "--keep needs a folder", request.keepIn));
    }
    return rows;
}

std::string OptionsHelp(TemplateCommandKind kind) {
    // The request exists only so the rows can be built; nothing parsed into it is read.
    TemplateRequest unused;
    unused.kind = kind;
    return OptionTable(TemplateRows(unused)).Help();
}

Status Check(const TemplateRequest& request, const std::string& name, const std::vector<std::string>& positional) {
    // Clone takes its ports from --from and --to and accepts no positional word. Cloning a port
    // onto itself is refused.
    if (request.kind == TemplateCommandKind::Clone) {
        if (!positional.empty()) {
            return Failure{"unexpected argument '" + positional.front() + "' after clone"};
        }
        if (request.from.empty() || request.to.empty()) {
            return Failure{"clone needs --from PORT and --to PORT"};
        }
        if (request.from == request.to) {
            return Failure{"clone needs two different ports"};
        }
        return {};
    }
    // Backup and restore take exactly one word, the folder. A second word is unexpected, and no
    // word or an empty one counts as missing.
    if (positional.size() > 1) {
        return Failure{"unexpected argument '" + positional[1] + "' after " + name};
    }
    if (positional.empty() || positional.front().empty()) {
        return Failure{name + " needs a folder"};
    }
    return {};
}

}  // namespace

Result<TemplateRequest> ParseTemplateRequest(std::span<const std::string> words) {
    TemplateRequest request;
    const std::string& name = words[0];
    // Any name other than backup or restore is taken as clone.
    request.kind = name == "backup"    ? TemplateCommandKind::Backup
                   : name == "restore" ? TemplateCommandKind::Restore
                                       : TemplateCommandKind::Clone;
    // Every slot is set before parsing, so a --slots, whose callback replaces the list, wins.
    request.slots = AllSlots();
    const Result<std::vector<std::string>> positional = OptionTable(TemplateRows(request)).ParseAll(words.subspan(1));
    if (!positional) {
        return Failure{positional.Reason()};
    }
    if (Status checked = Check(request, name, *positional); !checked) {
        return Failure{checked.Reason()};
    }
    // Check has already required exactly one non-empty positional word here, so front() is the
    // folder.
    if (request.kind != TemplateCommandKind::Clone) {
        request.folder = positional->front();
    }
    return request;
}

std::string BackupOptionsHelp() {
    return OptionsHelp(TemplateCommandKind::Backup);
}

std::string RestoreOptionsHelp() {
    return OptionsHelp(TemplateCommandKind::Restore);
}

std::string CloneOptionsHelp() {
    return OptionsHelp(TemplateCommandKind::Clone);
}
