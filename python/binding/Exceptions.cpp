/*
 * Builds quillon's Python exception classes and maps the library's C++ errors onto them.
 * BindExceptions creates each class, keeps it in a global and registers Translate. Translate
 * rethrows the pending C++ exception and raises the matching class, with the error's details set
 * as attributes. The globals are null until BindExceptions has run, so it must come before any
 * call that can throw.
 */
#include <string>
#include <utility>
#include <vector>

#include "python/binding/Bindings.h"

namespace quillon::python {

namespace {

// The classes live as long as the interpreter: their references are never given back.
PyObject* g_error = nullptr;
PyObject* g_inputError = nullptr;
PyObject* g_fileError = nullptr;
PyObject* g_lineError = nullptr;
PyObject* g_moduleError = nullptr;
PyObject* g_cancelledError = nullptr;

// Each listed attribute gets a class-level default of None, so an instance raised without that
// attribute still answers it. The class is named "quillon.<name>" but set on the module under the
// bare name.
PyObject* NewClass(py::module_& module, const char* name, const char* doc, py::handle bases,
                   std::initializer_list<const char*> attributes) {
    py::dict defaults;
    for (const char* attribute : attributes) {
        defaults[attribute] = py::none();
    }
    const std::string qualified = std::string("quillon.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), defaults.ptr());
    if (type == nullptr) {
        throw py::error_already_set();
    }
    module.attr(name) = py::handle(type);
    return type;
}

// Calls the class with the message to build the instance, sets the attributes on it, and sets it
// as the pending Python error that pybind11 then raises.
void Raise(PyObject* type, const char* message, const std::vector<std::pair<const char*, py::object>>& attributes) {
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    for (const auto& [name, value] : attributes) {
        error.attr(name) = value;
    }
    PyErr_SetObject(type, error.ptr());
}

// The more specific errors are caught first and Error last. An exception caught by none of these
// clauses leaves no Python error set, so pybind11 passes it on to its other translators.
void Translate(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(std::move(thrown));
    } catch (const ModuleError& error) {
        Raise(g_moduleError, error.what(),
              {{"code", py::int_(error.Code())},
               {"text", py::str(error.Text())},
               {"command", py::int_(error.Command())}});
    } catch (const LineError& error) {
        // errno is the system's reason, or 0 where the error gave none.
        Raise(g_lineError, error.what(),
              {{"port", py::str(error.Port())},
               {"reason", py::str(error.Reason())},
               {"errno", py::int_(error.OsError())}});
    } catch (const FileError& error) {
        Raise(g_fileError, error.what(), {{"path", py::str(error.Path())}, {"reason", py::str(error.Reason())}});
    } catch (const InputError& error) {
        Raise(g_inputError, error.what(), {});
    } catch (const Cancelled& error) {
        Raise(g_cancelledError, error.what(), {});
    } catch (const Error& error) {
        Raise(g_error, error.what(), {});
    }
}

}  // namespace

void BindExceptions(py::module_& module) {
    g_error = NewClass(module, "Error", "Everything quillon raises: str(error) is one line for a person.",
                       PyExc_Exception, {});
    // A borrowed handle: g_error is kept alive by the reference NewClass never gives back.
    const py::handle error(g_error);
    // InputError also derives from ValueError, so `except ValueError` catches it as well.
    g_inputError = NewClass(module, "InputError",
                            "An input refused before anything was sent: a slot out of range, a template whose "
                            "checksum fails, a simulator option quillon-sim refuses, a capture that is not hex.",
                            py::make_tuple(error, py::handle(PyExc_ValueError)), {});
    g_fileError = NewClass(module, "FileError",
                           "A file or folder that could not be read or written: .path, and .reason in words.", error,
                           {"path", "reason"});
    g_lineError = NewClass(module, "LineError",
                           "The line failed: the port could not be opened, no module answered, an answer did not "
                           "come or came broken, the adapter was pulled. .port, .reason in words, and .errno, the "
                           "system's reason where it gave one (0 otherwise).",
                           error, {"port", "reason", "errno"});
    g_moduleError = NewClass(module, "ModuleError",
                             "The module answered with a failure: .code is its error code (0x11 is Verify NG), "
                             ".text its words for it, .command the code of the command it answered.",
                             error, {"code", "text", "command"});
    g_cancelledError = NewClass(module, "CancelledError",
                                "cancel() ended the call; a finger wait was cancelled on the module and its answers "
                                "taken, so the module is ready for the next command.",
                                error, {});
    // Registered last, once every global class is set.
    py::register_exception_translator(Translate);
}

}  // namespace quillon::python
