#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "python/binding/Interrupts.h"
#include "quillon/Errors.h"
#include "quillon/Module.h"

// The parts of the _quillon module, each bound by a function of its own.

namespace quillon::python {

namespace py = pybind11;

void BindExceptions(py::module_& module);
void BindModule(py::module_& module);
void BindTools(py::module_& module);
void BindConformance(py::module_& module);
void BindBackup(py::module_& module);

// How long opening a bridge's address may take by default, in seconds.
inline constexpr double kDefaultConnectSeconds = 5.0;

// The network options of a port, from Python's keywords: connect_timeout in seconds, and the TLS files.
NetworkOptions NetworkOf(double connectTimeout, const std::optional<std::string>& ca,
                         const std::optional<std::string>& cert, const std::optional<std::string>& key);

// A call that may wait on the line, made with the GIL released; Ctrl+C on the main thread cancels it through
// `watch`, and then comes out as the KeyboardInterrupt Python raises for it rather than as a cancel.
template <class Work>
auto Blocking(InterruptWatch& watch, Work&& work) -> decltype(work()) {
    const InterruptWatch::Scope scope(watch);
    try {
        const py::gil_scoped_release release;
        return work();
    } catch (const Cancelled&) {
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
        throw;
    }
}

}  // namespace quillon::python
