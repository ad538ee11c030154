/*
 * Turns the text of a --fault option into a Fault. The part before '@' names the kind, looked up
 * in a table that also says whether that kind takes a number, and in what range. The part after
 * '@' is the command code, with an optional '#K' that picks one answer. Every problem ends the
 * parse with a Failure whose text says what is wrong. The table also gives the list of names shown
 * when a name is not known.
 */
#include "simulator/FaultOption.h"

#include <algorithm>
#include <climits>

#include "base/Numbers.h"
#include "protocol/CommandSet.h"

namespace sim {

namespace {

// The faults --fault names, each with the number it takes after "=", if it takes one, and its range.
struct FaultName {
    const char* name;
    FaultKind kind;
    // The placeholder shown in the usage text; null means the fault takes no number, and then low
    // and high go unused.
    const char* number = nullptr;
    std::int64_t low = 0;
    std::int64_t high = 0;
    // For example, truncate gives "truncate=N" and silent gives just "silent".
    std::string Usage() const { return number != nullptr ? std::string(name) + "=" + number : name; }
};

constexpr FaultName kFaultNames[] = {
    {"silent", FaultKind::Silent},
    {"truncate", FaultKind::Truncate, "N", 1, 521},
    {"close", FaultKind::CloseMidPacket, "N", 0, 521},
    {"bad-checksum", FaultKind::CorruptChecksum},
    {"wrong-code", FaultKind::WrongCode, "CODE", 0, 0xFFFF},
    {"oversize-len", FaultKind::OversizeLen},
    {"noise", FaultKind::Noise, "N", 1, 4096},
    {"reject", FaultKind::Reject, "ERR", 0, 0xFF},
    {"accept", FaultKind::Accept, "V", 0, 0xFFFF},
    {"value", FaultKind::ReplaceValue, "V", 0, 0xFFFF},
    {"other-template", FaultKind::OtherTemplate},
    {"late", FaultKind::Late, "MS", 1, 600000},
};

std::string FaultNames() {
    std::string names;
    for (const FaultName& known : kFaultNames) {
        // Joined with commas in table order: "silent, truncate=N, close=N, ...".
        names += (names.empty() ? "" : ", ") + known.Usage();
    }
    return names;
}

// The number has already been checked against the table's range for this kind, so each cast keeps
// it whole: 0xFFFF fits word, and 600000 fits delayMs.
void SetFaultNumber(Fault& fault, std::int64_t number) {
    switch (fault.kind) {
        case FaultKind::Truncate:
        case FaultKind::CloseMidPacket:
        case FaultKind::Noise:
            fault.bytes = static_cast<std::size_t>(number);
            return;
        case FaultKind::WrongCode:
        case FaultKind::Reject:
        case FaultKind::Accept:
        case FaultKind::ReplaceValue:
            fault.word = static_cast<std::uint16_t>(number);
            return;
        case FaultKind::Late:
            fault.delayMs = static_cast<std::uint32_t>(number);
            return;
        case FaultKind::OversizeLen:
        case FaultKind::CorruptChecksum:
        case FaultKind::Silent:
        case FaultKind::OtherTemplate:
            return;
    }
}

}  // namespace

Result<Fault> ParseFault(const std::string& spec) {
    const std::size_t at = spec.find('@');
    if (at == std::string::npos) {
        return Failure{"no @CODE, the command whose answers it spoils"};
    }
    const std::string what = spec.substr(0, at);
    const std::size_t equals = what.find('=');
    // With no '=', equals is npos and the whole of what is taken as the name.
    const std::string name = what.substr(0, equals);
    const auto known = std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                                    [&](const FaultName& candidate) { return name == candidate.name; });
    if (known == std::end(kFaultNames)) {
        return Failure{"no fault named \"" + name + "\" (" + FaultNames() + ")"};
    }
    Fault fault = Fault::Of(known->kind);
    if (known->number != nullptr) {
        const std::optional<std::int64_t> number =
            equals == std::string::npos ? std::nullopt : NumberOrHex(what.substr(equals + 1), known->low, known->high);
        if (!number) {
            return Failure{known->Usage() + ": " + known->number + " is a number from " + std::to_string(known->low) +
                           " to " + std::to_string(known->high)};
        }
        SetFaultNumber(fault, *number);
    } else if (equals != std::string::npos) {
        return Failure{name + " takes no number"};
    }

    const std::string where = spec.substr(at + 1);
    const std::size_t hash = where.find('#');
    const std::string codeText = where.substr(0, hash);
    const std::optional<std::int64_t> code = NumberOrHex(codeText, 0, 0xFFFF);
    // The code must also be one that CommandName knows: one with an empty name is refused even
    // when it lies within 0 to 0xFFFF.
    if (!code || *CommandName(static_cast<std::uint16_t>(*code)) == '\0') {
        return Failure{"\"" + codeText + "\" is not a command code"};
    }
    fault.onlyForCode = static_cast<std::uint16_t>(*code);
    if (hash == std::string::npos) {
        // Without #K, times is -1: the fault spoils every answer to the code from now on.
        fault.times = -1;
        return fault;
    }
    const std::optional<std::int64_t> answer = NumberOrHex(where.substr(hash + 1), 1, INT_MAX);
    if (!answer) {
        return Failure{"#K counts the answers from 1"};
    }
    // K counts from 1, while after counts the answers let through first. "#3" gives after 2 and
    // times 1, so the third answer is spoiled, and the fault is then used up.
    fault.after = static_cast<int>(*answer - 1);
    fault.times = 1;
    return fault;
}

}  // namespace sim
