#pragma once

#include <optional>
#include <string>

#include "python/binding/Bindings.h"
#include "quillon/Module.h"
#include "quillon/Template.h"

namespace quillon::python {

// A module as Python holds it: the module, and the watch through which Ctrl+C cancels its calls.
struct ModuleHandle {
    ModuleHandle() : watch([this] { module.Cancel(); }) {}

    Module module;
    InterruptWatch watch;  // destroyed first: its thread may cancel the module until then
};

// Bytes, a bytearray or a memoryview of a template: 498 bytes whose checksum matches.
Template TemplateFrom(const py::buffer& data);
py::bytes BytesOf(const Template& record);

// Python's callables as the library's handlers; none for None. They run with the GIL taken again.
PromptHandler PromptsTo(const py::object& onPrompt);
IdentifyHandler ResultsTo(const py::object& onResult);

}  // namespace quillon::python
