// Backup manifests: manifest.json of any contents. A manifest is read or refused with its reason, never a
// crash or a hang however deep or broken it is; one that is read is written out as a manifest that reads
// back the same, so that a restore's own backup of what it replaced restores too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "templates/BackupManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Result<BackupManifest> read = ParseManifest(std::string(reinterpret_cast<const char*>(data), size));
    if (!read) {
        if (read.Reason().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const std::string written = ManifestJson(*read);
    const Result<BackupManifest> again = ParseManifest(written);
    if (!again || ManifestJson(*again) != written) {
        __builtin_trap();
    }
    return 0;
}
