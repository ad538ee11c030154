"""An integrator's tests of their door controller, in CI without a module: quillon.Simulator serves one.

    python3 -m pytest examples/test_door_controller.py
"""

import io

import pytest

import quillon
from door_controller import Relay, handle_one_finger


@pytest.fixture
def simulator():
    # Slots 1..3 hold fingers 1..3; a finger comes 20 ms into each capture.
    with_fingers = quillon.Simulator(enrolled=3, place_delay=20, lift_delay=10)
    yield with_fingers
    with_fingers.close()


def test_an_enrolled_finger_opens_the_door(simulator):
    simulator.set_finger(2)
    relay = Relay(out=io.StringIO())
    with quillon.open(simulator.port) as module:
        assert handle_one_finger(module, relay, say=lambda text: None) == 2
    assert relay.opened_for == [2]


def test_a_stranger_leaves_the_door_closed(simulator):
    simulator.set_finger(42)
    relay = Relay(out=io.StringIO())
    said = []
    with quillon.open(simulator.port) as module:
        assert handle_one_finger(module, relay, say=lambda text: said.append(str(text))) is None
    assert relay.opened_for == []
    assert said[-1] == "finger not enrolled: door stays closed"


def test_nobody_at_the_sensor_times_out_and_the_loop_goes_on():
    relay = Relay(out=io.StringIO())
    with quillon.Simulator(enrolled=1, finger_mode="manual", finger_timeout=1) as port:
        with quillon.open(port) as module:
            said = []
            assert handle_one_finger(module, relay, say=lambda text: said.append(str(text))) is None
            assert said[-1] == "no match (Time Out)"
            assert module.get_enroll_count() == 1
    assert relay.opened_for == []
