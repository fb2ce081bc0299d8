#!/usr/bin/env python3
"""Writes BYTES bytes of log-like UTF-8 text (quotes and accented letters included) to stdout,
the output a program under a run or a terminal typically prints."""
import sys

line = '2026-12-14T10:00:00Z INFO  worker-7 fetched "/api/v1/items?page=3" in 12 ms — données reçues\n'.encode()
n = int(sys.argv[1])
sys.stdout.buffer.write((line * (n // len(line) + 1))[:n])
