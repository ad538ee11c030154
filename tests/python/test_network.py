"""A module opened by a bridge's address: ser2net on loopback in front of a simulated module."""

import errno
import os
import socket
import subprocess

import pytest

import quillon


class Bridge:
    """ser2net in front of `device`, through the helper the C++ tests start it with."""

    def __init__(self, stack, scheme, device):
        self._process = subprocess.Popen([os.environ["QUILLON_TEST_BRIDGE"], stack, scheme, device],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = self._process.stdout.readline().strip()
        if not self.url:
            self.close()
            pytest.fail("ser2net did not start")

    def close(self):
        self._process.stdin.close()
        self._process.wait(timeout=30)


@pytest.fixture
def bridged(quick):
    """Opens a bridge of the given stack and scheme in front of a module with three templates."""
    bridges = []

    def start(stack, scheme):
        simulator = quillon.Simulator(enrolled=3, **quick)
        port = simulator.__enter__()
        bridge = Bridge(stack, scheme, port)
        bridges.append((bridge, simulator))
        return bridge.url

    yield start
    for bridge, simulator in bridges:
        bridge.close()
        simulator.__exit__(None, None, None)


@pytest.mark.parametrize("stack, scheme", [("", "tcp"), ("", "socket"), ("telnet(rfc2217)", "rfc2217")])
def test_commands_one_after_another_through_a_bridge(bridged, stack, scheme):
    url = bridged(stack, scheme)
    with quillon.open(url, connect_timeout=2.5) as module:
        assert module.port == url
        assert module.get_firmware_version() == "1.2"
        assert module.get_enroll_count() == 3
        record = module.read_template(2)
        module.write_template(7, record)
        assert module.get_template_status(7) is True
        assert module.read_template(7) == record


@pytest.mark.parametrize("url, options, message", [
    ("tcp://", {}, "tcp://"),
    ("tcp://127.0.0.1:notaport", {}, "notaport"),
    ("rfc2217://[::1:4000", {}, r"\[::1"),
    ("tcp://127.0.0.1:4000", {"connect_timeout": 0}, "connect_timeout"),
    ("tcp+tls://127.0.0.1:4000", {"cert": "client.pem"}, "key"),
])
def test_an_address_or_option_it_cannot_take_is_refused_before_anything_is_opened(url, options, message):
    with pytest.raises(quillon.InputError, match=message):
        quillon.open(url, **options)


def test_an_address_nothing_listens_on_fails_the_line_with_its_reason():
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        url = f"tcp://127.0.0.1:{unused.getsockname()[1]}"
    with pytest.raises(quillon.LineError) as refused:
        quillon.open(url)
    assert refused.value.port == url
    assert "refused" in refused.value.reason
    assert refused.value.errno == errno.ECONNREFUSED


def test_scan_finds_a_module_behind_a_bridge_and_refuses_an_address_before_probing_any(bridged):
    url = bridged("telnet(rfc2217)", "rfc2217")
    (found,) = quillon.scan([url], connect_timeout=2.5)
    assert found.status == quillon.PortStatus.ANSWERED, found.problem
    assert (found.port, found.device_name, found.firmware) == (url, "QUILLON-SIM", "1.2")
    with pytest.raises(quillon.InputError, match="tcp://"):
        quillon.scan([url, "tcp://"])
