/*
 * Exposes a fingerprint module to Python as the class Module and as a module-level open(), both
 * built by OpenModule. Each command is a lambda that first turns Python arguments into library
 * values (buffers into Template, callables into handlers), then runs the library call through
 * Blocking with the handle's InterruptWatch, so Ctrl+C on the main thread cancels the wait.
 * Commands that take only plain arguments go through Waits, which builds that lambda from a member
 * pointer. BindModule registers the type, its constructor and lifetime methods, then hands the
 * same type to three helpers that add the matching, enrolment, and slot and setting commands.
 */
#include <pybind11/stl.h>

#include <memory>

#include "python/binding/ModuleHandle.h"

namespace quillon::python {

namespace {

// baud comes in as a bare py::object because it is either an int or the one string "auto". For
// example, "auto" gives kAutoBaud, 9600 gives 9600, and the string "9600" raises InputError rather
// than being parsed. A None password becomes an empty string, and the network options are moved
// in.
OpenOptions OptionsOf(const py::object& baud, const std::optional<std::string>& password, NetworkOptions network) {
    OpenOptions options;
    // The str check must come first: casting a str to std::uint32_t would fail with pybind's cast
    // error instead of the InputError named here.
    if (py::isinstance<py::str>(baud)) {
        if (baud.cast<std::string>() != "auto") {
            throw InputError("baud is a number or \"auto\"");
        }
        options.baud = kAutoBaud;
    } else {
        options.baud = baud.cast<std::uint32_t>();
    }
    options.password = password.value_or("");
    options.network = std::move(network);
    return options;
}

// Serves both Module(...) and open(). The handle is allocated before Open so that its watch exists
// while Open waits. If Open throws, whether from a failed line, a failed connection test or a
// cancel, the unique_ptr frees the handle as the exception leaves, so Python never receives a
// half-opened Module.
std::unique_ptr<ModuleHandle> OpenModule(const std::string& port, const py::object& baud,
                                         const std::optional<std::string>& password, double connectTimeout,
                                         const std::optional<std::string>& ca, const std::optional<std::string>& cert,
                                         const std::optional<std::string>& key) {
    auto handle = std::make_unique<ModuleHandle>();
    // The options are built before Blocking because OptionsOf inspects the Python object baud; a
    // bad baud therefore raises before anything is opened.
    const OpenOptions options = OptionsOf(baud, password, NetworkOf(connectTimeout, ca, cert, key));
    Blocking(handle->watch, [&] { handle->module.Open(port, options); });
    return handle;
}

// A method whose call waits on the line: the module's own Ctrl+C watch cancels it.
template <class Result, class... Args>
auto Waits(Result (Module::*method)(Args...)) {
    // The member pointer is captured by value, so each returned lambda is independent. pybind
    // reads Args... from the lambda's signature to build the Python parameters. For example,
    // Waits(&Module::ClearTemplate) becomes a callable taking (ModuleHandle&, int), bound as
    // clear_template(slot). The inner [&] capture is sound because Blocking runs its callable
    // before the outer lambda returns.
    return [method](ModuleHandle& self, Args... args) {
        return Blocking(self.watch, [&] { return (self.module.*method)(args...); });
    };
}

// The commands that match a finger against stored or given templates.
void BindMatching(py::class_<ModuleHandle>& type) {
    // Matching and enrolment commands cannot use Waits, because their Python callables must first
    // be turned into handlers.
    type.def(
            "verify",
            [](ModuleHandle& self, int slot, const py::object& onPrompt) {
                // The handler is built before Blocking, outside the wait, because it wraps a
                // Python object. A None on_prompt gives an empty handler.
                const PromptHandler prompts = PromptsTo(onPrompt);
                // Whatever Verify returns is passed back through Blocking and converted by pybind
                // once the call is over.
                return Blocking(self.watch, [&] { return self.module.Verify(slot, prompts); });
            },
            py::arg("slot"), py::arg("on_prompt") = py::none(),
            "Verify: does the finger on the sensor match the template in `slot`? False when it does not (Verify "
            "NG). on_prompt(prompt) is called as the module asks for the finger.")
        .def(
            "identify",
            [](ModuleHandle& self, const py::object& onPrompt) {
                // Same order as verify: the handler is made first, and Identify's result, a slot
                // or none, is returned through Blocking.
                const PromptHandler prompts = PromptsTo(onPrompt);
                return Blocking(self.watch, [&] { return self.module.Identify(prompts); });
            },
            py::arg("on_prompt") = py::none(),
            "Identify: the slot whose template matches the finger on the sensor, or None.")
        .def(
            "identify_free",
            [](ModuleHandle& self, const py::object& onResult, const py::object& onPrompt) {
                // Both handlers are made before the wait. Returning False from on_result ends the
                // loop, and the docstring's promise that the loop is cancelled on the module
                // before this returns rests on IdentifyFree.
                const IdentifyHandler results = ResultsTo(onResult);
                const PromptHandler prompts = PromptsTo(onPrompt);
                // IdentifyFree's outcome is reported only through on_result, so this lambda
                // returns nothing and Python gets None.
                Blocking(self.watch, [&] { self.module.IdentifyFree(results, prompts); });
            },
            py::arg("on_result"), py::arg("on_prompt") = py::none(),
            "Identify Free: the module identifies finger after finger. on_result(slot) is called with each "
            "result (None: no slot matched); return False from it to stop the loop, which is cancelled on the "
            "module before this returns.")
        .def(
            "verify_downloaded",
            [](ModuleHandle& self, const py::buffer& record, const py::object& onPrompt) {
                // TemplateFrom checks the buffer (498 bytes, matching checksum) before Blocking,
                // so a bad buffer raises before the command goes on the line.
                const Template sent = TemplateFrom(record);
                const PromptHandler prompts = PromptsTo(onPrompt);
                return Blocking(self.watch, [&] { return self.module.VerifyDownloaded(sent, prompts); });
            },
            py::arg("template"), py::arg("on_prompt") = py::none(),
            "Verify Downloaded Feature with Captured FP: does the finger match the template given (498 bytes)?")
        .def(
            "identify_downloaded",
            [](ModuleHandle& self, const py::buffer& first, const py::buffer& second, const py::object& onPrompt) {
                // Both templates are converted before the wait. If either is rejected, nothing is
                // sent, and the second is not even looked at once the first fails.
                const Template one = TemplateFrom(first);
                const Template two = TemplateFrom(second);
                const PromptHandler prompts = PromptsTo(onPrompt);
                return Blocking(self.watch, [&] { return self.module.IdentifyDownloaded(one, two, prompts); });
            },
            py::arg("first"), py::arg("second"), py::arg("on_prompt") = py::none(),
            "Identify Downloaded Feature with Captured FP: which of the two templates given matches the finger, "
            "1 or 2, or None.")
        .def("finger_detect", Waits(&Module::FingerDetect), "Finger Detect: whether a finger is on the sensor.");
}

// The commands that take a finger in as a template.
void BindEnrolment(py::class_<ModuleHandle>& type) {
    // Enrolment runs to the end or raises; there is no result, so Python gets None.
    type.def(
            "enroll",
            [](ModuleHandle& self, int slot, const py::object& onPrompt) {
                const PromptHandler prompts = PromptsTo(onPrompt);
                Blocking(self.watch, [&] { self.module.Enroll(slot, prompts); });
            },
            py::arg("slot"), py::arg("on_prompt") = py::none(),
            "Enroll: three captures of one finger into `slot`, with the module's prompts between them.")
        .def(
            "enroll_one_time",
            [](ModuleHandle& self, int slot, const py::object& onPrompt) {
                const PromptHandler prompts = PromptsTo(onPrompt);
                Blocking(self.watch, [&] { self.module.EnrollOneTime(slot, prompts); });
            },
            py::arg("slot"), py::arg("on_prompt") = py::none(), "Enroll One Time: one capture into `slot`.")
        .def(
            "enroll_and_store_in_ram",
            [](ModuleHandle& self, const py::object& onPrompt) {
                const PromptHandler prompts = PromptsTo(onPrompt);
                Blocking(self.watch, [&] { self.module.EnrollAndStoreInRam(prompts); });
            },
            py::arg("on_prompt") = py::none(),
            "Enroll And Store in RAM: a finger enrolled into the module's RAM; get_enroll_data() reads it.")
        .def(
            "get_enroll_data",
            [](ModuleHandle& self) {
                // The template is copied into Python bytes only after Blocking has returned, once
                // the data packet is in.
                return BytesOf(Blocking(self.watch, [&] { return self.module.GetEnrollData(); }));
            },
            "Get Enroll Data: the template enroll_and_store_in_ram() took, 498 bytes.")
        .def(
            "get_feature_data",
            [](ModuleHandle& self, const py::object& onPrompt) {
                const PromptHandler prompts = PromptsTo(onPrompt);
                // Capture and read happen in one wait; the returned template becomes 498 bytes of
                // Python bytes.
                return BytesOf(Blocking(self.watch, [&] { return self.module.GetFeatureData(prompts); }));
            },
            py::arg("on_prompt") = py::none(),
            "Get Feature Data of Captured FP: captures a finger and returns its template, 498 bytes.");
}

// NOLINTNEXTLINE(readability-function-size): a flat table of the slot and setting commands
void BindSlotsAndSettings(py::class_<ModuleHandle>& type) {
    // Every command in this chain has plain arguments and a plain result, so Waits binds it
    // directly. py::arg names the Python keyword for each parameter in order.
    type.def("clear_template", Waits(&Module::ClearTemplate), py::arg("slot"), "Clear Template: empties `slot`.")
        .def("clear_all_templates", Waits(&Module::ClearAllTemplates),
             "Clear All Template: empties every slot; how many held a template.")
        .def("get_empty_id", Waits(&Module::GetEmptyId), "Get Empty ID: the first empty slot.")
        .def("get_enroll_count", Waits(&Module::GetEnrollCount), "Get Enroll Count: how many slots hold a template.")
        .def("get_template_status", Waits(&Module::GetTemplateStatus), py::arg("slot"),
             "Get Template Status: whether `slot` holds a template.")
        .def(
            "get_broken_template",
            [](ModuleHandle& self) {
                // The struct is unpacked into a Python tuple (count, first), so a caller can write
                // count, first = m.get_broken_template().
                const BrokenTemplates broken = Blocking(self.watch, [&] { return self.module.GetBrokenTemplate(); });
                return py::make_tuple(broken.count, broken.first);
            },
            "Get Broken Template: (how many templates fail their checksum, the first such slot); (0, 0) for none.")
        .def(
            "read_template",
            [](ModuleHandle& self, int slot) {
                // Like get_enroll_data: the wait gives a Template, which is copied into bytes
                // afterwards.
                return BytesOf(Blocking(self.watch, [&] { return self.module.ReadTemplate(slot); }));
            },
            py::arg("slot"), "Read Template: the template in `slot`, 498 bytes.")
        .def(
            "write_template",
            [](ModuleHandle& self, int slot, const py::buffer& record) {
                const Template sent = TemplateFrom(record);
                // The template has already been checked when TemplateFrom returned, so only the
                // module's own refusals, such as an occupied slot, are left to raise here.
                Blocking(self.watch, [&] { self.module.WriteTemplate(slot, sent); });
            },
            py::arg("slot"), py::arg("template"),
            "Write Template: the template (498 bytes whose checksum matches) into `slot`, which must be empty.")
        .def("set_security_level", Waits(&Module::SetSecurityLevel), py::arg("level"), "Set Security Level: 1 to 5.")
        .def("get_security_level", Waits(&Module::GetSecurityLevel), "Get Security Level.")
        .def("set_finger_timeout", Waits(&Module::SetFingerTimeout), py::arg("seconds"),
             "Set Finger Time Out: 0 to 60 seconds.")
        .def("get_finger_timeout", Waits(&Module::GetFingerTimeout), "Get Finger Time Out, in seconds.")
        .def("set_device_id", Waits(&Module::SetDeviceId), py::arg("device_id"), "Set Device ID: 1 to 254.")
        .def("get_device_id", Waits(&Module::GetDeviceId), "Get Device ID.")
        .def("set_duplication_check", Waits(&Module::SetDuplicationCheck), py::arg("on"),
             "Set Duplication Check: whether enrolling refuses a finger that is already enrolled.")
        .def("get_duplication_check", Waits(&Module::GetDuplicationCheck), "Get Duplication Check.")
        .def("set_baud_rate", Waits(&Module::SetBaudRate), py::arg("baud"),
             "Set BaudRate: 9600, 19200, 38400, 57600 or 115200, taken by the module once it restarts; this line "
             "stays at its own rate.")
        .def(
            "get_firmware_version",
            [](ModuleHandle& self) {
                // ToString is applied after Blocking returns, giving Python the version as text.
                return Blocking(self.watch, [&] { return self.module.GetFirmwareVersion(); }).ToString();
            },
            "Get F/W Version: \"1.2\".")
        .def("get_device_name", Waits(&Module::GetDeviceName), "Get Device Name.")
        .def("set_led", Waits(&Module::SetLed), py::arg("on"), "Switches the sensor's LED on or off.")
        .def("enter_standby_mode", Waits(&Module::EnterStandbyMode), "Entering Standby Mode.")
        .def("enter_isp_mode", Waits(&Module::EnterIspMode),
             "Enter ISP Mode: the module waits for new firmware and no longer answers commands.")
        .def("test_connection", Waits(&Module::TestConnection), "The connection test, as open() sends it.")
        .def("set_device_password", Waits(&Module::SetDevicePassword), py::arg("password"),
             "Set Device Password: 14 characters, or \"\" for none. The module then refuses every command until "
             "the password is authorised (open(..., password=...) does that).")
        .def("authorize_device_password", Waits(&Module::AuthorizeDevicePassword), py::arg("password"),
             "Authorize Device Password: 14 characters.")
        .def("clear_device_password", Waits(&Module::ClearDevicePassword), "Clear Device Password.");
}

}  // namespace

// The class is registered before open is defined, so that pybind can convert open's
// std::unique_ptr<ModuleHandle> into a Python Module. A Module holds its handle by unique_ptr, and
// it is pybind's default holder for this class.
void BindModule(py::module_& module) {
    py::class_<ModuleHandle> type(module, "Module",
                                  "A fingerprint module on a serial line, opened with a connection test. Each "
                                  "command is a method that returns once the module's answers are in: it raises "
                                  "ModuleError when the module answers with a failure, LineError when the line "
                                  "fails, InputError for an argument the command does not take. Slots are 1 to "
                                  "3000. The GIL is released while the line is waited on; cancel() may be called "
                                  "from any thread, and Ctrl+C cancels a call of the main thread (a finger wait "
                                  "gets FP CANCEL first). Use it in a with block, or close() it.");
    // py::init with a factory returning unique_ptr lets OpenModule build and open the handle
    // before Python sees the object. py::kw_only makes connect_timeout, ca, cert and key
    // keyword-only, while port, baud and password may be positional.
    type.def(py::init(&OpenModule), py::arg("port"), py::arg("baud") = 115200, py::arg("password") = py::none(),
             py::kw_only(), py::arg("connect_timeout") = kDefaultConnectSeconds, py::arg("ca") = py::none(),
             py::arg("cert") = py::none(), py::arg("key") = py::none(),
             "Opens `port` at `baud`, or at the first rate the module answers at with baud=\"auto\", and "
             "authorises `password` when the module has one. The port is a device path or a bridge's address: "
             "tcp://HOST:PORT or socket://HOST:PORT (raw; the bridge keeps its rate), rfc2217://HOST:PORT (the "
             "rate goes to the bridge), tcp+tls:// and rfc2217+tls:// (inside TLS). For an address: "
             "connect_timeout is how long opening may take in seconds (the name, the connection, TLS and telnet "
             "together), ca the certificates the bridge is verified against (default: the system's trust store), "
             "cert and key a client certificate and its key for a bridge that asks for one.")
        .def_property_readonly(
            "port", [](const ModuleHandle& self) { return self.module.Port(); }, "The port it was opened on.")
        .def_property_readonly(
            "baud", [](const ModuleHandle& self) { return self.module.Baud(); }, "The rate it was opened at.")
        .def_property_readonly(
            "is_open", [](const ModuleHandle& self) { return self.module.IsOpen(); }, "Whether it is open.")
        .def(
            "close", [](ModuleHandle& self) { Blocking(self.watch, [&] { self.module.Close(); }); },
            "Closes the port, once the call under way (in another thread) is over.")
        .def(
            "cancel", [](ModuleHandle& self) { self.module.Cancel(); },
            "Ends the call under way, from any thread: it raises CancelledError once the module is ready again.")
        .def(
            "__enter__", [](ModuleHandle& self) -> ModuleHandle& { return self; }, "The module itself.")
        .def(
            "__exit__",
            [](ModuleHandle& self, const py::object&, const py::object&, const py::object&) {
                // The three exception arguments are ignored, and returning None tells Python not
                // to suppress an exception raised in the with block. Close runs through Blocking
                // like any other wait.
                Blocking(self.watch, [&] { self.module.Close(); });
            },
            "Closes the module.");
    // The three helpers only add methods to the same type object, each under a different Python
    // name.
    BindMatching(type);
    BindEnrolment(type);
    BindSlotsAndSettings(type);
    // Bound to the same OpenModule as the constructor, so open(...) and Module(...) take the same
    // arguments and give the same kind of object.
    module.def("open", &OpenModule, py::arg("port"), py::arg("baud") = 115200, py::arg("password") = py::none(),
               py::kw_only(), py::arg("connect_timeout") = kDefaultConnectSeconds, py::arg("ca") = py::none(),
               py::arg("cert") = py::none(), py::arg("key") = py::none(),
               "Opens a module: Module(port, baud, password, connect_timeout=, ca=, cert=, key=).");
}

}  // namespace quillon::python
