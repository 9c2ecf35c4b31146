#!/usr/bin/env python3
"""Writes the end-of-run sounds of the bundle into resources/Sounds: short tones made
here from sine waves (22050 Hz, 16-bit mono WAV), so that the sound pop-up of the
preferences has something to offer. The output is the same on every run.
"""
import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "Sounds")
RATE = 22050


def tone(frequencies, seconds, decay, volume=0.5):
    """One note of the given partials, fading out at the decay rate (per second)."""
    frames = []
    count = int(RATE * seconds)
    attack = int(RATE * 0.005)
    for i in range(count):
        t = i / RATE
        v = sum(math.sin(2 * math.pi * f * t) for f in frequencies) / len(frequencies)
        # A short rise and fall at the ends, so that no note clicks.
        envelope = math.exp(-decay * t) * min(1.0, i / attack, (count - i) / attack)
        frames.append(v * envelope * volume)
    return frames


def write(name, samples):
    path = os.path.join(OUT, name + ".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))
    print(path)


def main():
    os.makedirs(OUT, exist_ok=True)
    # Two rising notes, a fifth apart.
    write("Chime", tone([880.0, 1760.0], 0.18, 9) + tone([1318.5, 2637.0], 0.32, 7))
    # One high, bright note.
    write("Ping", tone([1567.98, 3135.96], 0.30, 12))
    # A low, short knock.
    write("Knock", tone([196.0, 392.0], 0.12, 30, volume=0.7))


if __name__ == "__main__":
    main()
