#!/usr/bin/env python3
"""Writes the state fuzzers' generated seeds: large states, too large to keep in the repository, so
that the size paths are fuzzed from the start (left alone, libFuzzer seldom grows an input past
tens of kilobytes), and every state seed once more as JUCE's VST3 wrapper saves it, for the harness
that goes through the wrapper.

    make_seeds.py <folder of committed state seeds> <output folder>

writes <output>/grol_fuzz_state/ and <output>/grol_fuzz_vst3_state/.
"""
import pathlib
import struct
import sys

# The largest input the state harnesses get (fuzz/CMakeLists.txt); libFuzzer cuts longer seeds.
MAX_LEN = 1048576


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


def large_states():
    base = [("grolSeed", 321), ("grolGenre", "latin"), ("grolOctaveMidi", 48)]
    # A reference of many notes (about 15 bytes each), one mid-sized and one near the limit.
    for notes in (16000, 65000):
        attrs = base + [("grolSource", reference(notes)), ("grolSourceName", "long reference")]
        yield f"reference-{notes}-notes.state", grol_state(attrs, "")
    # Many parameter elements: each parameter again and again (the last one counts), and unknown ones.
    params = "".join(f'<PARAM id="{PARAMS[i % len(PARAMS)]}" value="{(i % 100) / 100}"/>' for i in range(20000))
    yield "many-parameters.state", grol_state(base, params)
    unknown = "".join(f'<PARAM id="unknown{i}" value="{i}"/>' for i in range(20000))
    yield "many-unknown-elements.state", grol_state(base, unknown)
    # A long reference name and a reference together with many parameters.
    attrs = base + [("grolSource", reference(8000)), ("grolSourceName", "n" * 100000)]
    yield "reference-and-parameters.state", grol_state(attrs, params[: len(params) // 2])


def wrapper_frame(block):
    """The block followed by what JUCE's VST3 wrapper appends to every state it saves: 8 zero
    bytes, its private data (a value tree holding the bypass switch), that data's length as 8
    bytes and the marker."""
    private = b"JUCEPrivateData\0" + b"\x01\x01" + b"Bypass\0" + b"\x01\x01\x03" + b"\x00"
    return block + bytes(8) + private + struct.pack("<q", len(private)) + b"JUCEPrivateData"


def main():
    committed, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    state_dir, vst3_dir = out / "grol_fuzz_state", out / "grol_fuzz_vst3_state"
    for folder in (state_dir, vst3_dir):
        folder.mkdir(parents=True, exist_ok=True)
    large = list(large_states())
    for name, block in large:
        assert len(block) <= MAX_LEN, name
        (state_dir / name).write_bytes(block)
    for name, block in large + [(p.name, p.read_bytes()) for p in sorted(committed.iterdir())]:
        framed = wrapper_frame(block)
        if len(framed) <= MAX_LEN:
            (vst3_dir / name).write_bytes(framed)


if __name__ == "__main__":
    main()
