#!/usr/bin/env python3
"""Writes the state fuzzers' generated seeds, in two sets that scripts/fuzz.sh runs apart:

- large/: states of tens of kilobytes, up to the largest the reader takes (64 KB), so that the size
  paths are fuzzed from the start (left alone, libFuzzer seldom grows an input past a few
  kilobytes).
- small/: every committed state seed as JUCE's VST3 wrapper saves it, a reference just past the
  notes the reader keeps, and wrapped states whose private-data length is damaged by a few bytes
  either way and to the extremes, which the wrapper must refuse without reading outside the block.

Each state seed is written once more as the wrapper saves it, for the harness that goes through the
wrapper.

    make_seeds.py <folder of committed state seeds> <output folder>

writes <output>/{small,large}/grol_fuzz_state/ and <output>/{small,large}/grol_fuzz_vst3_state/.
"""
import pathlib
import struct
import sys

# The largest input the state harnesses get (fuzz/CMakeLists.txt); libFuzzer cuts longer seeds.
MAX_LEN = 1048576
# The notes the reference text reader keeps (maxReferenceTextNotes in engine/ReferenceText.h).
MAX_REFERENCE_NOTES = 256
# The wrapper's marker at the end of a state, after its private data's length.
MARKER = b"JUCEPrivateData"


def state_block(xml_text):
    """A state as JUCE's copyXmlToBinary writes it: magic, the text's size with its NUL, the text."""
    text = xml_text.encode("utf-8") + b"\0"
    return struct.pack("<II", 0x21324356, len(text)) + text


def grol_state(attributes, children):
    attrs = "".join(f' {name}="{value}"' for name, value in attributes)
    return state_block(f'<?xml version="1.0" encoding="UTF-8"?>\n\n<GROL{attrs}>{children}</GROL>\n')


def reference(notes):
    parts = ["2|9|4"]
    parts += [f"{n % 64},{1 + n % 4},{28 + n % 40},{40 + n % 88}" for n in range(notes)]
    return "|".join(parts)


PARAMS = ["bars", "baseOctave", "density", "drumLevel", "genre", "key", "length", "octaveRange",
          "scale", "slide", "sound", "swing", "vary", "volume"]
BASE = [("grolSeed", 321), ("grolGenre", "latin"), ("grolOctaveMidi", 48)]


def small_states():
    # One note more than the reader keeps: the last is left out.
    attrs = BASE + [("grolSource", reference(MAX_REFERENCE_NOTES + 1)), ("grolSourceName", "just too long")]
    yield f"reference-{MAX_REFERENCE_NOTES + 1}-notes.state", grol_state(attrs, "")


def large_states():
    # A reference text far longer than what is read of it, the longest the reader takes.
    attrs = BASE + [("grolSource", reference(5859)), ("grolSourceName", "long reference")]
    yield "reference-5859-notes.state", grol_state(attrs, "")
    # Many parameter elements: each parameter again and again (the last one counts), and unknown ones.
    params = "".join(f'<PARAM id="{PARAMS[i % len(PARAMS)]}" value="{(i % 100) / 100}"/>' for i in range(1900))
    yield "many-parameters.state", grol_state(BASE, params)
    unknown = "".join(f'<PARAM id="unknown{i}" value="{i}"/>' for i in range(1700))
    yield "many-unknown-elements.state", grol_state(BASE, unknown)
    # A long reference name and a reference together with many parameters.
    attrs = BASE + [("grolSource", reference(2000)), ("grolSourceName", "n" * 8000)]
    yield "reference-and-parameters.state", grol_state(attrs, params[: len(params) // 2])


def wrapper_frame(block, length=None):
    """The block followed by what JUCE's VST3 wrapper appends to every state it saves: 8 zero
    bytes, its private data (a value tree holding the bypass switch), that data's length as 8
    bytes (or the given one, damaged) and the marker."""
    private = b"JUCEPrivateData\0" + b"\x01\x01" + b"Bypass\0" + b"\x01\x01\x03" + b"\x00"
    length = len(private) if length is None else length
    return block + bytes(8) + private + struct.pack("<Q", length % 2**64) + MARKER


def damaged_lengths(name, block):
    """The wrapped block with its private-data length changed: every length from a little below the
    largest that fits (the whole block but the length, the marker and the 8 zero bytes) to a little
    beyond the block, and the extremes of the 64-bit field."""
    size = len(wrapper_frame(block))
    fits = size - len(MARKER) - 16
    lengths = list(range(fits - 10, size + 9)) + [2**31 - 1, 2**32 - 1, 2**32, 2**63 - 1, 2**63, 2**64 - 1]
    for length in lengths:
        yield f"{name}-length-{length}", wrapper_frame(block, length)


def write(folder, name, data):
    assert len(data) <= MAX_LEN, name
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    committed, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    committed_states = [(p.name, p.read_bytes()) for p in sorted(committed.iterdir())]
    for size, states in (("small", list(small_states())), ("large", list(large_states()))):
        for name, block in states:
            write(out / size / "grol_fuzz_state", name, block)
        vst3 = out / size / "grol_fuzz_vst3_state"
        for name, block in states + (committed_states if size == "small" else []):
            write(vst3, name, wrapper_frame(block))
    # Around two states that differ from each other and from a new instance's, so that anything
    # the wrapper loads from a damaged one shows in the state it saves afterwards.
    for name, block in committed_states:
        if name in ("reference.state", "ukgarage-dark.state"):
            for damaged, data in damaged_lengths(name, block):
                write(out / "small" / "grol_fuzz_vst3_state", damaged, data)


if __name__ == "__main__":
    main()
