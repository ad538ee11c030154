#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/Deadline.h"
#include "serial/PortLock.h"

// Result codes of CSerial. The named values are those the rest of the system knows; any other failure
// returns the errno of the call that failed.
using SerialResult = std::int32_t;

inline constexpr SerialResult ERROR_SUCCESS = 0;
inline constexpr SerialResult ERROR_INVALID_FUNCTION = 1;  // overlapped use on a port opened without it
inline constexpr SerialResult ERROR_INVALID_HANDLE = 6;    // the port is not open
inline constexpr SerialResult ERROR_ALREADY_INITIALIZED = 1247;
inline constexpr SerialResult ERROR_TIMEOUT = 1460;
inline constexpr SerialResult E_INVALIDARG = static_cast<SerialResult>(0x80070057u);

// Line events for SetMask / WaitEvent.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_BREAK = 0x0040;
inline constexpr std::uint32_t EV_ERR = 0x0080;

// Line-error flags returned by GetError.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;

enum EReadTimeout { ReadTimeoutGap = 0, ReadTimeoutFull = 1 };
enum EHandshake { HandshakeOff = 0, HandshakeHardware = 1, HandshakeSoftware = 2 };

// Parity and stop-bit codes of Setup.
inline constexpr std::uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;

// A caller's transfer record. A POSIX transfer is finished when Read, Write or WaitEvent returns, so
// the record only carries the outcome back; it is never left pending.
struct SerialOverlapped {
    std::uint32_t transferred = 0;
    SerialResult result = ERROR_SUCCESS;
};

// The serial line: a tty opened exclusively in raw mode. Reads and writes wait with poll() and a
// deadline; each direction has an eventfd through which another thread ends a pending wait at once
// (AbortPending). The abort stays in force until ClearAbort, so an abort that lands between two
// operations still stops the next one. Close may come from another thread while an operation waits:
// it wakes that operation and closes nothing until it has left.
class CSerial {
public:
    CSerial();
    virtual ~CSerial();

    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    virtual SerialResult Open(const char* device, std::uint32_t dwInQueue = 0, std::uint32_t dwOutQueue = 0,
                              bool fOverlapped = true);
    virtual SerialResult Close();
    virtual SerialResult Setup(std::uint32_t baudRate, std::uint8_t dataBits, std::uint8_t parity,
                               std::uint8_t stopBits);
    virtual SerialResult SetMask(std::uint32_t mask);
    virtual SerialResult WaitEvent(SerialOverlapped* lpOverlapped, std::uint32_t dwTimeout);
    virtual SerialResult SetupHandshaking(int mode);
    virtual SerialResult SetupReadTimeouts(int mode);
    virtual SerialResult Write(const void* pData, std::int32_t iLen, std::uint32_t* pdwWritten,
                               SerialOverlapped* lpOverlapped, std::uint32_t dwTimeout);
    virtual SerialResult Read(void* pData, std::int32_t iLen, std::uint32_t* pdwRead, SerialOverlapped* lpOverlapped,
                              std::uint32_t dwTimeout);

    SerialResult Purge();
    SerialResult Break();
    std::uint32_t GetEventType();
    std::uint32_t GetError();

    // Drops the input that is already waiting (a late answer, noise) and gives how many bytes that
    // was; the count is traced when it is not zero.
    virtual SerialResult DiscardInput(std::uint32_t* pdwDiscarded = nullptr);
    // Drops input until none has come for dwQuiet ms (what a module still sends after its answer was given
    // up), waiting dwBound ms at most in all; gives how many bytes were dropped, traced when not zero.
    virtual SerialResult SettleInput(std::uint32_t dwQuiet, std::uint32_t dwBound,
                                     std::uint32_t* pdwDiscarded = nullptr);

    // Waits, while no transfer runs, for the line's other end to go away (an adapter pulled): EIO then,
    // ECANCELED when AbortPending or Close ends the wait first. Bytes that arrive do not end it.
    virtual SerialResult WaitHangup(std::uint32_t dwTimeout);

    // Ends a pending Read, Write, WaitEvent or WaitHangup of another thread with ECANCELED, and every later
    // one until ClearAbort. Safe from any thread; does nothing while the port is closed.
    virtual void AbortPending();
    // Withdraws an abort before the next exchange starts; call it while no operation is pending.
    virtual void ClearAbort();

    virtual bool IsOpen() const { return m_hPort.load() >= 0; }
    SerialResult GetLastResult() const { return m_lError.load(std::memory_order_relaxed); }
    // The system's reason (an errno) for the last failure, kept apart from the result code: 0 when the
    // last operation succeeded or failed for a reason of this class's own (a port not open, a time-out).
    int GetLastOsError() const { return m_osError.load(std::memory_order_relaxed); }
    // The lock file of another program that refused the last Open, if one did.
    const std::optional<LockRefusal>& GetLockRefusal() const { return m_lockRefusal; }

private:
    class PortUse;
    struct OsError {
        int code;
    };
    // Again: a signal, or poll's longest wait ended before the deadline.
    enum class WaitOutcome { Ready, TimedOut, Again, Woken, Failed };
    struct Wait {
        WaitOutcome outcome;
        short revents = 0;  // of the port, when Ready
        int error = 0;      // errno, when Failed; ECANCELED when Woken
    };

    SerialResult SetResult(SerialResult result);
    // Records the code and traces "message" (with the system's reason for an OsError) with the
    // caller's line; for every failure but a time-out.
    SerialResult Fail(const char* message, SerialResult code, int line = __builtin_LINE());
    SerialResult Fail(const char* message, OsError error, int line = __builtin_LINE());
    Wait WaitReady(short events, int wakeFd, const Deadline& until);
    SerialResult WaitForEvent(std::uint32_t timeout);
    SerialResult ReadBytes(std::uint8_t* data, std::size_t size, std::uint32_t timeout, std::uint32_t& count);
    SerialResult WriteBytes(const std::uint8_t* data, std::size_t size, std::uint32_t timeout, std::uint32_t& count);

    int m_hevtOverlapped = -1;   // wake-up of Write and WaitEvent
    int m_hevtOverlapped1 = -1;  // wake-up of Read
    std::atomic<SerialResult> m_lError{ERROR_SUCCESS};
    std::atomic<int> m_osError{0};
    std::atomic<int> m_hPort{-1};
    std::uint32_t m_dwEvent = 0;
    std::uint32_t m_dwMask = 0;

    int m_closeWake = -1;        // wakes every wait when Close begins
    bool m_abortRaised = false;  // AbortPending has signalled the wake-ups since the last ClearAbort
    // The last look at the input found it empty: a read waits before it reads.
    std::atomic<bool> m_inputDrained{true};
    std::mutex m_useMutex;
    std::condition_variable m_usesEnded;
    int m_uses = 0;  // operations inside the open port; Close waits for none
    bool m_closing = false;

    int m_readTimeoutMode = ReadTimeoutGap;
    std::mutex m_writeMutex;  // the cancel write of the dialog may meet a worker's write
    struct LineErrorCounts {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufferOverrun = 0;
    };
    LineErrorCounts m_lastCounts;  // GetError reports what changed since the last call
    PortLock m_lock;               // the device's lock file, while the port is open
    std::optional<LockRefusal> m_lockRefusal;
};
