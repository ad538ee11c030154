#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/Result.h"

struct Invocation;

// backup, restore and clone: quillonctl's side of moving templates between modules and folders. What is
// done on the line and in the folders is templates/'s; here are the command's words and the report.

enum class TemplateCommandKind { Backup, Restore, Clone };

struct TemplateRequest {
    TemplateCommandKind kind = TemplateCommandKind::Backup;
    std::string folder;
    std::vector<int> slots;  // the slots asked for; every slot unless --slots
    std::string slotsText = "all";
    int offset = 0;  // restore: a backup's slot N goes into slot N + offset
    bool overwrite = false;
    bool allowIncomplete = false;  // restore: a backup that stopped before its end is restored as far as it goes
    std::string keepIn;            // where the templates that an overwrite replaces are kept: empty for the default
    std::string from;              // clone
    std::string to;
};

// The command and its words.
Result<TemplateRequest> ParseTemplateRequest(std::span<const std::string> words);

// The help of each one's options.
std::string BackupOptionsHelp();
std::string RestoreOptionsHelp();
std::string CloneOptionsHelp();

// The handlers. Each returns the exit code; progress is counted in slots. Templates that --overwrite
// replaces are kept in a new folder in --keep DIR: by default the backup's folder for a restore,
// DefaultKeepFolder for a clone.
int RunBackupCommand(const Invocation& invocation);
int RunRestoreCommand(const Invocation& invocation);
int RunCloneCommand(const Invocation& invocation);
