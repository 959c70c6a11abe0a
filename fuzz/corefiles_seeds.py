#!/usr/bin/env python3
"""Seed files for camera_list_fuzz and settings_file_fuzz: small cameras.dat and
settings.dat contents of several versions. Usage: corefiles_seeds.py OUTDIR"""
import os
import struct
import sys


def i32(v): return struct.pack('<i', v)
def b(v): return bytes([1 if v else 0])
def d(v): return struct.pack('<d', v)
def s(t): return i32(len(t)) + t.encode('utf-16-le')


def camera(v, kind):
    r = s('Cam') + s('Brand*Model') + i32(kind) + i32(2) + b(1) + s('u') + s('p') + s('80') + s('10.0.0.2')
    r += s('/video') + (s('rtsp://') if v >= 34 else b'') + s('uuid') + (b(1) if v >= 35 else b'')
    r += b(1) + i32(1) + bytes([8]) + d(45000.0) + d(0.25) + d(0.5) + b(0) + i32(0) + i32(5)
    if v >= 37: r += b(1) + b(1) + s('0011')
    if v >= 41: r += b(1) + s('1100')
    r += b(1) + i32(10) + b(1) + i32(10) + i32(2) + i32(30)
    if v >= 46: r += b(1)
    if v >= 48: r += s('/out')
    if v >= 49: r += b(1) + i32(24) + i32(1)
    r += b(1) + i32(0) + i32(20) + i32(10) + i32(1) + b(0) + b(1) + b(1) + b(0)
    r += s('a@b') + s('c@d') + s('smtp') + s('user') + s('pw') + s('proxy') + s('pu') + s('pp')
    r += i32(25) + i32(0) + i32(0) + i32(80) + b(1) + s('sms') + s('key') + s('+1')
    if v >= 41: r += i32(1) + i32(2) + i32(3) + i32(4) + i32(1) + b(0) * 4 + i32(1) + i32(2)
    return r + i32(0) + i32(0)


def camera_list(v, n):
    h = i32(v) + i32(2) + i32(1)
    if v >= 41: h += d(50) + d(50) + d(100)
    return h + i32(n) + b''.join(camera(v, k % 2) for k in range(n))


def settings(v):
    r = i32(v) + i32(0) + b(0) + b(1) + b(0) + b(1) + b(1) + i32(15) + i32(3) + s('')
    if v <= 48: r += b(0)
    r += b(0) + i32(5) + b(0) + s('u') + s('k') + s('OFF') + s('ON') + s('STATUS') + s('SHOT') + b(0) + b(0)
    if v <= 40: r += s('admin') + s('')
    if v >= 36: r += i32(8099)
    if v >= 40: r += i32(1) + s('x') + s('y') + s('admin') + s('') + i32(120)
    if v >= 46: r += b(1) + b(1)
    return r


out = sys.argv[1]
for sub in ('camera_list', 'settings_file'):
    os.makedirs(os.path.join(out, sub), exist_ok=True)
for v in (33, 35, 37, 40, 41, 46, 48, 49, 50):
    open(os.path.join(out, 'camera_list', f'v{v}.dat'), 'wb').write(camera_list(v, 2))
    open(os.path.join(out, 'settings_file', f'v{v}.dat'), 'wb').write(settings(v))
