/*
 * Returns the library version from the QUILLON_VERSION macros, as numbers or as text.
 */
#include "quillon/Version.h"

namespace quillon {

Version LibraryVersion() {
    return {QUILLON_VERSION_MAJOR, QUILLON_VERSION_MINOR, QUILLON_VERSION_PATCH};
}

const char* LibraryVersionString() {
    return QUILLON_VERSION_STRING;
}

}  // namespace quillon
