"""quillon.decode: one decoder for raw bytes and for text captures."""

import pytest

import quillon

GET_FW_VERSION = bytes.fromhex("55AA1201" + "00" * 18 + "1201")


def test_raw_bytes_split_into_packets_and_stray_bytes():
    packets = quillon.decode(b"\x00\x01" + GET_FW_VERSION + GET_FW_VERSION[:10])
    assert [packet.kind for packet in packets] == [quillon.PacketKind.STRAY, quillon.PacketKind.COMMAND,
                                                   quillon.PacketKind.COMMAND]
    assert packets[1].command == "Get F/W Version"
    assert packets[1].code == 0x0112
    assert packets[1].bytes == GET_FW_VERSION
    assert packets[1].problem == ""
    assert ("CKS", "0112") in packets[1].fields
    assert packets[2].problem == "Incomplete: 10 of 24 bytes"
    assert "Get F/W Version" in str(packets[1])


def test_text_captures_are_read_whatever_their_kind():
    xxd = "00000000: 55aa 1201 0000 0000 0000 0000 0000 0000  U...............\n" \
          "00000010: 0000 0000 0000 1201                      ........\n"
    assert [packet.bytes for packet in quillon.decode(xxd)] == [GET_FW_VERSION]
    assert [packet.bytes for packet in quillon.decode(GET_FW_VERSION.hex(" ").encode(), raw=False)] == \
        [GET_FW_VERSION]


def test_text_that_is_no_capture_names_its_line():
    with pytest.raises(quillon.InputError, match='line 2: "hello" is not bytes in hex'):
        quillon.decode("55 AA\nhello")
