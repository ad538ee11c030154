"""The binding over a simulated module: typed answers, prompts, templates and every error class."""

import errno

import pytest

import quillon


def test_queries_answer_with_python_values(quick):
    with quillon.Simulator(enrolled=3, **quick) as port, quillon.open(port) as module:
        assert module.port == port
        assert module.baud == 115200
        assert module.get_firmware_version() == "1.2"
        assert module.get_device_name() == "QUILLON-SIM"
        assert module.get_enroll_count() == 3
        assert module.get_template_status(3) is True
        assert module.get_template_status(4) is False
        module.set_finger_timeout(30)
        assert module.get_finger_timeout() == 30
        assert module.get_broken_template() == (0, 0)
    assert not module.is_open


def test_a_module_found_at_its_own_rate():
    with quillon.Simulator(baud=19200) as port, quillon.open(port, baud="auto") as module:
        assert module.baud == 19200


def test_finger_commands_call_on_prompt_with_each_prompt(quick):
    simulator = quillon.Simulator(enrolled=2, finger=2, **quick)
    with simulator as port, quillon.open(port) as module:
        prompts = []
        assert module.verify(2, on_prompt=prompts.append) is True
        assert [str(prompt) for prompt in prompts] == ["Input your finger", "Release your finger"]
        assert [prompt.kind for prompt in prompts] == [quillon.PromptKind.INPUT_FINGER,
                                                      quillon.PromptKind.RELEASE_FINGER]
        assert module.verify(1) is False
        assert module.identify() == 2
        simulator.set_finger(7)
        assert module.identify() is None
        enrolment = []
        module.enroll(7, on_prompt=lambda prompt: enrolment.append(prompt.kind))
        assert quillon.PromptKind.TWO_MORE in enrolment and quillon.PromptKind.ONE_MORE in enrolment
        assert module.identify() == 7


def test_templates_round_trip_as_bytes(quick, tmp_path):
    simulator = quillon.Simulator(enrolled=2, **quick)
    with simulator as port, quillon.open(port) as module:
        record = module.read_template(2)
        assert isinstance(record, bytes) and len(record) == 498
        assert record == simulator.slot(2)
        module.write_template(10, bytearray(record))
        assert module.read_template(10) == record
        quillon.save_template(str(tmp_path / "two.fpt"), record)
        assert quillon.load_template(str(tmp_path / "two.fpt")) == record
        assert module.verify_downloaded(memoryview(record)) is False
        simulator.set_finger(2)
        assert module.identify_downloaded(simulator.slot(1), record) == 2


def test_module_errors_carry_the_code_and_the_text(quick):
    with quillon.Simulator(enrolled=1, **quick) as port, quillon.open(port) as module:
        with pytest.raises(quillon.ModuleError) as raised:
            module.clear_template(9)
        assert raised.value.code == 0x13
        assert raised.value.text == "This Template is Already Empty"
        assert raised.value.command == 0x0105
        assert str(raised.value) == "Clear Template: This Template is Already Empty"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda module: module.verify(0), r"Verify: Please input a template number again!\(1~3000\)"),
        (lambda module: module.set_security_level(9), "Set Security Level: "),
        (lambda module: module.set_baud_rate(1234), "Set BaudRate: "),
        (lambda module: module.write_template(1, b"\x00" * 497), "a template is 498 bytes, not 497"),
        (lambda module: module.write_template(1, b"\x01" + b"\x00" * 497), "checksum"),
        (lambda module: module.authorize_device_password("short"), "Authorize Device Password: "),
    ],
    ids=["slot", "level", "rate", "short template", "checksum", "password"],
)
def test_refused_input_raises_input_error_and_sends_nothing(quick, call, message):
    simulator = quillon.Simulator(**quick)
    with simulator as port, quillon.open(port) as module:
        sent = simulator.commands_received()
        with pytest.raises(quillon.InputError, match=message) as raised:
            call(module)
        assert isinstance(raised.value, ValueError)
        assert simulator.commands_received() == sent


def test_the_line_says_why_it_failed(tmp_path):
    with pytest.raises(quillon.LineError) as missing:
        quillon.open(str(tmp_path / "no-such-port"))
    assert missing.value.errno == errno.ENOENT
    assert missing.value.port.endswith("no-such-port")
    with quillon.Simulator(faults=["truncate=10@0x0111#1"]) as port, quillon.open(port) as module:
        with pytest.raises(quillon.LineError) as broken:
            module.get_device_id()
        assert broken.value.reason == "Get Device ID: a broken answer: Incomplete: 10 of 24 bytes"
        assert module.get_device_id() == 1


def test_file_and_simulator_errors(tmp_path):
    with pytest.raises(quillon.FileError) as unreadable:
        quillon.load_template(str(tmp_path / "none.fpt"))
    assert unreadable.value.path.endswith("none.fpt")
    (tmp_path / "short.fpt").write_bytes(b"\x00" * 10)
    with pytest.raises(quillon.InputError):
        quillon.load_template(str(tmp_path / "short.fpt"))
    with pytest.raises(quillon.InputError, match="--enrolled"):
        quillon.Simulator(enrolled=5000)
    with pytest.raises(quillon.InputError, match="--fault"):
        quillon.Simulator(faults=["gremlins@0x0112"])


def test_every_error_is_a_quillon_error():
    for error in (quillon.InputError, quillon.FileError, quillon.LineError, quillon.ModuleError,
                  quillon.CancelledError):
        assert issubclass(error, quillon.Error)
        assert error.__module__ == "quillon"


def test_a_module_with_a_password_is_authorised_as_it_opens(quick):
    with quillon.Simulator(**quick) as port:
        with quillon.open(port) as module:
            module.set_device_password("fourteen-chars")
        with quillon.open(port, password="fourteen-chars") as module:
            assert module.get_enroll_count() == 0
        with pytest.raises(quillon.ModuleError) as refused:
            quillon.open(port, password="fourteen-wrong")
        assert refused.value.command == 0x0127


def test_scan_finds_each_module_and_what_it_is(tmp_path):
    with quillon.Simulator(baud=57600) as port:
        found, missing = quillon.scan([port, str(tmp_path / "none")])
    assert (found.status, found.baud, found.device_name, found.firmware, found.problem) == \
        (quillon.PortStatus.ANSWERED, 57600, "QUILLON-SIM", "1.2", "")
    assert missing.status == quillon.PortStatus.CANNOT_OPEN
    assert missing.problem == "cannot be opened: No such file or directory"


def test_conformance_of_the_simulated_module_passes_and_a_fault_fails_its_check():
    with quillon.Simulator(enrolled=2) as port:
        result = quillon.conformance(port, repetitions=2)
    assert not result.no_module and not result.stopped and result.not_restored == []
    assert result.count(quillon.Verdict.FAIL) == 0
    assert {check.name: check.verdict for check in result.checks}["test-connection"] == quillon.Verdict.PASS
    assert result.latency and result.latency[0].runs == 2
    with quillon.Simulator(faults=["bad-checksum@0x010D"]) as port:
        result = quillon.conformance(port, repetitions=2)
    failed = [check.name for check in result.checks if check.verdict == quillon.Verdict.FAIL]
    assert "frame-response" in failed
