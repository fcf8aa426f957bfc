"""The whole chain inside the sandbox: the camera in its network namespace,
the box's three programs run from a runtime directory laid out as on a box,
the relay server, and two viewers, one straight and one through the relay.
"""

import os
import shutil
import signal
import subprocess
import threading
import time

from programs import Program
from video_probe import VideoProbe
from viewer_watch import ViewerWatch

BOX_INTERFACE = "qbxcam0"
RELAY = "127.0.0.1:4243"
BOX = "127.0.0.1:4242"
# The box's start-up scripts start a pump again when it has ended.
PUMP_RESTART_DELAY = 1.0
# The first camsim of a machine makes its video clip with ffmpeg first.
CAMERA_START_TIMEOUT = 180.0
START_TIMEOUT = 30.0
PROBE_PERIOD = 4.0
SAMPLE_PERIOD = 1.0


class DemoError(Exception):
    """The chain cannot go on; the message says why and what the logs say."""


class Stopped(Exception):
    """Ctrl-C (or SIGTERM) came while the demo waited."""


class Chain:
    def __init__(self, source_dir, bin_dir, out_dir, stop_event, say):
        self.source_dir = source_dir
        self.bin_dir = bin_dir
        self.scripts_dir = os.path.join(os.path.dirname(bin_dir), "scripts")
        self.out_dir = out_dir
        self.log_dir = os.path.join(out_dir, "logs")
        self.stop_event = stop_event
        self.say = say
        sandbox = os.environ["QBX_SANDBOX"]
        self.runtime_dir = os.path.join(sandbox, "box")
        self.card_dir = os.path.join(sandbox, "card")
        self.video_dir = os.path.join(sandbox, "video")
        self.rig = os.path.join(source_dir, "tests", "sandbox", "camera-rig")
        self.started_at = time.monotonic()
        self.programs = {}
        self.viewers = {}
        self.probes = {}
        self.relay_events = {"logins": 0, "session": None, "summary": None}
        self.camera_events = {"connected": 0, "received": 0, "speed_packets": 0, "angle_packets": 0}
        self.lock = threading.Lock()
        self.background = []
        self.rig_up = False

    # -- waiting -----------------------------------------------------------

    def wait_for(self, condition, timeout, what, logs=()):
        """Waits until condition() holds; DemoError with the logs' last lines
        when it does not within timeout."""
        deadline = time.monotonic() + timeout
        while not condition():
            if self.stop_event.is_set():
                raise Stopped()
            if time.monotonic() >= deadline:
                raise DemoError(f"{what}: not within {timeout:.0f} s" + self.log_tails(logs))
            for name in logs:
                program = self.programs.get(name)
                if program and program.restart_delay is None and not program.running():
                    raise DemoError(f"{what}: {name} ended with {program.exit_code()}"
                                    + self.log_tails([name]))
            self.stop_event.wait(0.05)

    def log_tails(self, names):
        text = ""
        for name in names:
            program = self.programs.get(name)
            if program:
                text += f"\n  last lines of {name} ({program.log.path}):"
                for line in program.tail(12):
                    text += "\n    " + line
        return text

    # -- start-up ----------------------------------------------------------

    def start(self):
        os.makedirs(self.log_dir, exist_ok=True)
        for name in os.listdir(self.log_dir):
            os.unlink(os.path.join(self.log_dir, name))
        self.start_camera()
        self.start_relay()
        self.lay_out_box()
        self.start_daemon()
        self.start_viewers()
        self.start_pumps()
        self.start_background()
        self.wait_for_flow()

    def program(self, name, argv, cwd=None, on_line=None, restart_delay=None):
        program = Program(name, argv, cwd or self.runtime_dir, self.log_dir, on_line, restart_delay)
        self.programs[name] = program
        program.start()
        return program

    def start_camera(self):
        subprocess.run([self.rig, "up"], check=True, start_new_session=True)
        self.rig_up = True
        camsim = self.program(
            "camsim",
            [self.rig, "exec", self.bin("camsim"), "--video", "--ftp", "--media", self.card_dir],
            cwd=os.environ["QBX_SANDBOX"], on_line=self.take_camera_line)
        self.say("camera: camsim in network namespace \"camera\", the box's end of its link is "
                 f"{BOX_INTERFACE} 192.168.1.20")
        self.wait_for(lambda: any("listening on 192.168.1.2:5678" in line for line in camsim.tail(50)),
                      CAMERA_START_TIMEOUT, "camsim's control port", ["camsim"])
        self.say("camera: control 192.168.1.2:5678, video UDT 192.168.1.3:9000, "
                 "media FTP 192.168.1.3:21")

    def take_camera_line(self, which, line):
        if which != "out":
            return
        with self.lock:
            if line.startswith("rx "):
                self.camera_events["received"] += 1
                if " set 04 id 0C" in line:
                    self.camera_events["speed_packets"] += 1
                elif " set 04 id 0A" in line:
                    self.camera_events["angle_packets"] += 1
            elif line.startswith("box connected from"):
                self.camera_events["connected"] += 1

    def camera(self, key):
        with self.lock:
            return self.camera_events[key]

    def start_relay(self):
        relay = self.program("relaysim", [self.bin("relaysim"), "--listen", RELAY],
                             cwd=os.environ["QBX_SANDBOX"], on_line=self.take_relay_line)
        self.wait_for(lambda: any(line.startswith("listening on") for line in relay.tail(5)),
                      START_TIMEOUT, "relaysim", ["relaysim"])
        self.say(f"relay server: relaysim listening on {RELAY}")

    def take_relay_line(self, which, line):
        if which != "out":
            return
        with self.lock:
            if line.startswith("authok to"):
                self.relay_events["logins"] += 1
                self.relay_events["session"] = line.rsplit(" ", 1)[-1]
            elif line.startswith("summary:"):
                self.relay_events["summary"] = line[len("summary:"):].strip()

    def relay(self, key):
        with self.lock:
            return self.relay_events[key]

    def lay_out_box(self):
        """The runtime directory as on a box: bin/ with the programs and
        linkprobe, scripts/, and quillerbandix.conf, the copy in /run of the
        master in /boot, which the daemon rewrites on every parameter change."""
        for folder in ("bin", "scripts"):
            os.makedirs(os.path.join(self.runtime_dir, folder), exist_ok=True)
        for name in ("quillerbandix", "packetpump", "framepump", "linkprobe"):
            shutil.copy2(self.bin(name), os.path.join(self.runtime_dir, "bin", name))
        for name in os.listdir(self.scripts_dir):
            shutil.copy2(os.path.join(self.scripts_dir, name), os.path.join(self.runtime_dir, "scripts", name))
        shutil.copyfile(os.path.join(self.source_dir, "tools", "demo", "quillerbandix.conf"),
                        "/boot/quillerbandix.conf")
        shutil.copyfile("/boot/quillerbandix.conf", "/run/quillerbandix.conf")
        os.symlink("/run/quillerbandix.conf", os.path.join(self.runtime_dir, "quillerbandix.conf"))
        self.say(f"box: runtime directory {self.runtime_dir} (bin/, scripts/, quillerbandix.conf "
                 "-> /run/quillerbandix.conf, the copy of /boot/quillerbandix.conf)")

    def start_daemon(self):
        self.program("quillerbandix", [os.path.join(self.runtime_dir, "bin", "quillerbandix")])
        self.say("box: quillerbandix started there; it logs in to the relay server on its first status pass")
        self.wait_for(lambda: self.relay("logins") > 0, START_TIMEOUT,
                      "the box's login at the relay server", ["quillerbandix", "relaysim"])
        self.say(f"box: logged in to the relay server, session id {self.relay('session')}")

    def start_viewers(self):
        os.makedirs(self.video_dir, exist_ok=True)
        routes = {"direct": (["--host", "127.0.0.1"], f"straight to the box {BOX}"),
                  "remote": (["--relay", RELAY], f"through the relay server {RELAY}")}
        for name, (route, text) in routes.items():
            probe = VideoProbe(name, self.video_dir)
            probe.open()
            watch = ViewerWatch(name, text)
            self.probes[name] = probe
            self.viewers[name] = watch
            self.program(f"qbxview-{name}",
                         [self.bin("qbxview"), *route, "--json", "--video", probe.fifo],
                         cwd=self.video_dir, on_line=watch.take)
        for name, watch in self.viewers.items():
            self.wait_for(lambda watch=watch: watch.figures()["registered"], START_TIMEOUT,
                          f"the {name} viewer's registration", [f"qbxview-{name}", "quillerbandix"])
            self.say(f"viewer {name}: registered {watch.route}")

    def start_pumps(self):
        for name in ("packetpump", "framepump"):
            self.program(name, [os.path.join(self.runtime_dir, "bin", name), "-i", BOX_INTERFACE],
                         restart_delay=PUMP_RESTART_DELAY)
        self.say(f"box: packetpump and framepump started (-i {BOX_INTERFACE}), and started again "
                 f"{PUMP_RESTART_DELAY:.0f} s after they end, as the box's start-up scripts do")

    def start_background(self):
        for target in (self.supervise_loop, self.probe_loop):
            thread = threading.Thread(target=target, daemon=True)
            thread.start()
            self.background.append(thread)

    def supervise_loop(self):
        next_sample = 0.0
        while not self.stop_event.is_set():
            now = time.monotonic()
            for program in list(self.programs.values()):
                program.supervise(now)
            if now >= next_sample:
                for program in list(self.programs.values()):
                    program.sample_usage(now)
                next_sample = now + SAMPLE_PERIOD
            self.stop_event.wait(0.1)

    def probe_loop(self):
        while not self.stop_event.wait(PROBE_PERIOD):
            for probe in self.probes.values():
                probe.probe()

    def wait_for_flow(self):
        def links_up(link):
            return all(watch.link(link) == "up" for watch in self.viewers.values())

        self.wait_for(lambda: links_up("data"), START_TIMEOUT,
                      "the data link at both viewers", ["packetpump", "quillerbandix", "camsim"])
        self.say("links: data link up at both viewers (the camera's telemetry comes through packetpump)")
        self.wait_for(lambda: links_up("video"), START_TIMEOUT,
                      "the video link at both viewers", ["framepump", "quillerbandix", "camsim"])

        def decoded():
            for probe in self.probes.values():
                probe.probe()
            return all(probe.figures()["pictures"] > 0 for probe in self.probes.values())

        self.wait_for(decoded, START_TIMEOUT, "decodable video at both viewers",
                      ["framepump", "quillerbandix"])
        pictures = ", ".join(f"{name} {probe.figures()['pictures']}" for name, probe in self.probes.items())
        self.say(f"links: video link up at both viewers; pictures decoded so far: {pictures}")

    # -- acting as a viewer, an RC receiver ---------------------------------

    def bin(self, name):
        return os.path.join(self.bin_dir, name)

    def send(self, viewer, json_text):
        """A JSON command from a viewer's side: straight to the box or
        through the relay server."""
        route = ["--host", "127.0.0.1"] if viewer == "direct" else ["--relay", RELAY]
        result = subprocess.run([self.bin("qbxview"), *route, "--no-register", "--send", json_text],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10,
                                check=False, start_new_session=True)
        if result.returncode != 0:
            raise DemoError(f"qbxview --send {json_text}: exit {result.returncode}: {result.stderr.strip()}")

    def qbxinput(self, *step):
        result = subprocess.run([self.bin("qbxinput"), *step], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=10, check=False,
                                start_new_session=True)
        if result.returncode != 0:
            raise DemoError(f"qbxinput {' '.join(step)}: exit {result.returncode}: {result.stderr.strip()}")

    # -- the end -------------------------------------------------------------

    def stop(self):
        """Stops everything in order: the viewers first (they print their
        summaries), then what is left of their video is decoded, then the
        relay server, the box's programs and the camera. Whatever remains
        ends with the sandbox."""
        self.stop_event.set()
        for thread in self.background:
            thread.join(PROBE_PERIOD + 130)
        for name in ("qbxview-direct", "qbxview-remote"):
            if name in self.programs:
                self.programs[name].stop(signal.SIGINT, timeout=5)
        for name, probe in self.probes.items():
            probe.drain()
            probe.probe(final=True)
            probe.save_latest(os.path.join(self.out_dir, f"{name}-latest.h264"))
            probe.close()
        if "relaysim" in self.programs:
            self.programs["relaysim"].stop(signal.SIGINT, timeout=5)
        for name in ("framepump", "packetpump", "quillerbandix", "camsim"):
            if name in self.programs:
                self.programs[name].stop(signal.SIGTERM, timeout=5)
        if self.rig_up:
            subprocess.run([self.rig, "down"], check=False, start_new_session=True)
            self.rig_up = False
        for program in self.programs.values():
            program.log.close()
