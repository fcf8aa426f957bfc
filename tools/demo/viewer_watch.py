"""What one viewer has been told, from the lines of its qbxview --json."""

import collections
import json
import threading
import time

# The camera's pushes as the box passes them on (attitude, auxiliary report,
# settings, settings byte, camera status, gimbal mode, raw attitude, lens,
# focus point, histogram, lens byte).
TELEMETRY_TYPES = frozenset({0, 1, 2, 3, 7, 8, 10, 12, 13, 14, 16})
RATE_WINDOW = 5.0  # seconds


class ViewerWatch:
    def __init__(self, name, route):
        self.name = name
        self.route = route  # how it reaches the box, for the screen
        self.lock = threading.Lock()
        self.registered_at = None
        self.registrations = 0
        self.messages = 0
        self.telemetry = 0
        self.telemetry_at = None
        self.recent = collections.deque()  # times of the last RATE_WINDOW seconds of messages
        self.latest = {}  # message name -> (time, fields)
        self.links = {}  # "data" / "video" -> (time, state)
        self.gaps = 0
        self.lost_frames = 0
        self.reordered = 0
        self.summary = None  # qbxview's own, at its end
        self.unparsed = 0

    def take(self, which, line):
        if which != "out":
            return
        try:
            fields = json.loads(line)
        except ValueError:
            with self.lock:
                self.unparsed += 1
            return
        now = time.monotonic()
        with self.lock:
            if "event" in fields:
                self._take_event(fields, now)
            elif "type" in fields:
                self._take_message(fields, now)

    def _take_event(self, fields, now):
        event = fields["event"]
        if event == "registered":
            self.registrations += 1
            self.registered_at = self.registered_at or now
        elif event == "gap":
            self.gaps += 1
            self.lost_frames += fields.get("lost", 0)
        elif event == "reordered":
            self.reordered += 1
        elif event == "summary":
            self.summary = fields

    def _take_message(self, fields, now):
        self.messages += 1
        self.recent.append(now)
        while self.recent and self.recent[0] < now - RATE_WINDOW:
            self.recent.popleft()
        if fields["type"] in TELEMETRY_TYPES:
            self.telemetry += 1
            self.telemetry_at = now
        name = fields.get("name", "")
        self.latest[name] = (now, fields)
        if name == "link_status":
            self.links[fields.get("link")] = (now, fields.get("state"))
        elif name == "json" and isinstance(fields.get("json"), dict):
            report = fields["json"]
            if "vbitrate" in report:
                self.latest["config_report"] = (now, report)

    def message(self, name, since=None):
        """The fields of the latest message of that name, if it came after
        `since` (a time.monotonic() value)."""
        with self.lock:
            entry = self.latest.get(name)
        if entry is None or (since is not None and entry[0] <= since):
            return None
        return entry[1]

    def link(self, link):
        with self.lock:
            entry = self.links.get(link)
        return entry[1] if entry else None

    def message_rate(self, now):
        with self.lock:
            while self.recent and self.recent[0] < now - RATE_WINDOW:
                self.recent.popleft()
            return len(self.recent) / RATE_WINDOW

    def figures(self):
        with self.lock:
            return {
                "registered": self.registrations > 0,
                "registrations": self.registrations,
                "messages": self.messages,
                "telemetry": self.telemetry,
                "telemetry_at": self.telemetry_at,
                "gaps": self.gaps,
                "lost_frames": self.lost_frames,
                "reordered": self.reordered,
                "summary": self.summary,
            }
