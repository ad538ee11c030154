/*
 * Exposes the conformance run to Python. Run turns the keywords into ConformanceOptions and wraps
 * on_say so that it takes the GIL before it is called. It gives the run a Canceller of its own,
 * which a fresh InterruptWatch fires on Ctrl+C. No ModuleHandle is involved, so the watch is made
 * for each call and lives only as long as that call.
 */
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <functional>
#include <optional>
#include <string>

#include "python/binding/Bindings.h"
#include "quillon/Conformance.h"
#include "quillon/Module.h"

namespace quillon::python {

namespace {

// The parameters follow the keywords bound in BindConformance; the network ones are checked by
// NetworkOf, which throws InputError on a bad connect_timeout.
ConformanceResult Run(const std::string& port, bool finger, bool destructive, int repetitions, const py::object& baud,
                      const py::object& onSay, double connectTimeout, const std::optional<std::string>& ca,
                      const std::optional<std::string>& cert, const std::optional<std::string>& key) {
    ConformanceOptions options{.finger = finger,
                               .destructive = destructive,
                               .repetitions = repetitions,
                               .network = NetworkOf(connectTimeout, ca, cert, key)};
    // baud is either the string "auto", which becomes kAutoBaud, or an integer. Any other string,
    // or a value that is not an unsigned integer, fails in pybind11's cast before the run starts.
    options.baud =
        py::isinstance<py::str>(baud) && baud.cast<std::string>() == "auto" ? kAutoBaud : baud.cast<std::uint32_t>();
    // Stays empty when on_say is None, so the run gets an empty std::function.
    std::function<void(const std::string&)> say;
    if (!onSay.is_none()) {
        // The callback is called while Blocking has released the GIL, so it acquires the GIL
        // itself before calling into Python.
        say = [onSay](const std::string& text) {
            const py::gil_scoped_acquire gil;
            onSay(text);
        };
    }
    // The watch is declared after the canceller, so it is destroyed first: its thread is joined
    // before the canceller it calls goes away.
    Canceller canceller;
    InterruptWatch watch([&canceller] { canceller.Cancel(); });
    // Cancelled after Ctrl+C surfaces as KeyboardInterrupt; a result with .stopped is what the run
    // reports when it ends early without throwing.
    return Blocking(watch, [&] { return RunConformance(port, options, say, &canceller); });
}

}  // namespace

void BindConformance(py::module_& module) {
    py::enum_<Verdict>(module, "Verdict", "What a conformance check found.")
        .value("PASS", Verdict::Pass, "the module does as the protocol says")
        .value("FAIL", Verdict::Fail, "it does not")
        .value("WARN", Verdict::Warn, "it does, but in a way a host may trip over")
        .value("SKIP", Verdict::Skip, "not judged: it needs a finger or the destructive checks");
    py::class_<CheckResult>(module, "CheckResult", "One check of a conformance run.")
        .def_readonly("name", &CheckResult::name, "\"frame-response\" ...")
        .def_readonly("group", &CheckResult::group, "\"frame\" ...")
        .def_readonly("judges", &CheckResult::judges, "What it judges, in one line.")
        .def_readonly("verdict", &CheckResult::verdict, "A Verdict.")
        .def_readonly("evidence", &CheckResult::evidence, "The packets or figures it was judged by, a line each.")
        .def_readonly("seconds", &CheckResult::seconds, "How long it took.");
    py::class_<Latency>(module, "Latency", "From a command's last byte to its answer's first and last, in ms.")
        .def_readonly("command", &Latency::command, "The command measured.")
        .def_readonly("runs", &Latency::runs, "How often.")
        .def_readonly("first", &Latency::first, "To the answer's first byte: (least, median, most).")
        .def_readonly("last", &Latency::last, "To the answer's last byte: (least, median, most).");
    py::class_<ConformanceResult>(module, "ConformanceResult", "What a conformance run found.")
        .def_readonly("checks", &ConformanceResult::checks, "Every check, in the order of the report.")
        .def_readonly("latency", &ConformanceResult::latency, "The latency of each command measured.")
        .def_readonly("no_module", &ConformanceResult::noModule, "Nothing answered: no check could be judged.")
        .def_readonly("stopped", &ConformanceResult::stopped, "Cancelled before its end.")
        .def_readonly("not_restored", &ConformanceResult::notRestored,
                      "What the run changed on the module and could not put back.")
        .def("count", &ConformanceResult::Count, py::arg("verdict"), "How many checks came to this verdict.");
    // Only port is positional; the rest are keyword-only. By default baud is 115200 and
    // repetitions is 10.
    module.def("conformance", &Run, py::arg("port"), py::kw_only(), py::arg("finger") = false,
               py::arg("destructive") = false, py::arg("repetitions") = 10, py::arg("baud") = 115200,
               py::arg("on_say") = py::none(), py::arg("connect_timeout") = kDefaultConnectSeconds,
               py::arg("ca") = py::none(), py::arg("cert") = py::none(), py::arg("key") = py::none(),
               "Does the module on `port` speak the protocol? Every check, one after another, as quillonctl "
               "conformance runs them: nothing that could lose a template or lock the module unless "
               "destructive=True, and what the run changes is put back, after Ctrl+C too. finger=True: a person "
               "places a finger when on_say(text) asks for it. The port and the network keywords are those of "
               "open().");
}

}  // namespace quillon::python
