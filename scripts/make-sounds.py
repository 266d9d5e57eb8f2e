#!/usr/bin/env python3
"""Draws the sounds the default settings name: the capture's start, stop,
pause and resume cues and the mouse click, and the test sound the
audio-source window plays through the system playback, as 16-bit mono PCM
WAV files in data/ (the build copies them beside the program).

Python standard library only, and the same bytes on every run. Run it again
after a change and commit the files it writes:  python3 scripts/make-sounds.py

The cues are short and quiet enough not to startle, and far enough apart in
pitch and shape to be told apart without looking: start rises, stop falls,
pause is two low beeps, resume two beeps that rise. The click is a few
milliseconds of a damped knock, since it is mixed into recordings.
"""

import math
import os
import random
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data")
RATE = 44100
PEAK = 0.5  # of full scale


def tone(freq, ms, level=1.0, attack_ms=5.0, release_ms=40.0, partials=(1.0, 0.25, 0.08)):
    """A soft bell-like note: a few harmonics, a short rise and an
    exponential fall, so that no note starts or ends with a step."""
    n = int(RATE * ms / 1000)
    attack = max(1, int(RATE * attack_ms / 1000))
    release = max(1, int(RATE * release_ms / 1000))
    out = []
    for i in range(n):
        t = i / RATE
        v = sum(a * math.sin(2 * math.pi * freq * (k + 1) * t) for k, a in enumerate(partials))
        v /= sum(partials)
        env = math.exp(-3.0 * i / n)
        if i < attack:
            env *= i / attack
        if n - i < release:
            env *= (n - i) / release
        out.append(v * env * level)
    return out


def silence(ms):
    return [0.0] * int(RATE * ms / 1000)


def click():
    """A damped knock: a low body and a little noise, about 25 ms."""
    rnd = random.Random(7)
    n = int(RATE * 0.025)
    out = []
    for i in range(n):
        t = i / RATE
        body = math.sin(2 * math.pi * 1800 * t) * math.exp(-t / 0.004)
        noise = (rnd.random() * 2 - 1) * math.exp(-t / 0.0015)
        out.append(0.7 * body + 0.5 * noise)
    out[-1] = 0.0
    return out


SOUNDS = {
    "CapStart.wav": tone(660, 110) + tone(990, 220),
    "CapStop.wav": tone(990, 110) + tone(660, 260),
    "CapPause.wav": tone(523, 90, 0.9) + silence(60) + tone(523, 90, 0.9),
    "CapResume.wav": tone(523, 90, 0.9) + silence(40) + tone(784, 140, 0.9),
    "Click.wav": click(),
    # A calm rising and falling phrase of about three seconds: long enough to
    # see its level and waveform while the playback is recorded.
    "wd0001.wav": sum((tone(f, 370, 0.8, release_ms=80.0) for f in (392, 494, 587, 784, 587, 494, 392, 330)), []),
}


def wave_bytes(samples):
    top = max(abs(s) for s in samples) or 1.0
    pcm = b"".join(struct.pack("<h", int(round(s / top * PEAK * 32767))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(pcm)) + pcm
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, samples in SOUNDS.items():
        path = os.path.join(OUT, name)
        data = wave_bytes(samples)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)
        print(f"{name}: {len(samples) * 1000 // RATE} ms, {len(data)} bytes")


if __name__ == "__main__":
    main()
