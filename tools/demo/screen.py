"""What the demo shows: one screen refreshed in place on a terminal, a plain
progress line now and then otherwise, and the summary at the end."""

import os
import sys
import time

HOME = "\x1b[H"
CLEAR_LINE = "\x1b[K"
CLEAR_BELOW = "\x1b[J"
PLAIN_PERIOD = 5.0  # seconds between progress lines without a terminal
PROGRAMS = ("quillerbandix", "packetpump", "framepump", "camsim", "relaysim", "qbxview-direct",
            "qbxview-remote")


def clock(seconds):
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


def megabytes(count):
    return f"{count / 1e6:.1f} MB"


def ago(moment, now):
    return "never" if moment is None else f"{now - moment:.0f} s ago"


class Screen:
    def __init__(self, chain, tour, seconds, stream=sys.stdout):
        self.chain = chain
        self.tour = tour
        self.seconds = seconds
        self.stream = stream
        self.live = stream.isatty()
        self.live_since = None
        self.next_plain = 0.0

    def start(self):
        self.live_since = time.monotonic()
        if self.live:
            self.stream.write("\x1b[2J")

    def left(self, now):
        return None if not self.seconds else max(0.0, self.seconds - (now - self.live_since))

    def refresh(self):
        now = time.monotonic()
        if self.live:
            lines = self.render(now)
            self.stream.write(HOME + "".join(line + CLEAR_LINE + "\n" for line in lines) + CLEAR_BELOW)
            self.stream.flush()
        elif now >= self.next_plain:
            self.next_plain = now + PLAIN_PERIOD
            self.stream.write(self.plain_line(now) + "\n")
            self.stream.flush()

    # -- the state, as the viewers were told it ------------------------------

    def state(self):
        direct = self.chain.viewers["direct"]
        attitude = direct.message("gimbal_attitude")
        status = direct.message("camera_status")
        media = direct.message("media_file")
        return {
            "data": direct.link("data") or "?",
            "video": direct.link("video") or "?",
            "attitude": attitude,
            "mode": None if status is None else ("video" if status["camera_work_mode"] == 1 else "photo"),
            "recording": None if status is None else status["recording"],
            "file": media["file"] if media and media["file"] else "(none yet)",
        }

    def render(self, now):
        state = self.state()
        left = self.left(now)
        until = "until Ctrl-C" if left is None else f"{left:.0f} s left, Ctrl-C ends it sooner"
        lines = [
            f"Quillerbandix demo: the box against the simulated camera    up {clock(now - self.chain.started_at)}"
            f", {until}",
            "camsim (netns camera) -> packetpump, framepump -> quillerbandix -> direct viewer;"
            " -> relaysim -> remote viewer",
            "",
            f"Links       data {state['data'].upper():<6} video {state['video'].upper():<6}"
            "(the box's link reports to the viewers)",
        ]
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
        lines.append(f"Relay       box logged in to relaysim, session {session}" if session else
                     "Relay       box not logged in")
        lines += ["", f"{'Viewer':<8} {'messages':>9} {'msg/s':>6} {'video':>12} {'pict/s':>6} "
                  f"{'decoded of found':>17} {'size':>9} {'gaps':>4} {'lost':>4}  route"]
        for name, watch in self.chain.viewers.items():
            figures = watch.figures()
            video = self.chain.probes[name].figures()
            rate = self.chain.probes[name].pictures_per_second()
            decoded = f"{video['pictures']} of {video['units']}"
            lines.append(
                f"{name:<8} {figures['messages']:>9} {watch.message_rate(now):>6.1f} "
                f"{self.chain.probes[name].bits_per_second(now) / 1e6:>7.2f} Mb/s "
                f"{'-' if rate is None else f'{rate:.1f}':>6} {decoded:>17} {video['size'] or '-':>9} "
                f"{figures['gaps']:>4} {figures['lost_frames']:>4}  {watch.route}")
        lines.append("         (decoded of found: the pictures of the received video that ffprobe decodes, of "
                     "those it finds, every few seconds)")
        lines += ["", f"{'Program':<15} {'pid':>6} {'CPU':>7} {'memory':>9} {'threads':>8} {'runs':>5}"]
        for name in PROGRAMS:
            program = self.chain.programs.get(name)
            if program is None:
                continue
            usage = program.usage
            pid = program.pid if program.running() else "-"
            lines.append(f"{name:<15} {pid:>6} {usage.cpu_percent:>6.1f}% {usage.rss_kb / 1024:>6.1f} MB "
                         f"{usage.threads:>8} {program.runs:>5}")
        tour = self.tour.figures()
        lines += ["", f"Tour        {tour['came_back']} of {tour['steps']} steps came back"
                  + (f"; failed: {', '.join(tour['failed'])}" if tour["failed"] else "")]
        lines.append(f"Logs        {self.chain.log_dir}")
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
