"""Cancelling a finger wait: from another thread with cancel(), and by Ctrl+C in a child process."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import quillon

FP_CANCEL = 0x0130
VERIFY = 0x0101
IDENTIFY = 0x0102


def wait_for_command(simulator, code, seconds=10):
    """Waits until the module has taken a command with this code."""
    deadline = time.monotonic() + seconds
    while code not in simulator.commands_received():
        assert time.monotonic() < deadline, f"the module never took {code:#06x}"
        time.sleep(0.005)


def test_cancel_from_another_thread_ends_the_wait_and_leaves_the_module_ready():
    simulator = quillon.Simulator(enrolled=1, finger_mode="manual")
    with simulator as port, quillon.open(port) as module:
        def cancel_once_the_module_waits():
            wait_for_command(simulator, IDENTIFY)
            module.cancel()

        canceller = threading.Thread(target=cancel_once_the_module_waits)
        canceller.start()
        with pytest.raises(quillon.CancelledError):
            module.identify()
        canceller.join()
        assert simulator.commands_received()[-2:] == [IDENTIFY, FP_CANCEL]
        assert module.get_enroll_count() == 1


def test_a_cancel_before_the_command_goes_out_sends_nothing():
    simulator = quillon.Simulator(enrolled=1, finger_mode="manual")
    with simulator as port, quillon.open(port) as module:
        with pytest.raises(quillon.CancelledError):
            module.identify(on_prompt=lambda prompt: module.cancel())
        assert IDENTIFY not in simulator.commands_received()
        assert module.get_enroll_count() == 1


def test_other_threads_run_while_one_waits_for_a_finger():
    simulator = quillon.Simulator(enrolled=1, finger_mode="manual")
    with simulator as port, quillon.open(port) as module:
        outcome = []

        def lift_when_asked(prompt):
            if prompt.kind == quillon.PromptKind.RELEASE_FINGER:
                simulator.lift_finger()

        waiter = threading.Thread(target=lambda: outcome.append(module.verify(1, on_prompt=lift_when_asked)))
        waiter.start()
        # The GIL is free while the line is waited on: this thread places the finger meanwhile.
        wait_for_command(simulator, VERIFY)
        simulator.place_finger(1)
        waiter.join(10)
        assert outcome == [True]


def test_an_exception_in_on_prompt_cancels_and_comes_out():
    simulator = quillon.Simulator(enrolled=1, place_delay=20, lift_delay=5000)
    with simulator as port, quillon.open(port) as module:
        def door_forced(prompt):
            if prompt.kind == quillon.PromptKind.RELEASE_FINGER:
                raise RuntimeError("the door was forced")

        with pytest.raises(RuntimeError, match="the door was forced"):
            module.verify(1, on_prompt=door_forced)
        assert simulator.commands_received()[-1] == FP_CANCEL
        assert module.get_firmware_version() == "1.2"


def test_identify_free_stops_when_on_result_says_so():
    simulator = quillon.Simulator(enrolled=3, finger=3, place_delay=20, lift_delay=10)
    with simulator as port, quillon.open(port) as module:
        results = []

        def on_result(slot):
            results.append(slot)
            simulator.set_finger(9)
            return len(results) < 2

        module.identify_free(on_result)
        assert results == [3, None]
        assert simulator.commands_received()[-1] == FP_CANCEL


CHILD = textwrap.dedent(
    """
    import threading, time
    import quillon

    simulator = quillon.Simulator(enrolled=1, finger_mode="manual")

    def tell_once_the_module_waits():
        while 0x0101 not in simulator.commands_received():
            time.sleep(0.005)
        print("asked", flush=True)

    with simulator as port, quillon.open(port) as module:
        threading.Thread(target=tell_once_the_module_waits, daemon=True).start()
        started = time.monotonic()
        try:
            module.verify(1)
        except KeyboardInterrupt:
            print("interrupted after %.1f s" % (time.monotonic() - started), flush=True)
        print("cancel sent" if simulator.commands_received()[-1] == 0x0130 else "no cancel", flush=True)
        print("ready" if module.get_enroll_count() == 1 else "not ready", flush=True)
    """
)


def test_ctrl_c_during_a_finger_wait_cancels_it_and_raises_keyboard_interrupt():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        assert child.stdout.readline() == "asked\n"
        child.send_signal(signal.SIGINT)
        interrupted = child.stdout.readline()
        assert interrupted.startswith("interrupted after "), interrupted
        # Long before the module's own finger time-out (10 s) would have ended the wait.
        assert float(interrupted.split()[2]) < 5
        assert child.stdout.readline() == "cancel sent\n"
        assert child.stdout.readline() == "ready\n"
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()
