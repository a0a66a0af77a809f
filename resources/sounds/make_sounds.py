#!/usr/bin/env python3
"""Writes the program's three signal sounds: short 8-bit mono tone sequences."""
import math
import struct
import wave

RATE = 11025


def tones(notes):
    frames = bytearray()
    for freq, ms in notes:
        count = RATE * ms // 1000
        for i in range(count):
            fade = min(1.0, i / 200, (count - i) / 200)
            value = math.sin(2 * math.pi * freq * i / RATE) if freq else 0.0
            frames.append(int(128 + 90 * fade * value))
    return bytes(frames)


def write(name, notes):
    with wave.open(name, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(tones(notes))


write("connect.wav", [(523, 120), (659, 120), (784, 220)])
write("hail.wav", [(880, 90), (0, 40), (880, 90), (0, 40), (1175, 160)])
write("newuser.wav", [(392, 100), (523, 160)])
