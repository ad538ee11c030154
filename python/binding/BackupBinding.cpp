/*
 * Exposes the library's backup, restore and clone to Python, along with read-only classes for what
 * they return. Each function turns its folder arguments into strings while it still holds the GIL.
 * It then runs the library call through Blocking on a ModuleHandle's watch, so the GIL is released
 * while the line is awaited and Ctrl+C cancels the call. BindBackup registers the result classes
 * before the functions that return them.
 */
#include <pybind11/stl.h>

#include <string>

#include "python/binding/ModuleHandle.h"
#include "quillon/Backup.h"

namespace quillon::python {

namespace {

// A str or a path-like (pathlib.Path) as the library takes a folder.
std::string FolderOf(const py::object& folder) {
    // os.fspath gives a str for a str or a pathlib.Path and raises TypeError for other objects. It
    // calls into Python, so it must run before Blocking releases the GIL.
    return py::module_::import("os").attr("fspath")(folder).cast<std::string>();
}

// Every field is bound read-only: Python reads what the library returned but cannot change it.
void BindResults(py::module_& module) {
    py::class_<BackedUpTemplate>(module, "BackedUpTemplate", "A template a backup kept in its folder.")
        .def_readonly("slot", &BackedUpTemplate::slot, "The slot it was read from.")
        .def_readonly("file", &BackedUpTemplate::file, "Its file within the folder, \"slot-0003.fpt\".")
        .def_readonly("checksum", &BackedUpTemplate::checksum, "The record's own checksum, its last two bytes.")
        .def_readonly("valid", &BackedUpTemplate::valid,
                      "Whether the checksum matches the data; an invalid record is kept all the same.");
    // Invalid is a C++ method evaluated on each access of .invalid, not a stored count.
    py::class_<BackupResult>(module, "BackupResult", "What backup() kept.")
        .def_readonly("folder", &BackupResult::folder, "The backup's folder.")
        .def_readonly("templates", &BackupResult::templates, "A BackedUpTemplate for each slot, ascending.")
        .def_property_readonly("invalid", &BackupResult::Invalid, "How many records fail their checksum.");
    // The C++ member `from` is bound as "source", because `from` is a Python keyword.
    py::class_<SlotResult>(module, "SlotResult", "What restore() or clone() did with one slot.")
        .def_readonly("slot", &SlotResult::slot, "The slot written.")
        .def_readonly("source", &SlotResult::from, "The backup's file, or the source module's port.")
        .def_readonly("outcome", &SlotResult::outcome,
                      "\"written\", \"replaced\", \"already there\", \"skipped\", \"refused\", \"rolled back\", ...")
        .def_readonly("reason", &SlotResult::reason, "The module's words, or what went wrong; \"\" when written.")
        .def_readonly("succeeded", &SlotResult::succeeded, "Whether the slot holds what it was to hold.")
        .def(
            "__repr__",
            [](const SlotResult& self) {
                // Slot 3 written gives "<SlotResult 3: written>".
                return "<SlotResult " + std::to_string(self.slot) + ": " + self.outcome + ">";
            },
            "A short form.");
    // Succeeded is computed by TransferResult itself each time .succeeded is read.
    py::class_<TransferResult>(module, "TransferResult", "What restore() or clone() did, slot by slot.")
        .def_readonly("slots", &TransferResult::slots, "A SlotResult for each slot tried, in order.")
        .def_readonly("kept_folder", &TransferResult::keptFolder,
                      "Where the templates an overwrite replaced are kept; \"\" when none was replaced.")
        .def_readonly("kept", &TransferResult::kept, "How many templates are kept there.")
        .def_property_readonly("succeeded", &TransferResult::Succeeded,
                               "Whether every slot holds what it was to hold.");
}

}  // namespace

void BindBackup(py::module_& module) {
    // Registers the result types first, so they are known when the functions that return them are
    // defined.
    BindResults(module);
    module.def(
        "backup",
        [](ModuleHandle& source, const py::object& folder, const std::string& slots) {
            // Converted here, with the GIL held, because FolderOf calls into Python and the work
            // lambda runs without the GIL.
            const std::string path = FolderOf(folder);
            // The lambda captures path and source by reference; this is sound because Blocking
            // runs it to completion before returning.
            return Blocking(source.watch, [&] { return Backup(source.module, path, slots); });
        },
        py::arg("module"), py::arg("folder"), py::arg("slots") = "",
        "Every enrolled template among `slots` (\"1-100,205\"; \"\": all) into `folder`, a slot-NNNN.fpt file "
        "each and manifest.json. Raises ModuleError, LineError or CancelledError when the module stops it (the "
        "folder then holds what was read, and a manifest that says where it stopped), FileError when the folder "
        "cannot be written.");
    module.def(
        "restore",
        [](ModuleHandle& target, const py::object& folder, const std::string& slots, int offset, bool overwrite,
           const py::object& keepIn, bool allowIncomplete) {
            const std::string path = FolderOf(folder);
            // The RestoreOptions fields are, in order: slots, offset, overwrite, the keep folder
            // and allowIncomplete. A keep_in of None becomes "", which the docstring gives as the
            // backup's own folder.
            const RestoreOptions options{slots, offset, overwrite, keepIn.is_none() ? "" : FolderOf(keepIn),
                                         allowIncomplete};
            // A Cancelled that follows Ctrl+C reaches Python as KeyboardInterrupt; any other
            // Cancelled reaches it as CancelledError through the registered translator.
            return Blocking(target.watch, [&] { return Restore(target.module, path, options); });
        },
        py::arg("module"), py::arg("folder"), py::kw_only(), py::arg("slots") = "", py::arg("offset") = 0,
        py::arg("overwrite") = false, py::arg("keep_in") = py::none(), py::arg("allow_incomplete") = false,
        "A backup's valid templates into their slots (moved by `offset`), each read back and compared. A full "
        "slot is skipped unless `overwrite`; then its template is kept first, in a folder made in `keep_in` "
        "(None: the backup's folder), and written back if the new one is refused. A slot that could not be "
        "written is reported in the TransferResult, not raised. A backup that stopped before its end raises "
        "InputError, before the module is touched, unless `allow_incomplete`: then what it holds is restored.");
    module.def(
        "clone",
        [](ModuleHandle& source, ModuleHandle& target, const std::string& slots, bool overwrite,
           const py::object& keepIn) {
            // The offset is fixed at 0 because clone writes each template back into the slot it
            // came from.
            const RestoreOptions options{slots, 0, overwrite, keepIn.is_none() ? "" : FolderOf(keepIn)};
            // Ctrl+C stops the source: the slot being written is finished, and nothing more is read.
            return Blocking(source.watch, [&] { return Clone(source.module, target.module, options); });
        },
        py::arg("source"), py::arg("target"), py::kw_only(), py::arg("slots") = "", py::arg("overwrite") = false,
        py::arg("keep_in") = py::none(),
        "Every template of `source` into the same slots of `target`, written as restore() writes them; both "
        "must answer the connection test first. The replaced templates are kept in a folder made in `keep_in` "
        "(None: $XDG_DATA_HOME/quillon/replaced, by default ~/.local/share/quillon/replaced).");
}

}  // namespace quillon::python
