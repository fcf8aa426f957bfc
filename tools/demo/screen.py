"""What the demo shows: one screen redrawn in place on a terminal, a plain
progress line now and then otherwise (or while the terminal is too small for
the screen), and the summary at the end."""

import os
import sys
import time
import unicodedata

CLEAR_SCREEN = "\x1b[2J"
CLEAR_LINE = "\x1b[2K"
CLEAR_BELOW = "\x1b[J"
PLAIN_PERIOD = 5.0  # seconds between progress lines without a terminal
PROGRAMS = ("quillerbandix", "packetpump", "framepump", "camsim", "relaysim", "qbxview-direct",
            "qbxview-remote")
# The narrowest terminal the screen is laid out for; a narrower one gets the
# progress lines.
MIN_COLUMNS = 80
ELLIPSIS = "\N{HORIZONTAL ELLIPSIS}"


def clock(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def megabytes(count):
    return f"{count / 1e6:.1f} MB"


def ago(moment, now):
    return "never" if moment is None else f"{now - moment:.0f} s ago"


def printable(text):
    """A text from outside (a file name the camera chose, say) with every
    control character shown as "?", so that none of it steers the terminal."""
    return "".join("?" if unicodedata.category(char) == "Cc" else char for char in str(text))


def char_width(char):
    if unicodedata.combining(char):
        return 0
    return 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1


def display_width(text):
    """The terminal columns that text takes."""
    return sum(char_width(char) for char in text)


def fit(text, columns, keep_end=False):
    """text cut to at most `columns` terminal columns, with an ellipsis where
    it was cut: at its end, or at its start when keep_end (a path, whose end
    says most)."""
    if display_width(text) <= columns:
        return text
    room = columns - display_width(ELLIPSIS)
    chars = reversed(text) if keep_end else iter(text)
    kept = []
    for char in chars:
        room -= char_width(char)
        if room < 0:
            break
        kept.append(char)
    if keep_end:
        return ELLIPSIS + "".join(reversed(kept))
    return "".join(kept) + ELLIPSIS


def within_rows(lines, rows):
    """The lines, each (text, rank), that fit into `rows`: optional lines
    (rank above 0) are left out, highest rank first, until they fit; None
    when even the lines of rank 0 do not."""
    kept = list(lines)
    for rank in sorted({rank for _, rank in kept if rank > 0}, reverse=True):
        if len(kept) <= rows:
            break
        kept = [line for line in kept if line[1] != rank]
    return [text for text, _ in kept] if len(kept) <= rows else None


def terminal_size_of(stream):
    """The terminal's (columns, rows); (0, 0), too small for the screen, when
    it does not say."""

    def size():
        try:
            return tuple(os.get_terminal_size(stream.fileno()))
        except OSError:
            return 0, 0

    return size


def figure(value, width, decimals=0):
    """A number in at most `width` characters: as it is, else in thousands,
    millions, ... ("2.1G"), so that a large one never runs into the next
    column."""
    text = f"{value:.{decimals}f}"
    if len(text) <= width:
        return text
    for scale, unit in ((1e3, "k"), (1e6, "M"), (1e9, "G"), (1e12, "T")):
        if abs(value) / scale < 999.95:
            break
    return fit(f"{value / scale:.1f}{unit}", width)


def row(columns, cells):
    """One row of a table: each cell right-aligned in its column but the
    first, one space between columns. A cell is a text, a whole number or a
    (number, decimals) pair."""
    texts = []
    for (_, width), cell in zip(columns, cells):
        if isinstance(cell, tuple):
            text = figure(cell[0], width, cell[1])
        elif isinstance(cell, int):
            text = figure(cell, width)
        else:
            text = fit(str(cell), width)
        texts.append(text + " " * (width - display_width(text)) if not texts else
                     " " * (width - display_width(text)) + text)
    return " ".join(texts)


# (title, width) of the tables' columns.
VIEWER_COLUMNS = (("Viewer", 6), ("messages", 8), ("msg/s", 6), ("Mb/s", 7), ("pict/s", 6), ("decoded", 8),
                  ("found", 8), ("size", 9), ("gaps", 5), ("lost", 5))
PROGRAM_COLUMNS = (("Program", 14), ("pid", 7), ("CPU %", 6), ("MB", 7), ("threads", 7), ("runs", 5))


class Screen:
    def __init__(self, chain, tour, seconds, stream=sys.stdout, terminal_size=None):
        self.chain = chain
        self.tour = tour
        self.seconds = seconds
        self.stream = stream
        self.live = stream.isatty()
        self.terminal_size = terminal_size or terminal_size_of(stream)
        self.live_since = None
        self.next_plain = 0.0
        self.drawn = False  # the screen stands on the terminal, to be drawn over

    def start(self):
        self.live_since = time.monotonic()

    def left(self, now):
        return None if not self.seconds else max(0.0, self.seconds - (now - self.live_since))

    def refresh(self):
        now = time.monotonic()
        lines = self.render(now, *self.terminal_size()) if self.live else None
        if lines is not None:
            self.stream.write(self.frame(lines))
            self.stream.flush()
            return
        if self.drawn:
            # Too small now: the progress lines start on a clean terminal.
            self.stream.write(CLEAR_SCREEN + "\x1b[H")
            self.drawn = False
            self.next_plain = 0.0
        if now >= self.next_plain:
            self.next_plain = now + PLAIN_PERIOD
            self.stream.write(self.plain_line(now) + "\n")
            self.stream.flush()

    def frame(self, lines):
        """The lines, each put at its row, then the rest of the terminal
        cleared; no line break, so nothing scrolls. The cursor is left on the
        row after the last line, where whatever follows the screen starts."""
        text = "" if self.drawn else CLEAR_SCREEN
        self.drawn = True
        for row, line in enumerate(lines, 1):
            text += f"\x1b[{row};1H{CLEAR_LINE}{line}"
        return text + f"\x1b[{len(lines) + 1};1H{CLEAR_BELOW}"

    # -- the state, as the viewers were told it ------------------------------

    def state(self):
        direct = self.chain.viewers["direct"]
        attitude = direct.message("gimbal_attitude")
        status = direct.message("camera_status")
        media = direct.message("media_file")
        return {
            "data": printable(direct.link("data") or "?"),
            "video": printable(direct.link("video") or "?"),
            "attitude": attitude,
            "mode": None if status is None else ("video" if status["camera_work_mode"] == 1 else "photo"),
            "recording": None if status is None else status["recording"],
            "file": printable(media["file"]) if media and media["file"] else "(none yet)",
        }

    def render(self, now, columns, rows):
        """The screen's lines for a terminal of that size, each within its
        width, and at most rows - 1 of them (the cursor waits on the last
        row); None when the terminal is too small for the screen."""
        if columns < MIN_COLUMNS:
            return None
        lines = within_rows(self.lines(now, columns), rows - 1)
        return None if lines is None else [fit(text, columns) for text in lines]

    def lines(self, now, columns):
        """The screen's lines as (text, rank): rank 0 always shows, higher
        ranks only while the terminal has the rows, the highest left out
        first."""
        left = self.left(now)
        until = "until Ctrl-C" if left is None else f"{left:.0f} s left, Ctrl-C ends it sooner"
        lines = [
            (f"Quillerbandix demo    up {clock(now - self.chain.started_at)}    {until}", 0),
            ("camsim -> packetpump, framepump -> quillerbandix -> direct, relaysim -> remote", 0),
            ("", 3),
        ]
        lines += [(text, 0) for text in self.status_lines()]
        lines.append(("", 2))
        lines += self.viewer_lines(now)
        lines.append(("", 1))
        lines += [(text, 0) for text in self.program_lines()]
        tour = self.tour.figures()
        failed = f"; failed: {', '.join(tour['failed'])}" if tour["failed"] else ""
        lines.append((f"Tour        {tour['came_back']} of {tour['steps']} steps came back{failed}", 0))
        logs = "Logs        "
        # A long path keeps its end, which says most.
        lines.append((logs + fit(self.chain.log_dir, columns - len(logs), keep_end=True), 0))
        return lines

    def status_lines(self):
        state = self.state()
        lines = [f"Links       data {state['data'].upper():<6} video {state['video'].upper():<6}"
                 "(the box's link reports to the viewers)"]
        attitude = state["attitude"]
        if attitude:
            lines.append(f"Attitude    yaw {attitude['yaw_x100'] / 100:7.2f}\N{DEGREE SIGN}   "
                         f"pitch {attitude['pitch_x100'] / 100:7.2f}\N{DEGREE SIGN}   "
                         f"roll {attitude['roll_x100'] / 100:6.2f}\N{DEGREE SIGN}")
        else:
            lines.append("Attitude    (no attitude yet)")
        if state["mode"] is None:
            lines.append("Camera      (no camera status yet)")
        else:
            recording = "RECORDING" if state["recording"] else "not recording"
            lines.append(f"Camera      {state['mode']} mode, {recording}")
        lines.append(f"Last file   {state['file']}   (message 18, the camera's newest media file)")
        session = self.chain.relay("session")
        lines.append(f"Relay       box logged in to relaysim, session {printable(session)}" if session else
                     "Relay       box not logged in")
        return lines

    def viewer_lines(self, now):
        lines = [(row(VIEWER_COLUMNS, [title for title, _ in VIEWER_COLUMNS]), 0)]
        for name, watch in self.chain.viewers.items():
            figures = watch.figures()
            probe = self.chain.probes[name]
            video = probe.figures()
            rate = probe.pictures_per_second()
            cells = [name, figures["messages"], (watch.message_rate(now), 1),
                     (probe.bits_per_second(now) / 1e6, 2), "-" if rate is None else (rate, 1),
                     video["pictures"], video["units"], printable(video["size"] or "-"), figures["gaps"],
                     figures["lost_frames"]]
            lines.append((row(VIEWER_COLUMNS, cells), 0))
        lines.append(("decoded, found: pictures of the received video that ffprobe decodes, finds", 4))
        return lines

    def program_lines(self):
        lines = [row(PROGRAM_COLUMNS, [title for title, _ in PROGRAM_COLUMNS])]
        for name in PROGRAMS:
            program = self.chain.programs.get(name)
            if program is None:
                continue
            usage = program.usage
            pid = program.pid if program.running() else "-"
            lines.append(row(PROGRAM_COLUMNS, [name, pid, (usage.cpu_percent, 1), (usage.rss_kb / 1024, 1),
                                               usage.threads, program.runs]))
        return lines

    def plain_line(self, now):
        state = self.state()
        attitude = state["attitude"]
        parts = [f"[{clock(now - self.chain.started_at)}] data {state['data']}, video {state['video']}"]
        if attitude:
            parts.append(f"yaw {attitude['yaw_x100'] / 100:.1f} pitch {attitude['pitch_x100'] / 100:.1f}")
        if state["mode"]:
            parts.append(f"{state['mode']} mode{', recording' if state['recording'] else ''}")
        parts.append(f"file {state['file']}")
        for name, watch in self.chain.viewers.items():
            figures = watch.figures()
            video = self.chain.probes[name].figures()
            parts.append(f"{name}: {figures['telemetry']} telemetry, "
                         f"{self.chain.probes[name].bits_per_second(now) / 1e6:.2f} Mb/s, "
                         f"{video['pictures']} pictures, {figures['lost_frames']} lost")
        cpu = ", ".join(f"{name} {self.chain.programs[name].usage.cpu_percent:.0f}%"
                        for name in PROGRAMS[:3] if name in self.chain.programs)
        parts.append(f"CPU {cpu}")
        return " | ".join(parts)


# -- the summary -----------------------------------------------------------

FLOW_FRESH = 5.0  # seconds: what came this recently still flows
# How the pumps end by themselves; the box's start-up scripts start them again.
EXITS = {
    "packetpump": {1: "a failure", 5: "the camera refused the box", 10: "the camera fell silent"},
    "framepump": {1: "a failure", 2: "more than 500 ms between two reads of the camera's video",
                  10: "the camera's video fell silent"},
}


def flow_verdicts(chain, stopped_at):
    """For each viewer: (telemetry and video reached it, and still did at the
    end; the reasons when not)."""
    verdicts = {}
    for name, watch in chain.viewers.items():
        figures = watch.figures()
        video = chain.probes[name].figures()
        missing = []
        if figures["telemetry"] == 0:
            missing.append("no telemetry")
        elif stopped_at - figures["telemetry_at"] > FLOW_FRESH:
            missing.append(f"telemetry stopped {stopped_at - figures['telemetry_at']:.0f} s before the end")
        if video["pictures"] == 0:
            missing.append("no decodable picture")
        if video["received_at"] is None:
            missing.append("no video")
        elif stopped_at - video["received_at"] > FLOW_FRESH:
            missing.append(f"video stopped {stopped_at - video['received_at']:.0f} s before the end")
        verdicts[name] = missing
    return verdicts


def summary_lines(chain, tour, phases, stopped_at):
    lines = ["", "Summary: " + ", ".join(f"{name} {seconds:.0f} s" for name, seconds in phases)]
    for name, watch in chain.viewers.items():
        figures = watch.figures()
        video = chain.probes[name].figures()
        own = figures["summary"] or {}
        lines.append(f"  {name} viewer ({watch.route}):")
        lines.append(f"    {figures['messages']} status messages, {figures['telemetry']} of them camera "
                     f"telemetry; {megabytes(video['bytes'])} of video, {video['pictures']} pictures "
                     f"decoded by ffprobe of {video['units']} found ({video['size'] or 'no size'}); "
                     f"{figures['lost_frames']} frames lost in {figures['gaps']} gaps")
        if own:
            lines.append(f"    qbxview's own count: {own.get('status_messages')} status messages, "
                         f"{own.get('video_frames')} video frames, lost {own.get('lost_frames')}, "
                         f"reordered {own.get('reordered_frames')}")
    if tour is not None:
        figures = tour.figures()
        lines.append(f"  commands that came back: {figures['came_back']} of {figures['steps']} tour steps"
                     + (f" (failed: {', '.join(figures['failed'])})" if figures["failed"] else ""))
        for step in tour.steps:
            verdict = {True: "came back", False: "FAILED", None: "cut short"}[step.ok]
            lines.append(f"    {step.title}: {verdict}, {step.seconds:.1f} s")
    lines.append(f"  camera: {chain.camera('received')} packets from the box, "
                 f"{chain.camera('speed_packets')} gimbal speed and {chain.camera('angle_packets')} "
                 f"angle packets among them; card: {' '.join(card_files(chain)) or 'empty'}")
    relay = chain.relay("summary")
    if relay:
        lines.append(f"  relaysim: {relay}")
    for name in PROGRAMS[:3]:
        program = chain.programs.get(name)
        if program:
            lines.append(f"  {name}: {program.runs} run(s), {program.usage.cpu_seconds():.1f} s CPU, "
                         f"at most {program.usage.peak_rss_kb / 1024:.1f} MB resident"
                         + "".join(f"; run {run} ended by itself with {code}"
                                   f"{' (' + EXITS[name][code] + ')' if code in EXITS.get(name, {}) else ''}"
                                   for run, (_, code) in enumerate(program.exits, 1)))
    lines.append(f"  the latest video of each viewer: {chain.out_dir}/direct-latest.h264 and "
                 f"remote-latest.h264; logs in {chain.log_dir}")
    return lines


def card_files(chain):
    folder = os.path.join(chain.card_dir, "DCIM", "100MEDIA")
    try:
        return sorted(os.listdir(folder))
    except OSError:
        return []
