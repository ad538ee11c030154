"""A fingerprint module on a serial line, from Python.

    import quillon

    with quillon.open("/dev/ttyUSB0") as module:
        if module.verify(3, on_prompt=print):
            print("welcome")

Every command of the module is a method of Module; finger commands call on_prompt with each of the
module's prompts. Failures raise quillon.Error's subclasses: ModuleError (the module's error code and
text), LineError (the line's reason), InputError (an argument refused), FileError, CancelledError.
quillon.backup, quillon.restore and quillon.clone move templates between modules and folders;
quillon.Simulator serves a simulated module for tests without hardware, and quillon.decode splits a
captured stream into packets.
"""

from ._quillon import (
    BackedUpTemplate,
    BackupResult,
    CancelledError,
    CheckResult,
    ConformanceResult,
    DecodedPacket,
    Error,
    FileError,
    InputError,
    Latency,
    LineError,
    Module,
    ModuleError,
    PacketKind,
    PortFinding,
    PortStatus,
    Prompt,
    PromptKind,
    Simulator,
    SlotResult,
    TransferResult,
    Verdict,
    __version__,
    backup,
    clone,
    conformance,
    decode,
    library_version,
    load_template,
    open,
    restore,
    save_template,
    scan,
)

__all__ = [
    "BackedUpTemplate",
    "BackupResult",
    "CancelledError",
    "CheckResult",
    "ConformanceResult",
    "DecodedPacket",
    "Error",
    "FileError",
    "InputError",
    "Latency",
    "LineError",
    "Module",
    "ModuleError",
    "PacketKind",
    "PortFinding",
    "PortStatus",
    "Prompt",
    "PromptKind",
    "Simulator",
    "SlotResult",
    "TransferResult",
    "Verdict",
    "__version__",
    "backup",
    "clone",
    "conformance",
    "decode",
    "library_version",
    "load_template",
    "open",
    "restore",
    "save_template",
    "scan",
]
