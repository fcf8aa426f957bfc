"""The demo's live screen on terminals of several sizes, with every line of
it filled and long values: it must stay within the terminal (no line wider,
no more rows, nothing that scrolls) or give way to progress lines.

Run with: /usr/bin/python3 -B -m unittest screen_test (in tools/demo)."""

import json
import os
import re
import tempfile
import threading
import time
import unicodedata
import unittest
from unittest import mock

from chain import Chain
from programs import Program
from screen import PROGRAMS, Screen
from tour import Step, Tour
from video_probe import VideoProbe
from viewer_watch import ViewerWatch

# A camera may name its files in any script, and with bytes that are no text.
LONG_FILE = "DJI_0001_" + "\u5199\u771f" * 30 + "\x1b[2J\x07" + "x" * 100 + ".MOV"


def columns_of(char):
    """The terminal columns a character takes: wide East Asian ones two,
    combining marks none."""
    if unicodedata.combining(char):
        return 0
    return 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1


class Terminal:
    """A terminal of a given size, as far as the screen uses one: text that
    wraps at the last column, line feeds that scroll at the last row, and the
    cursor and erase sequences. It counts what would spoil a redrawn screen:
    lines that wrap, rows that scroll away, stray control characters."""

    SEQUENCE = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])|(.)", re.S)

    def __init__(self, columns, rows):
        self.columns, self.rows = columns, rows
        self.cells = [[" "] * columns for _ in range(rows)]
        self.row = self.col = 0
        self.written = ""
        self.wrapped = self.scrolled = self.stray_controls = 0

    def isatty(self):
        return True

    def flush(self):
        pass

    def size(self):
        return self.columns, self.rows

    def write(self, text):
        self.written += text
        for match in self.SEQUENCE.finditer(text):
            if match.group(3) is None:
                self.control(match.group(2), [int(n) if n else 0 for n in match.group(1).split(";")])
            elif match.group(3) == "\n":
                self.line_feed()
                self.col = 0  # the terminal driver's CR before each LF
            elif match.group(3) == "\r":
                self.col = 0
            elif unicodedata.category(match.group(3)) == "Cc":
                self.stray_controls += 1
            else:
                self.put(match.group(3))

    def control(self, final, numbers):
        if final == "H":
            row, col = (numbers + [0, 0])[:2]
            self.row, self.col = min(max(row, 1), self.rows) - 1, min(max(col, 1), self.columns) - 1
        elif final == "K":
            start = 0 if numbers[0] == 2 else self.col
            self.cells[self.row][start:] = [" "] * (self.columns - start)
        elif final == "J":
            first = 0 if numbers[0] == 2 else self.row + 1
            if numbers[0] != 2:
                self.cells[self.row][self.col:] = [" "] * (self.columns - self.col)
            for row in range(first, self.rows):
                self.cells[row] = [" "] * self.columns
        else:
            self.stray_controls += 1

    def put(self, char):
        width = columns_of(char)
        if width == 0:
            return
        if self.col + width > self.columns:
            self.wrapped += 1
            self.col = 0
            self.line_feed()
        self.cells[self.row][self.col] = char
        for extra in range(1, width):
            self.cells[self.row][self.col + extra] = ""
        self.col += width

    def line_feed(self):
        if self.row < self.rows - 1:
            self.row += 1
            return
        self.scrolled += 1
        del self.cells[0]
        self.cells.append([" "] * self.columns)

    def screen(self):
        return "\n".join("".join(row).rstrip() for row in self.cells)


class RunningProcess:
    pid = 4194303  # the largest pid Linux gives

    def poll(self):
        return None


def viewer_line(fields):
    return json.dumps(fields)


def watched_viewer(name):
    watch = ViewerWatch(name, f"route of {name}")
    for fields in ({"event": "registered", "host": "127.0.0.1", "port": 4242},
                   {"type": 5, "name": "link_status", "link": "data", "state": "down"},
                   {"type": 5, "name": "link_status", "link": "video", "state": "down"},
                   {"type": 0, "name": "gimbal_attitude", "yaw_x100": -32768, "pitch_x100": -32768,
                    "roll_x100": -32768},
                   {"type": 7, "name": "camera_status", "camera_work_mode": 1, "recording": True},
                   {"type": 18, "name": "media_file", "file": LONG_FILE},
                   {"event": "gap", "expected": 1, "got": 99999, "lost": 99998}):
        watch.take("out", viewer_line(fields))
    watch.messages = 2 ** 31
    watch.gaps = 99999
    for _ in range(5000):
        watch.take("out", viewer_line({"type": 11, "name": "version", "version": "0.21.12"}))
    return watch


def probed_video(name, folder):
    probe = VideoProbe(name, folder)
    now = time.monotonic()
    probe.bytes = 10 ** 12
    probe.received_at = now
    probe.recent.append((now, 10 ** 10))
    probe.pictures = probe.units = 10 ** 9
    probe.size = "4096x2160"
    probe.history.extend([(now - 10, 0), (now, 10 ** 6)])
    return probe


def busy_program(name, log_dir):
    program = Program(name, ["/bin/true"], log_dir, log_dir)
    program.process = RunningProcess()
    program.runs = 99999
    program.usage.cpu_percent = 199.9
    program.usage.rss_kb = 99 * 1024 * 1024
    program.usage.threads = 99999
    return program


class DemoScreenTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with
        self.addCleanup(scratch.cleanup)
        out_dir = os.path.join(scratch.name, "a-long-folder-name-" * 6)
        os.makedirs(os.path.join(out_dir, "logs"))
        with mock.patch.dict(os.environ, {"QBX_SANDBOX": scratch.name}):
            self.chain = Chain("/src", "/src/build/bin", out_dir, threading.Event(), print)
        self.chain.viewers = {name: watched_viewer(name) for name in ("direct", "remote")}
        self.chain.probes = {name: probed_video(name, scratch.name) for name in ("direct", "remote")}
        self.chain.programs = {name: busy_program(name, self.chain.log_dir) for name in PROGRAMS}
        for program in self.chain.programs.values():
            self.addCleanup(program.log.close)
        self.chain.relay_events["session"] = "4294967295"
        self.tour = Tour(self.chain, print)
        for title in ("gimbal move by a viewer command", "RC move through qbxinput", "a photo",
                      "record start", "record stop", 'a parameter change with "updateparam"'):
            step = Step(title)
            step.ok = False
            self.tour.steps.append(step)

    def drawn(self, columns, rows):
        terminal = Terminal(columns, rows)
        screen = Screen(self.chain, self.tour, 30, terminal, terminal.size)
        screen.start()
        for _ in range(2):  # drawn, then drawn over
            screen.refresh()
        return terminal

    def test_the_screen_fits_the_terminal_or_gives_way_to_progress_lines(self):
        cases = [
            # columns, rows, whether the screen shows
            (80, 24, True),
            (80, 21, True),
            (200, 60, True),
            (79, 24, False),
            (80, 20, False),
        ]
        for columns, rows, shows in cases:
            with self.subTest(f"{columns}x{rows}"):
                terminal = self.drawn(columns, rows)
                if shows:
                    self.assertEqual((terminal.wrapped, terminal.scrolled, terminal.stray_controls), (0, 0, 0),
                                     "lines wrapped, rows scrolled away, control characters")
                    for wanted in ("Quillerbandix demo", "Links       data DOWN", "Attitude    yaw -327.68",
                                   "Camera      video mode, RECORDING", "Last file   DJI_0001_", "\ndirect ",
                                   "\nremote ", "\nqbxview-remote ", "Tour        0 of 6 steps came back",
                                   "/logs\n"):
                        self.assertIn(wanted, terminal.screen())
                else:
                    self.assertNotIn("\x1b", terminal.written)
                    self.assertRegex(terminal.written, r"^\[0:00:0\d\] data down, video down [^\n]*\n$")


if __name__ == "__main__":
    unittest.main()
