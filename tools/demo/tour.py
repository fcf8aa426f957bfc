"""The scripted tour: a few commands through the real tools, each followed to
its effect at the camera and back at both viewers, so that the loop closes in
front of the reader."""

import ftplib
import json
import time

from chain import DemoError, Stopped

EFFECT_TIMEOUT = 15.0
# The media listing runs about a second after the camera's change, and the
# name goes out on the next status pass, every 3 s.
MEDIA_FILE_TIMEOUT = 20.0
RECORDING_SECONDS = 3.0
BOOT_CONFIG = "/boot/quillerbandix.conf"
CAMERA_MEDIA = "192.168.1.3"


class Step:
    def __init__(self, title):
        self.title = title
        self.ok = None  # None: not finished
        self.lines = []
        self.started = time.monotonic()
        self.seconds = 0.0


def degrees(hundredths):
    return f"{hundredths / 100:.2f}\N{DEGREE SIGN}"


def card_listing():
    """The names in the camera's media folder, over anonymous FTP as the
    box's media listing reads them; nothing when the listing fails."""
    try:
        with ftplib.FTP(CAMERA_MEDIA, timeout=5) as ftp:
            ftp.login()
            return [name.rsplit("/", 1)[-1] for name in ftp.nlst("/DCIM/100MEDIA/")]
    except (OSError, ftplib.Error):
        return []


def config_value(key):
    try:
        with open(BOOT_CONFIG, encoding="utf-8", errors="replace") as config:
            for line in config:
                name, _, value = line.rstrip("\r\n").partition("=")
                if name == key:
                    return value
    except OSError:
        pass
    return None


class Tour:
    def __init__(self, chain, say):
        self.chain = chain
        self.say = say
        self.steps = []
        self.current = None
        self.photo_name = None
        self.finished = False

    def run(self):
        steps = [
            ("gimbal move by a viewer command", self.gimbal_move),
            ("RC move through qbxinput", self.rc_move),
            ("a photo", self.photo),
            ("record start", self.record_start),
            ("record stop", self.record_stop),
            ('a parameter change with "updateparam"', self.parameter_change),
        ]
        for number, (title, act) in enumerate(steps, 1):
            step = Step(title)
            self.steps.append(step)
            self.say(f"\nTour {number}/{len(steps)}: {title}")
            self.current = step
            try:
                step.ok = act()
            except DemoError as error:
                self.tell("failed", str(error))
                step.ok = False
            finally:
                step.seconds = time.monotonic() - step.started
            if step.ok is False:
                self.tell("result", "nothing came back in time; the tour goes on")
        self.finished = True

    def tell(self, label, text):
        line = f"  {label:<8} {text}"
        self.current.lines.append(line)
        self.say(line)

    def until(self, condition, timeout=EFFECT_TIMEOUT, since=None):
        """Seconds from `since` (default: now) until condition() held, or
        None when it did not within timeout."""
        start = time.monotonic() if since is None else since
        while not condition():
            if self.chain.stop_event.is_set():
                raise Stopped()
            if time.monotonic() - start >= timeout:
                return None
            self.chain.stop_event.wait(0.05)
        return time.monotonic() - start

    def both(self, name, holds, since, timeout=EFFECT_TIMEOUT):
        """Seconds from `since` until both viewers' latest message of that
        name came after `since` and satisfies holds(fields); None when not
        within timeout."""

        def seen():
            for watch in self.chain.viewers.values():
                fields = watch.message(name, since)
                if fields is None or not holds(fields):
                    return False
            return True

        return self.until(seen, timeout, since)

    def send(self, viewer, command):
        text = json.dumps(command, separators=(",", ":"))
        route = "straight to the box" if viewer == "direct" else "through relaysim"
        self.tell("sent", f"{text} from the {viewer} viewer, {route}")
        sent_at = time.monotonic()
        self.chain.send(viewer, text)
        return sent_at

    def attitude(self, since=None):
        fields = self.chain.viewers["direct"].message("gimbal_attitude", since)
        return (fields["yaw_x100"], fields["pitch_x100"]) if fields else None

    def media_file(self):
        fields = self.chain.viewers["direct"].message("media_file")
        return fields["file"] if fields else ""

    # -- the steps -------------------------------------------------------------

    def gimbal_move(self):
        before = self.attitude() or (0, 0)
        angles = self.chain.camera("angle_packets")
        sent = self.send("remote", {"cmd": "position", "param": "move", "value1": "300", "value2": "-150"})

        def at_target(fields):
            return abs(fields["yaw_x100"] - 3000) <= 100 and abs(fields["pitch_x100"] + 1500) <= 100

        took = self.both("gimbal_attitude", at_target, sent)
        self.tell("camera", f"got {self.chain.camera('angle_packets') - angles} gimbal angle packet(s) "
                  "from packetpump")
        if took is None:
            return False
        yaw, pitch = self.attitude()
        self.tell("back", f"both viewers: attitude yaw {degrees(yaw)}, pitch {degrees(pitch)} "
                  f"(was {degrees(before[0])}, {degrees(before[1])}), {took:.2f} s after the command")
        return True

    def rc_move(self):
        start = self.attitude() or (0, 0)
        speeds = self.chain.camera("speed_packets")
        self.tell("input", "qbxinput set rc tilt 0; set rc pan 0.6; set rc state 6 "
                  "(the RC receiver's pan stick a little past half way)")
        moved_from = time.monotonic()
        self.chain.qbxinput("set", "rc", "tilt", "0")
        self.chain.qbxinput("set", "rc", "pan", "0.6")
        self.chain.qbxinput("set", "rc", "state", "6")
        took = self.both("gimbal_attitude", lambda f: abs(f["yaw_x100"] - start[0]) >= 1000, moved_from)
        self.tell("input", "qbxinput set rc pan 0 (stick centred), then clear rc")
        self.chain.qbxinput("set", "rc", "pan", "0")
        # The gimbal stops at the box's stop packet; wait until it stands.
        last = [self.attitude(), time.monotonic()]

        def standing():
            now_attitude = self.attitude()
            if now_attitude != last[0]:
                last[:] = [now_attitude, time.monotonic()]
            return time.monotonic() - last[1] >= 0.6

        self.until(standing, 5.0)
        self.chain.qbxinput("clear", "rc")
        self.tell("camera", f"got {self.chain.camera('speed_packets') - speeds} gimbal speed packets "
                  "from the daemon's control loop")
        if took is None:
            return False
        yaw, pitch = self.attitude()
        self.tell("back", f"both viewers: yaw {degrees(start[0])} -> {degrees(yaw)} (pitch "
                  f"{degrees(pitch)}); 10\N{DEGREE SIGN} of it {took:.2f} s after the stick moved")
        return True

    def photo(self):
        sent = self.send("direct", {"cmd": "camera", "param": "mode", "value1": "photo"})
        took = self.both("camera_status", lambda f: f["camera_work_mode"] == 0, sent)
        if took is None:
            self.tell("back", "no camera status in photo mode")
            return False
        self.tell("back", f"both viewers: camera status says photo mode ({took:.2f} s)")
        before = card_listing()
        sent = self.send("direct", {"cmd": "shot", "param": "jpg"})
        new = []

        def shot():
            new[:] = [name for name in card_listing() if name.endswith(".JPG") and name not in before]
            return bool(new)

        took = self.until(shot, EFFECT_TIMEOUT, sent)
        if took is None:
            return False
        self.photo_name = f"100MEDIA/{new[0]}"
        self.tell("back", f"the camera's card, listed over FTP as the box lists it, holds {new[0]} "
                  f"({took:.2f} s); the box lists the card again when a recording starts or stops, "
                  "so message 18 names the photo in the next step")
        return True

    def record_start(self):
        sent = self.send("direct", {"cmd": "camera", "param": "mode", "value1": "video"})
        took = self.both("camera_status", lambda f: f["camera_work_mode"] == 1, sent)
        if took is None:
            self.tell("back", "no camera status in video mode")
            return False
        self.tell("back", f"both viewers: camera status says video mode ({took:.2f} s)")
        sent = self.send("remote", {"cmd": "record", "param": "start"})
        took = self.both("camera_status", lambda f: f["recording"], sent)
        if took is None:
            return False
        self.tell("back", f"both viewers: camera status says recording ({took:.2f} s)")
        if self.photo_name:
            took = self.both("media_file", lambda f: f["file"] == self.photo_name, sent, MEDIA_FILE_TIMEOUT)
            if took is None:
                self.tell("back", f"message 18 does not name the photo {self.photo_name}")
                return False
            self.tell("back", f"both viewers: message 18 names the photo {self.photo_name}, the card's "
                      f"newest file, {took:.2f} s after the start")
        return True

    def record_stop(self):
        self.tell("wait", f"{RECORDING_SECONDS:.0f} s of recording")
        if self.chain.stop_event.wait(RECORDING_SECONDS):
            raise Stopped()
        before = self.media_file()
        sent = self.send("remote", {"cmd": "record", "param": "stop"})
        took = self.both("camera_status", lambda f: not f["recording"], sent)
        if took is None:
            return False
        self.tell("back", f"both viewers: camera status says not recording ({took:.2f} s)")
        took = self.both("media_file", lambda f: f["file"].endswith(".MOV") and f["file"] != before, sent,
                         MEDIA_FILE_TIMEOUT)
        if took is None:
            return False
        self.tell("back", f"both viewers: message 18 names the new recording {self.media_file()}, "
                  f"{took:.2f} s after the stop")
        return True

    def parameter_change(self):
        before = config_value("video_bitrate")
        wanted = "4000000" if before != "4000000" else "3000000"
        sent = self.send("direct", {"cmd": "updateparam", "name": "video_bitrate", "value": wanted})
        took = self.until(lambda: config_value("video_bitrate") == wanted, since=sent)
        if took is None:
            return False
        self.tell("back", f"{BOOT_CONFIG} rewritten by the daemon: video_bitrate={wanted} (was {before}), "
                  f"{took:.2f} s after the command")
        asked = self.send("direct", {"cmd": "configrequest"})
        took = self.both("config_report", lambda f: str(f.get("vbitrate")) == wanted, asked)
        if took is None:
            return False
        self.tell("back", f"both viewers: the configuration report says vbitrate {wanted} ({took:.2f} s)")
        return True

    def figures(self):
        done = [step for step in self.steps if step.ok is not None]
        return {
            "steps": len(self.steps),
            "came_back": sum(1 for step in done if step.ok),
            "failed": [step.title for step in done if not step.ok],
        }
