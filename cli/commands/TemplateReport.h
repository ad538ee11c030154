#pragma once

#include <string>
#include <vector>

#include "templates/ModuleClone.h"
#include "templates/ReplacedTemplates.h"
#include "templates/TemplateRestore.h"

struct CommandOutcome;
struct FleetModule;
class InterruptWatch;
class PortOutput;
class ProgressMeter;

// What backup, restore and clone say alike.

// Said aside: on standard error, or as a JSON event.
void Warn(PortOutput& output, const std::string& text);
// A module's refusal is its failure (1); a failed line is told as every command tells it.
int QueryFailed(FleetModule& module, const CommandOutcome& failed);
// The slots as a table (text) or as one event a slot (JSON), then the summary as the command's result.
int Report(PortOutput& output, const std::string& command, const std::vector<SlotReport>& slots, int exitCode);
// Where the templates an overwrite replaced are kept; a template that could not be kept is a file's
// failure (4).
int TellKept(PortOutput& output, const KeptReplaced& kept, int exitCode);

// What quillonctl hears of templates as they move: each slot a step of the progress, at once a slot that
// may be empty now, and why the work stopped.
class TransferProgress : public CloneListener {
public:
    explicit TransferProgress(FleetModule& module);

    void Planned(std::size_t slots) override;
    void Kept(int slot) override;
    void KeptIn(const std::string& folder) override;
    void Written(const SlotWrite& write) override;
    std::string LineStopReason() const override;

private:
    ProgressMeter& m_progress;
    PortOutput& m_output;
    const InterruptWatch& m_watch;
    std::string m_keptFolder;
};
