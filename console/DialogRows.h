#pragma once

#include <cstddef>
#include <optional>

#include "console/FormSetup.h"

// How the dialog shows and runs each command of the Command list, in the list's order: its form, what the
// first file button does, and which of its phases the dialog hands to the worker (the ones before run on
// the dialog's own thread, which waits).

// What the first file button does; the second always chooses the second template file.
enum class FileButton {
    None,
    Save,            // saves the template that the command received
    Open,            // chooses the template file to send
    OpenThenNumber,  // chooses the template file, then the template number is typed
};

struct DialogRow {
    FormSetup form;
    FileButton fileButton = FileButton::None;
    // The worker takes the phases from this one on, and every further answer; none: every phase runs here.
    std::optional<std::size_t> workerFromPhase = 0;
    // Disconnect goes off before the template file is read, so a refused file leaves it off.
    bool disconnectOffBeforeFiles = false;
};

const DialogRow& DialogRowAt(int index);
