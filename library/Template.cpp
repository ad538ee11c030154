/*
 * Holds a template's bytes. The constructor accepts only a buffer of exactly kSize bytes whose
 * checksum matches, so any Template built through it holds checked data. Load reads a record from
 * a file and turns the loader's status into exceptions. Save writes the held bytes back, and
 * Checksum recomputes the checksum from them.
 */
#include "quillon/Template.h"

#include <algorithm>

#include "protocol/TemplateRecord.h"
#include "quillon/Errors.h"
#include "templates/TemplateFile.h"

namespace quillon {

// Keeps the class's size in step with the protocol's template size at compile time.
static_assert(Template::kSize == TEMPLATE_SIZE);

Template::Template(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kSize) {
        throw InputError("a template is 498 bytes, not " + std::to_string(bytes.size()));
    }
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
    if (!HasValidChecksum(m_bytes)) {
        throw InputError("the template's checksum does not match its data");
    }
}

Template Template::Load(const std::string& path) {
    TemplateRecord record{};
    const TemplateLoadResult loaded = LoadTemplateRecord(path, record);
    // Only an unopenable file becomes a FileError. A wrong size or invalid content falls through
    // to an InputError that carries the loader's reason. A loaded record still passes through the
    // constructor's size and checksum checks.
    switch (loaded.status) {
        case TemplateLoad::Loaded:
            return Template(record);
        case TemplateLoad::CannotOpen:
            throw FileError(path, loaded.reason);
        case TemplateLoad::WrongSize:
        case TemplateLoad::Invalid:
            break;
    }
    throw InputError(path + ": " + loaded.reason);
}

void Template::Save(const std::string& path) const {
    if (const Status saved = SaveTemplateRecord(path, m_bytes); !saved) {
        throw FileError(path, saved.Reason());
    }
}

std::uint16_t Template::Checksum() const {
    return TemplateChecksum(m_bytes);
}

}  // namespace quillon
