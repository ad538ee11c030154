"""Templates between modules and folders: backup, restore and clone on simulated modules."""

import json

import pytest

import quillon


def test_a_backup_restores_into_an_empty_module_byte_for_byte(tmp_path):
    source = quillon.Simulator(enrolled=4, broken_templates=[3])
    target = quillon.Simulator()
    with source as from_port, target as to_port:
        with quillon.open(from_port) as module:
            kept = quillon.backup(module, tmp_path)
        assert [entry.slot for entry in kept.templates] == [1, 2, 3, 4]
        assert [entry.valid for entry in kept.templates] == [True, True, False, True]
        assert kept.invalid == 1
        manifest = json.loads((tmp_path / "manifest.json").read_text())
        assert manifest["complete"] is True
        assert (tmp_path / "slot-0002.fpt").read_bytes() == source.slot(2)
        with quillon.open(to_port) as module:
            restored = quillon.restore(module, str(tmp_path))
            # The broken record stays in the folder; the module is never given it.
            assert [(slot.slot, slot.outcome) for slot in restored.slots] == [
                (1, "written"), (2, "written"), (3, "refused"), (4, "written")]
            assert "invalid" in restored.slots[2].reason
            assert not restored.succeeded and restored.kept_folder == ""
            assert [module.read_template(slot) for slot in (1, 2, 4)] == [source.slot(slot) for slot in (1, 2, 4)]
            assert module.get_template_status(3) is False
            again = quillon.restore(module, tmp_path, slots="1-2,4")
            assert [slot.outcome for slot in again.slots] == ["already there"] * 3 and again.succeeded


def test_slots_offset_and_overwrite_keep_what_they_replace(tmp_path):
    backup_dir, keep_dir = tmp_path / "backup", tmp_path / "keep"
    keep_dir.mkdir()
    source = quillon.Simulator(enrolled=3)
    target = quillon.Simulator(enrolled=12)
    with source as from_port, target as to_port:
        with quillon.open(from_port) as module:
            assert [entry.slot for entry in quillon.backup(module, backup_dir, "2-3").templates] == [2, 3]
        with quillon.open(to_port) as module:
            before = module.read_template(12)
            skipped = quillon.restore(module, backup_dir, offset=10)
            assert [(slot.slot, slot.outcome) for slot in skipped.slots] == [(12, "skipped"), (13, "written")]
            assert not skipped.succeeded
            assert module.read_template(12) == before
            replaced = quillon.restore(module, backup_dir, slots="2", offset=10, overwrite=True, keep_in=keep_dir)
            assert [(slot.slot, slot.outcome) for slot in replaced.slots] == [(12, "replaced")]
            assert replaced.kept == 1 and replaced.kept_folder.startswith(str(keep_dir))
            assert module.read_template(12) == source.slot(2)
        # What the overwrite replaced is a backup of its own.
        with quillon.open(to_port) as module:
            quillon.restore(module, replaced.kept_folder, overwrite=True, keep_in=keep_dir)
            assert module.read_template(12) == before


def test_clone_copies_every_template_and_leaves_other_templates_alone(tmp_path):
    source = quillon.Simulator(enrolled=3)
    target = quillon.Simulator()
    with source as from_port, target as to_port, quillon.open(from_port) as origin, quillon.open(to_port) as copy:
        copy.write_template(2, source.slot(1))
        cloned = quillon.clone(origin, copy, keep_in=tmp_path)
        assert [(slot.slot, slot.outcome, slot.source) for slot in cloned.slots] == [
            (1, "written", from_port), (2, "skipped", from_port), (3, "written", from_port)]
        assert [target.slot(slot) for slot in (1, 2, 3)] == [source.slot(1), source.slot(1), source.slot(3)]
        with pytest.raises(quillon.InputError):
            quillon.clone(origin, origin)


@pytest.mark.parametrize("work, error", [
    (lambda module, folder: quillon.restore(module, folder), quillon.FileError),
    (lambda module, folder: quillon.backup(module, folder, "0-4"), quillon.InputError),
    (lambda module, folder: quillon.backup(module, folder / "manifest.txt" / "below"), quillon.FileError),
])
def test_refused_work_raises_before_the_module_changes(tmp_path, work, error):
    (tmp_path / "manifest.txt").write_text("a file where a folder is asked for")
    with quillon.Simulator(enrolled=2) as port, quillon.open(port) as module:
        with pytest.raises(error):
            work(module, tmp_path)
        assert module.get_enroll_count() == 2


def test_a_backup_the_line_ends_says_where_it_stopped_and_restores_only_when_allowed(tmp_path):
    # The answer to the second slot's Read Template comes broken (the first slot's took two packets).
    with quillon.Simulator(enrolled=3, faults=["bad-checksum@0x010A#3"]) as port, quillon.open(port) as module:
        with pytest.raises(quillon.LineError) as failed:
            quillon.backup(module, tmp_path)
        assert failed.value.port == port
        manifest = json.loads((tmp_path / "manifest.json").read_text())
        assert manifest["complete"] is False
        assert manifest["stopped_at"] == 2 and manifest["stop_reason"] == "the line failed"
        assert [entry["slot"] for entry in manifest["templates"]] == [1]
        assert module.get_enroll_count() == 3
    # What it holds is restored only when asked for.
    with quillon.Simulator() as port, quillon.open(port) as module:
        with pytest.raises(quillon.InputError, match="incomplete: it stopped at slot 2 .the line failed.; nothing"):
            quillon.restore(module, tmp_path)
        assert module.get_enroll_count() == 0
        restored = quillon.restore(module, tmp_path, allow_incomplete=True)
        assert [(slot.slot, slot.outcome) for slot in restored.slots] == [(1, "written")]
        assert module.get_enroll_count() == 1
