#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/PortOpening.h"
#include "session/ModuleCommand.h"

class CtlOutput;
class CtlSession;
class InterruptWatch;
class ProgressMeter;

// backup, restore and clone: quillonctl's side of moving templates between modules and folders. What
// is done on the line is the host's; here are the folders, the files, the manifest and the report.

enum class TemplateCommandKind { Backup, Restore, Clone };

struct TemplateRequest {
    TemplateCommandKind kind = TemplateCommandKind::Backup;
    std::string folder;
    std::vector<int> slots;  // the slots asked for; every slot unless --slots
    std::string slotsText = "all";
    int offset = 0;  // restore: a backup's slot N goes into slot N + offset
    bool overwrite = false;
    std::string keepIn;  // where the templates that an overwrite replaces are kept: empty for the default
    std::string from;    // clone
    std::string to;
};

bool IsTemplateCommand(std::string_view word);
// The command and its words; false with the reason for a usage error.
bool ParseTemplateRequest(std::span<const std::string> words, TemplateRequest& request, std::string& error);
// "Usage: quillonctl backup DIR [--slots LIST]"
std::string TemplateUsageLine(TemplateCommandKind kind);

// One module at work: its open line (its output hears every exchange, its line watch may stop them), the
// session that tells a line failure, and the watch that says why work stopped.
struct ModuleWork {
    ModuleLine line;
    CtlOutput& output;
    CtlSession& session;
    const InterruptWatch& watch;
    PortTarget target;
    std::uint32_t baud = 0;
};

// Each returns the exit code. Progress is counted in slots.
int RunBackup(ModuleWork& work, const TemplateRequest& request, const std::string& folder, ProgressMeter& progress);
// Templates that --overwrite replaces are kept in a new folder in --keep DIR: by default the backup's
// folder for a restore, the working folder for a clone.
int RunRestore(ModuleWork& work, const TemplateRequest& request, ProgressMeter& progress);
int RunClone(ModuleWork& from, ModuleWork& to, const TemplateRequest& request, ProgressMeter& progress);
