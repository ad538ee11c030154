/*
 * Binds the library's tools that need no open module: the simulated module, the packet decoder,
 * the prompt types, template files, the port scan and the library version. SimulatorHandle keeps
 * its Simulator in an optional, so close() can stop it while the Python object lives on; every
 * other member reaches the simulator through Running, which raises once it is stopped. decode
 * accepts text or any buffer and chooses between text and raw decoding from the type and the raw
 * flag. scan releases the GIL for the whole probe. BindTools is the one entry point and calls the
 * per-tool binders in turn.
 */
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/binding/ModuleHandle.h"
#include "quillon/Decode.h"
#include "quillon/Scan.h"
#include "quillon/Simulator.h"
#include "quillon/Version.h"

namespace quillon::python {

namespace {

// A simulated module as Python holds it: stopped by close(), or when the handle goes.
struct SimulatorHandle {
    // This is empty once close() or __exit__ has run. Resetting it destroys the Simulator, which
    // the docstring describes as its port hanging up.
    std::optional<Simulator> simulator;

    // Every member except close and __exit__ goes through this check. For example, after close(),
    // reading sim.port or calling place_finger(1) raises Error instead of touching a destroyed
    // simulator.
    Simulator& Running() {
        if (!simulator) {
            throw Error("the simulated module was stopped");
        }
        return *simulator;
    }
};

// NOLINTNEXTLINE(readability-function-size): the options one after another, as quillon-sim takes them
std::unique_ptr<SimulatorHandle> StartSimulator(int enrolled, int finger, const std::string& fingerMode, int placeDelay,
                                                int liftDelay, int fingerTimeout, int securityLevel, int deviceId,
                                                bool duplicationCheck, const std::vector<int>& brokenTemplates,
                                                const std::vector<std::string>& faults, bool pace,
                                                std::optional<int> latency, std::optional<int> processing,
                                                const std::vector<std::string>& pauses,
                                                std::optional<std::uint32_t> baud) {
    // Only the exact strings "auto" and "manual" pass, so "Manual" raises. The check runs before
    // any options are built.
    if (fingerMode != "auto" && fingerMode != "manual") {
        throw InputError("finger_mode is \"auto\" or \"manual\"");
    }
    // Designated initialisers must follow the declaration order of SimulatorOptions' members.
    // latency and processing stay optional, while a None baud is passed as 0.
    SimulatorOptions options{.enrolled = enrolled,
                             .brokenTemplates = brokenTemplates,
                             .finger = finger,
                             .manualFinger = fingerMode == "manual",
                             .placeDelayMs = placeDelay,
                             .liftDelayMs = liftDelay,
                             .fingerTimeout = fingerTimeout,
                             .securityLevel = securityLevel,
                             .deviceId = deviceId,
                             .duplicationCheck = duplicationCheck,
                             .faults = faults,
                             .pace = pace,
                             .latencyMs = latency,
                             .processingMs = processing,
                             .pauses = pauses,
                             .baud = baud.value_or(0)};
    // The handle is created empty and then the simulator is constructed in place. If that
    // construction throws, the unique_ptr frees the handle and Python receives the exception
    // instead of an object.
    auto handle = std::make_unique<SimulatorHandle>();
    handle->simulator.emplace(options);
    return handle;
}

// __enter__ returns the port string rather than the handle, so the usual form is with Simulator()
// as port: Module(port). close and __exit__ both reset the optional.
void BindSimulator(py::module_& module) {
    py::class_<SimulatorHandle>(module, "Simulator",
                                "A simulated fingerprint module served in this process on a new pseudo-terminal, "
                                "for tests without hardware: open its port as a module's. As a context manager it "
                                "gives its port and stops at the end of the block.")
        .def(py::init(&StartSimulator), py::kw_only(), py::arg("enrolled") = 0, py::arg("finger") = 1,
             py::arg("finger_mode") = "auto", py::arg("place_delay") = 700, py::arg("lift_delay") = 300,
             py::arg("finger_timeout") = 10, py::arg("security_level") = 3, py::arg("device_id") = 1,
             py::arg("duplication_check") = true, py::arg("broken_templates") = std::vector<int>(),
             py::arg("faults") = std::vector<std::string>(), py::arg("pace") = false, py::arg("latency") = py::none(),
             py::arg("processing") = py::none(), py::arg("pauses") = std::vector<std::string>(),
             py::arg("baud") = py::none(),
             "Starts it with quillon-sim's options: slots 1..enrolled hold fingers 1..enrolled; `finger` comes by "
             "itself place_delay ms into each capture (finger_mode=\"manual\": only place_finger() brings one); "
             "faults such as \"silent@0x0112\" or \"truncate=10@0x010A#2\"; pace=True keeps a real line's time "
             "(latency, processing in ms); pauses \"CODE:AFTER:MS\"; baud: the only rate it hears. InputError for "
             "an option quillon-sim refuses.")
        .def_property_readonly(
            "port", [](SimulatorHandle& self) { return self.Running().Port(); }, "Its device path.")
        .def(
            "close", [](SimulatorHandle& self) { self.simulator.reset(); },
            "Stops it: its port hangs up, as a pulled adapter does.")
        .def(
            "__enter__", [](SimulatorHandle& self) { return self.Running().Port(); }, "Its port.")
        .def(
            "__exit__",
            [](SimulatorHandle& self, const py::object&, const py::object&, const py::object&) {
                // Resetting an empty optional does nothing, so leaving a with block after close()
                // does not raise.
                self.simulator.reset();
            },
            "Stops it.")
        .def(
            "place_finger", [](SimulatorHandle& self, int finger) { self.Running().PlaceFinger(finger); },
            py::arg("finger"), "Places finger number `finger` on the sensor.")
        .def(
            "lift_finger", [](SimulatorHandle& self) { self.Running().LiftFinger(); }, "Lifts the finger.")
        .def(
            "set_finger", [](SimulatorHandle& self, int finger) { self.Running().SetFinger(finger); },
            py::arg("finger"), "The finger that comes by itself from now on.")
        .def(
            "spoil_next_capture", [](SimulatorHandle& self) { self.Running().SpoilNextCapture(); },
            "The next capture is of bad quality.")
        .def(
            "add_fault", [](SimulatorHandle& self, const std::string& fault) { self.Running().AddFault(fault); },
            py::arg("fault"), "A fault from now on, written as in `faults`.")
        .def(
            "slot",
            [](SimulatorHandle& self, int slot) -> py::object {
                // An empty slot gives an empty optional, which becomes None; a held template is
                // copied into 498 bytes.
                const std::optional<Template> record = self.Running().Slot(slot);
                return record ? py::object(BytesOf(*record)) : py::object(py::none());
            },
            py::arg("slot"), "The template the module holds in `slot` (498 bytes), or None.")
        .def(
            "enrolled_count", [](SimulatorHandle& self) { return self.Running().EnrolledCount(); },
            "How many slots hold a template.")
        .def(
            "commands_received", [](SimulatorHandle& self) { return self.Running().CommandsReceived(); },
            "The code of every command the module took, oldest first: 0x0130 is FP CANCEL.");
}

// Decoding is chosen from the type of data and the raw flag. A str with raw None or False is
// decoded as text, and a str with raw True raises InputError. A buffer with raw None or True is
// decoded as raw bytes, and a buffer with raw False is decoded as text. So raw=None means text for
// str and raw for bytes.
std::vector<DecodedPacket> DecodeAny(const py::object& data, const std::optional<bool>& raw) {
    if (py::isinstance<py::str>(data)) {
        if (raw.value_or(false)) {
            throw InputError("raw bytes come as bytes, not as text");
        }
        return DecodeText(data.cast<std::string>());
    }
    // Any object other than str is treated as a buffer, and request() fails for an object that
    // does not offer the buffer protocol.
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
    // The view points into the buffer's own memory and is valid while info, which holds the
    // buffer, lives; that is until the function returns, after decoding is done.
    const std::string_view bytes(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size));
    if (raw.value_or(true)) {
        return Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    return DecodeText(bytes);
}

void BindDecode(py::module_& module) {
    // Each packet kind is named by its two leading bytes in the docstrings; STRAY covers bytes
    // between packets that start none.
    py::enum_<PacketKind>(module, "PacketKind", "What part of a captured stream a DecodedPacket is.")
        .value("COMMAND", PacketKind::Command, "55 AA: a command, from the host")
        .value("COMMAND_DATA", PacketKind::CommandData, "5A A5: a data packet from the host")
        .value("RESPONSE", PacketKind::Response, "AA 55: an answer, from the module")
        .value("RESPONSE_DATA", PacketKind::ResponseData, "A5 5A: a data packet from the module")
        .value("STRAY", PacketKind::Stray, "bytes that start no packet");
    py::class_<DecodedPacket>(module, "DecodedPacket", "One packet of a captured stream, or bytes between packets.")
        .def_readonly("offset", &DecodedPacket::offset, "Where its first byte is in the stream.")
        .def_readonly("kind", &DecodedPacket::kind, "What it is: a PacketKind.")
        .def_property_readonly(
            "bytes",
            [](const DecodedPacket& self) {
                // The packet's bytes are copied into a new Python bytes object on each read of the
                // property.
                return py::bytes(reinterpret_cast<const char*>(self.bytes.data()), self.bytes.size());
            },
            "Its bytes; a byte the capture hid (a device password) reads as 0.")
        .def_readonly("code", &DecodedPacket::code, "CMD or RCM, or None.")
        .def_readonly("command", &DecodedPacket::command, "The command's name.")
        .def_readonly("label", &DecodedPacket::label, "What it is in its command, as the packet log says it.")
        .def_readonly("problem", &DecodedPacket::problem, "What is wrong with it; \"\" when it is whole and sound.")
        .def_readonly("fields", &DecodedPacket::fields, "(name, value) of each field, in order.")
        .def(
            "__str__", [](const DecodedPacket& self) { return self.text; }, "All of it as a person reads it.")
        .def(
            "__repr__",
            [](const DecodedPacket& self) {
                // The problem is shown only when it is not empty. For example, a sound packet at
                // offset 12 of a Verify command reads <DecodedPacket at 12: Verify>.
                return "<DecodedPacket at " + std::to_string(self.offset) + ": " + self.command +
                       (self.problem.empty() ? "" : " [" + self.problem + "]") + ">";
            },
            "A short form.");
    module.def("decode", &DecodeAny, py::arg("data"), py::arg("raw") = py::none(),
               "Splits what went over a line into packets, each with its fields and what is wrong with it; "
               "splitting goes on after stray bytes and broken packets. bytes are taken as the raw bytes of the "
               "line (raw=False: as text); a str as a capture in text: hex pairs, xxd or hexdump -C output, "
               "quillonctl's packet log or its JSON lines. InputError, naming the line, for text that is none of "
               "these.");
}

// The prompt types are registered here so that prompts passed to on_prompt callables arrive as
// Prompt objects with a PromptKind.
void BindPrompt(py::module_& module) {
    py::enum_<PromptKind>(module, "PromptKind", "What the module asks of the person at the sensor.")
        .value("INPUT_FINGER", PromptKind::InputFinger, "\"Input your finger\"")
        .value("TWO_MORE", PromptKind::TwoMore, "\"Two More\"")
        .value("ONE_MORE", PromptKind::OneMore, "\"One More\"")
        .value("RELEASE_FINGER", PromptKind::ReleaseFinger, "\"Release your finger\"")
        .value("BAD_QUALITY", PromptKind::BadQuality, "\"Bad Quality Image\": the module tries again")
        .value("OTHER", PromptKind::Other, "a failure the command goes on after");
    py::class_<Prompt>(module, "Prompt", "A prompt of a finger command: str(prompt) is the module's words.")
        .def_readonly("kind", &Prompt::kind, "A PromptKind.")
        .def_readonly("text", &Prompt::text, "The module's words: \"Input your finger\" ...")
        .def(
            "__str__", [](const Prompt& self) { return self.text; }, "The module's words.")
        .def(
            "__repr__", [](const Prompt& self) { return "<Prompt " + self.text + ">"; }, "A short form.");
}

// load_template returns the file's template as bytes. save_template runs the buffer through
// TemplateFrom first, so a buffer of the wrong size or checksum raises before Save touches the
// file.
void BindTemplates(py::module_& module) {
    module.def(
        "load_template", [](const std::string& path) { return BytesOf(Template::Load(path)); }, py::arg("path"),
        "A .fpt file's template, 498 bytes; InputError when it is not one, FileError when it cannot be read.");
    module.def(
        "save_template", [](const std::string& path, const py::buffer& record) { TemplateFrom(record).Save(path); },
        py::arg("path"), py::arg("template"),
        "Writes a template (498 bytes whose checksum matches) to a .fpt file, whole and synced before it replaces "
        "what was there.");
}

// A PortFinding's fields other than port and status mean something only for ANSWERED; baud is 0
// when no module answered.
void BindScan(py::module_& module) {
    py::enum_<PortStatus>(module, "PortStatus", "What scan() found on a port.")
        .value("ANSWERED", PortStatus::Answered, "a module answered")
        .value("NO_MODULE", PortStatus::NoModule, "nothing answered at any of the five rates")
        .value("IN_USE", PortStatus::InUse, "another program holds the port: not probed")
        .value("CANNOT_OPEN", PortStatus::CannotOpen, "the port cannot be opened: .problem says why");
    py::class_<PortFinding>(module, "PortFinding", "What a port holds, and what its module says it is.")
        .def_readonly("port", &PortFinding::port, "The port probed.")
        .def_readonly("status", &PortFinding::status, "A PortStatus.")
        .def_readonly("baud", &PortFinding::baud, "The rate the module answered at; 0 for none.")
        .def_readonly("device_id", &PortFinding::deviceId, "Get Device ID's answer.")
        .def_readonly("device_name", &PortFinding::deviceName, "Get Device Name's answer.")
        .def_readonly("firmware", &PortFinding::firmware, "Get F/W Version's answer, \"1.2\".")
        .def_readonly("security_level", &PortFinding::securityLevel, "Get Security Level's answer.")
        .def_readonly("problem", &PortFinding::problem,
                      "Why there is no module, or why its identity could not be read; \"\" when all is known.")
        .def(
            "__repr__",
            [](const PortFinding& self) {
                // An answering port shows its name and rate, for example <PortFinding
                // /dev/ttyUSB0: NAME at 115200>; any other status shows its problem text instead.
                return "<PortFinding " + self.port + ": " +
                       (self.status == PortStatus::Answered ? self.deviceName + " at " + std::to_string(self.baud)
                                                            : self.problem) +
                       ">";
            },
            "A short form.");
    module.def(
        "scan",
        [](const std::vector<std::string>& ports, double connectTimeout, const std::optional<std::string>& ca,
           const std::optional<std::string>& cert, const std::optional<std::string>& key) {
            // The network options are built while the GIL is still held, so an argument error
            // raises before anything is probed.
            const NetworkOptions network = NetworkOf(connectTimeout, ca, cert, key);
            // The GIL is released for the whole scan and taken back when this guard is destroyed,
            // after Scan has returned its vector. pybind then converts the vector into PortFinding
            // objects with the GIL held. No InterruptWatch takes part here.
            const py::gil_scoped_release release;
            return Scan(ports, network);
        },
        py::arg("ports") = std::vector<std::string>(), py::kw_only(),
        py::arg("connect_timeout") = kDefaultConnectSeconds, py::arg("ca") = py::none(), py::arg("cert") = py::none(),
        py::arg("key") = py::none(),
        "Probes each port at each of the five rates with the connection test, then reads the identity of a "
        "module that answered: a PortFinding for each. No ports: those under /dev/serial/by-id. A port that is "
        "a bridge's address is reached with the network keywords of open().");
}

}  // namespace

// Registers the tools one after another: the prompt types first, then the simulator, decode,
// template files, scan and library_version.
void BindTools(py::module_& module) {
    BindPrompt(module);
    BindSimulator(module);
    BindDecode(module);
    BindTemplates(module);
    BindScan(module);
    // This reads the version from the loaded library at run time, whereas __version__ is set from
    // the macro fixed at build time.
    module.def(
        "library_version", [] { return std::string(LibraryVersionString()); },
        "The version of the libquillon loaded, \"1.0.0\".");
}

}  // namespace quillon::python
