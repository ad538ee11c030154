/*
 * Defines the _quillon extension: it sets the docstring and version, remembers the importing main
 * thread for Ctrl+C, then registers all the bindings.
 */
#include "python/binding/Bindings.h"
#include "quillon/Version.h"

PYBIND11_MODULE(_quillon, module) {
    namespace python = quillon::python;
    module.doc() = "The compiled part of the quillon package: use `import quillon`.";
    module.attr("__version__") = QUILLON_VERSION_STRING;
    python::InterruptWatch::RememberMainThread();
    python::BindExceptions(module);
    python::BindTools(module);
    python::BindModule(module);
    python::BindBackup(module);
    python::BindConformance(module);
}
