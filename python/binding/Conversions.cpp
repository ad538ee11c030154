/*
 * Converts between Python values and library types. Buffers become Templates and back, Python
 * callbacks become handlers that take the GIL, and keyword values become NetworkOptions with the
 * timeout checked.
 */
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <sstream>

#include "python/binding/ModuleHandle.h"

namespace quillon::python {

Template TemplateFrom(const py::buffer& data) {
    const py::buffer_info info = data.request();
    // Only a flat, contiguous byte buffer passes, such as bytes, bytearray or a 1-D byte
    // memoryview. The length is handed on as it is, so checking it is left to Template.
    if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1) {
        throw InputError("a template is 498 bytes");
    }
    return Template(std::span(static_cast<const std::uint8_t*>(info.ptr), static_cast<std::size_t>(info.size)));
}

py::bytes BytesOf(const Template& record) {
    // Copies the record's bytes into a new Python bytes object.
    return {reinterpret_cast<const char*>(record.Data().data()), record.Data().size()};
}

PromptHandler PromptsTo(const py::object& onPrompt) {
    if (onPrompt.is_none()) {
        return {};
    }
    return [onPrompt](const Prompt& prompt) {
        const py::gil_scoped_acquire gil;
        onPrompt(prompt);
    };
}

IdentifyHandler ResultsTo(const py::object& onResult) {
    if (onResult.is_none()) {
        return {};
    }
    return [onResult](std::optional<int> slot) {
        const py::gil_scoped_acquire gil;
        const py::object goOn = onResult(slot);
        // Only False stops: a handler that returns nothing lets the loop go on.
        return !(py::isinstance<py::bool_>(goOn) && !goOn.cast<bool>());
    };
}

NetworkOptions NetworkOf(double connectTimeout, const std::optional<std::string>& ca,
                         const std::optional<std::string>& cert, const std::optional<std::string>& key) {
    static constexpr double kLongestSeconds = 600;
    // Written in negated form so that NaN is refused too, since every comparison with NaN is
    // false; 0.0005 is also refused.
    if (!(connectTimeout >= 0.001 && connectTimeout <= kLongestSeconds)) {
        std::ostringstream refused;
        refused << "connect_timeout is 0.001 to 600 seconds, not " << connectTimeout;
        throw InputError(refused.str());
    }
    // 1.5 seconds becomes 1500 ms, and 0.0015 is rounded by lround to 2 ms. An absent TLS file
    // becomes "".
    return {.connectTimeoutMs = static_cast<std::uint32_t>(std::lround(connectTimeout * 1000)),
            .caFile = ca.value_or(""),
            .certFile = cert.value_or(""),
            .keyFile = key.value_or("")};
}

}  // namespace quillon::python
