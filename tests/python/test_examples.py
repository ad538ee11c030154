"""The examples run as their users run them, against simulated modules."""

import os
import pathlib
import subprocess
import sys

import quillon

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def run(script, *args):
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], capture_output=True, text=True,
                          timeout=120)


def test_the_door_controller_opens_for_an_enrolled_finger_only():
    simulator = quillon.Simulator(enrolled=3, finger=2, place_delay=20, lift_delay=10)
    with simulator as port:
        done = run("door_controller.py", port, "--fingers", "1")
        assert done.returncode == 0, done.stderr
        assert "door open for slot 2 (3 s)" in done.stdout
        simulator.set_finger(9)
        done = run("door_controller.py", port, "--fingers", "1", "--baud", "115200")
        assert "finger not enrolled: door stays closed" in done.stdout
        assert "door open" not in done.stdout


def test_the_integrators_pytest_example_passes():
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           str(EXAMPLES / "test_door_controller.py")], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "3 passed" in done.stdout


def test_the_enrolment_station_enrols_verifies_and_keeps_the_template(tmp_path):
    simulator = quillon.Simulator(enrolled=2, finger=5, place_delay=20, lift_delay=10)
    with simulator as port:
        done = run("enrolment_station.py", port, "--keep", str(tmp_path))
        assert done.returncode == 0, done.stderr
        lines = done.stdout.splitlines()
        assert lines[0] == "Enrolling into slot 3."
        assert "Place your finger on the sensor." in lines
        assert "Lift it, and place it once more." in lines
        assert lines[-1] == "Enrolled: slot 3."
        assert (tmp_path / "slot-0003.fpt").read_bytes() == simulator.slot(3)


def test_sync_brings_modules_in_step_and_leaves_conflicts_alone():
    source = quillon.Simulator(enrolled=3)
    empty = quillon.Simulator()
    conflicting = quillon.Simulator()
    with source as from_port, empty as empty_port, conflicting as conflict_port:
        with quillon.open(conflict_port) as module:
            module.write_template(3, source.slot(1))
        done = run("sync_modules.py", from_port, empty_port, conflict_port)
        assert done.returncode == 1, done.stderr
        assert f"{conflict_port}: slot 3 holds another template, left alone" in done.stdout
        assert done.stdout.splitlines()[-1] == "5 templates written, 1 slots in conflict"
        assert [empty.slot(slot) for slot in (1, 2, 3)] == [source.slot(slot) for slot in (1, 2, 3)]
        assert conflicting.slot(3) == source.slot(1)
