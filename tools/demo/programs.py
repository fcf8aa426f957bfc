"""The programs the demo runs.

Each starts in a session of its own, so that Ctrl-C reaches the demo alone and
the demo stops them in its own order. Their output is read line by line: the
last lines stay in memory for messages, every line goes to a log file that is
started afresh (the old one kept as .1) once it passes a few megabytes, and a
watcher may be handed each line. The pumps run as the box's start-up scripts
run them: started again a moment after each run has ended.
"""

import collections
import os
import signal
import subprocess
import threading
import time

LOG_LIMIT = 4 << 20
KEPT_LINES = 300
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


class LogFile:
    """A log of bounded size: NAME.log, and NAME.log.1 before it."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8", errors="replace")

    def write(self, line):
        with self.lock:
            if self.file.closed:
                return
            if self.file.tell() > LOG_LIMIT:
                self.file.close()
                os.replace(self.path, self.path + ".1")
                self.file = open(self.path, "a", encoding="utf-8", errors="replace")
            self.file.write(line + "\n")
            self.file.flush()

    def close(self):
        with self.lock:
            self.file.close()


def proc_figures(pid):
    """CPU ticks used so far, resident memory (kB) and threads of a process."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])
        rss_kb = threads = 0
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    rss_kb = int(line.split()[1])
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
        return ticks, rss_kb, threads
    except (OSError, IndexError, ValueError):
        return None


class Usage:
    """CPU and memory of one program over all its runs."""

    def __init__(self):
        self.cpu_percent = 0.0
        self.rss_kb = 0
        self.threads = 0
        self.peak_rss_kb = 0
        self.ticks_before = 0  # of the runs that have ended
        self.ticks = 0
        self.last = None  # (time, pid, ticks)

    def sample(self, pid, now):
        figures = proc_figures(pid) if pid else None
        if figures is None:
            self.cpu_percent = 0.0
            self.rss_kb = self.threads = 0
            return
        ticks, self.rss_kb, self.threads = figures
        self.peak_rss_kb = max(self.peak_rss_kb, self.rss_kb)
        if self.last and self.last[1] == pid and now > self.last[0]:
            self.cpu_percent = 100.0 * (ticks - self.last[2]) / TICKS_PER_SECOND / (now - self.last[0])
        elif self.last and self.last[1] != pid:
            self.ticks_before += self.last[2]
        self.ticks = self.ticks_before + ticks
        self.last = (now, pid, ticks)

    def cpu_seconds(self):
        return self.ticks / TICKS_PER_SECOND


class Program:
    """One program and its runs."""

    def __init__(self, name, argv, cwd, log_dir, on_line=None, restart_delay=None):
        self.name = name
        self.argv = argv
        self.cwd = cwd
        self.on_line = on_line
        self.restart_delay = restart_delay  # None: not started again
        self.log = LogFile(os.path.join(log_dir, name + ".log"))
        self.lines = collections.deque(maxlen=KEPT_LINES)
        self.lock = threading.Lock()
        self.process = None
        self.readers = []
        self.runs = 0
        self.exits = []  # (time, code) of the runs that ended by themselves
        self.started_at = None
        self.ended_at = None
        self.stopping = False
        self.usage = Usage()

    def start(self):
        self.process = subprocess.Popen(
            self.argv,
            cwd=self.cwd,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
        self.runs += 1
        self.started_at = time.monotonic()
        self.ended_at = None
        self.readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, "out"), daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, "err"), daemon=True),
        ]
        for reader in self.readers:
            reader.start()
        self.log.write(f"--- run {self.runs}: {' '.join(self.argv)} (pid {self.process.pid})")

    def _read(self, stream, which):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", errors="replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)
            self.log.write(("" if which == "out" else "! ") + line)
            if self.on_line:
                self.on_line(which, line)
        stream.close()

    @property
    def pid(self):
        return self.process.pid if self.process else None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def exit_code(self):
        """As a shell reports it: 128 + N when signal N ended the run."""
        if self.process is None or self.process.returncode is None:
            return None
        code = self.process.returncode
        return 128 - code if code < 0 else code

    def tail(self, count=15):
        with self.lock:
            return list(self.lines)[-count:]

    def send_signal(self, number):
        if self.running():
            try:
                os.kill(self.process.pid, number)
            except ProcessLookupError:
                pass

    def supervise(self, now):
        """Notes a run that has ended and starts the next when it is due."""
        if self.stopping or self.restart_delay is None or self.process is None:
            return
        if self.ended_at is None and not self.running():
            self.ended_at = now
            self.exits.append((now, self.exit_code()))
            self.log.write(f"--- run {self.runs} ended with {self.exit_code()}")
        if self.ended_at is not None and now - self.ended_at >= self.restart_delay:
            self.start()

    def stop(self, number=signal.SIGTERM, timeout=5.0):
        """Signals the run and waits for it; kills its whole session if it
        does not end in time."""
        self.stopping = True
        if self.process is None:
            return None
        self.send_signal(number)
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        for reader in self.readers:
            reader.join(1.0)
        return self.exit_code()

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def sample_usage(self, now):
        self.usage.sample(self.pid if self.running() else None, now)
