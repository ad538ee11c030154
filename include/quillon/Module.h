#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quillon/Export.h"
#include "quillon/Template.h"

namespace quillon {

// Open at the first of the five rates (9600 ... 115200) at which the module answers.
inline constexpr std::uint32_t kAutoBaud = 0;

// How a module behind a serial-to-network bridge is reached: a port that is an address rather than a device,
//   tcp://HOST:PORT, socket://HOST:PORT   raw bytes; the bridge keeps its own rate
//   rfc2217://HOST:PORT                   telnet with the COM port option, which carries the rate
//   tcp+tls://..., rfc2217+tls://...      the same inside TLS
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct NetworkOptions {
    // How long opening may take: the name, the connection, TLS and telnet together; 1 ms to 10 minutes.
    std::uint32_t connectTimeoutMs = 5000;
    std::string caFile;    // the certificates a +tls bridge is verified against; empty: the system's trust store
    std::string certFile;  // a client certificate, for a +tls bridge that asks for one; with keyFile
    std::string keyFile;   // the private key of certFile
};

struct OpenOptions {
    std::uint32_t baud = 115200;  // or kAutoBaud
    // The module's device password, when it has one: a module with a password refuses every command until
    // it is authorised, so it is authorised as it is opened. At most 14 characters.
    std::string password;
    NetworkOptions network;  // for a port that is a bridge's address
};

// What the module asks of the person at the sensor while a finger command runs.
enum class PromptKind {
    InputFinger,    // "Input your finger"
    TwoMore,        // "Two More"
    OneMore,        // "One More"
    ReleaseFinger,  // "Release your finger"
    BadQuality,     // "Bad Quality Image": the module tries again
    Other,          // a failure the command goes on after ("Time Out" in Identify Free's loop)
};

struct Prompt {
    PromptKind kind = PromptKind::InputFinger;
    std::string text;  // the module's words, as above
};

using PromptHandler = std::function<void(const Prompt&)>;
// Each result of Identify Free's loop: the slot that matched, or none. False stops the loop.
using IdentifyHandler = std::function<bool(std::optional<int> slot)>;

struct BrokenTemplates {
    int count = 0;
    int first = 0;  // the first slot whose template is broken
};

struct FirmwareVersion {
    int major = 0;
    int minor = 0;
    std::string ToString() const { return std::to_string(major) + "." + std::to_string(minor); }
};

// A fingerprint module on a serial line (a device path, or a bridge's address: see NetworkOptions), opened
// with a connection test. Every command is
// one call that returns when the module's answers are all in, and throws ModuleError when the module
// answers with a failure, LineError when the line fails, InputError for an argument the command does not
// take. Slots are 1..3000.
//
// One call runs at a time; a call from a second thread waits for the first. Cancel() is safe from any
// thread: it ends the call under way (a finger wait gets FP CANCEL and its answers are taken, so the
// module is left ready), which then throws Cancelled.
class QUILLON_API Module {
public:
    Module();
    // Opens the port; LineError when it cannot be opened or no module answers.
    explicit Module(const std::string& port, const OpenOptions& options = {});
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;

    void Open(const std::string& port, const OpenOptions& options = {});
    void Close();
    bool IsOpen() const;
    const std::string& Port() const;
    std::uint32_t Baud() const;  // the rate it was opened at

    void Cancel();

    // Finger commands: each calls onPrompt as the module asks for a finger.
    bool Verify(int slot, const PromptHandler& onPrompt = {});        // false: another finger (Verify NG)
    std::optional<int> Identify(const PromptHandler& onPrompt = {});  // none: no slot matched
    // Returns once onResult says to stop (the loop is cancelled on the module).
    void IdentifyFree(const IdentifyHandler& onResult, const PromptHandler& onPrompt = {});
    void Enroll(int slot, const PromptHandler& onPrompt = {});
    void EnrollOneTime(int slot, const PromptHandler& onPrompt = {});
    void EnrollAndStoreInRam(const PromptHandler& onPrompt = {});
    Template GetEnrollData();  // what EnrollAndStoreInRam took
    Template GetFeatureData(const PromptHandler& onPrompt = {});
    bool VerifyDownloaded(const Template& record, const PromptHandler& onPrompt = {});
    // Which of the two matched, 1 or 2; none: neither.
    std::optional<int> IdentifyDownloaded(const Template& first, const Template& second,
                                          const PromptHandler& onPrompt = {});
    bool FingerDetect();

    // Slots.
    void ClearTemplate(int slot);
    int ClearAllTemplates();  // how many were cleared
    int GetEmptyId();
    int GetEnrollCount();
    bool GetTemplateStatus(int slot);  // whether the slot holds a template
    BrokenTemplates GetBrokenTemplate();
    Template ReadTemplate(int slot);
    void WriteTemplate(int slot, const Template& record);

    // Settings.
    void SetSecurityLevel(int level);  // 1..5
    int GetSecurityLevel();
    void SetFingerTimeout(int seconds);  // 0..60
    int GetFingerTimeout();
    void SetDeviceId(int id);  // 1..254
    int GetDeviceId();
    void SetDuplicationCheck(bool on);
    bool GetDuplicationCheck();
    // The module takes the new rate once it restarts; this line stays at its own.
    void SetBaudRate(std::uint32_t baud);
    FirmwareVersion GetFirmwareVersion();
    std::string GetDeviceName();
    void SetLed(bool on);
    void EnterStandbyMode();
    void EnterIspMode();
    void TestConnection();

    // The device password, 1..14 characters (Set also takes none: no password).
    void SetDevicePassword(const std::string& password);
    void AuthorizeDevicePassword(const std::string& password);
    void ClearDevicePassword();

private:
    class Impl;
    friend struct ModuleAccess;  // the library's own work over several commands

    // Its state; a module moved to another throws an Error rather than crash.
    Impl& Inner() const;

    std::unique_ptr<Impl> m_impl;
};

}  // namespace quillon
