"""The video one viewer receives, and how many pictures of it decode.

qbxview writes the video channel into a FIFO that the demo reads. The stream
is cut into pieces at its sequence parameter sets, so that every piece starts
where a decoder can, and ffprobe -count_frames decodes each piece. The last
pieces stay on disk (what the viewer received lately, playable with ffplay);
older ones go, so a long demo does not fill the memory.
"""

import array
import collections
import fcntl
import os
import subprocess
import termios
import threading
import time

F_SETPIPE_SZ = 1031
PIPE_SIZE = 1 << 20
KEPT_PIECES = 12
RATE_WINDOW = 5.0  # seconds
# Pieces end at parameter sets, half a second apart: a picture rate over a
# longer span is steadier.
PICTURE_RATE_SPAN = 8.0
PICTURE_HISTORY = 30.0


def sequence_parameter_set_starts(data):
    """Offsets of the start codes of the H.264 sequence parameter sets in
    data (NAL unit type 7)."""
    offsets = []
    at = data.find(b"\x00\x00\x01")
    while at != -1 and at + 3 < len(data):
        if data[at + 3] & 0x1F == 7:
            offsets.append(at - 1 if at > 0 and data[at - 1] == 0 else at)
        at = data.find(b"\x00\x00\x01", at + 3)
    return offsets


def count_pictures(path):
    """(pictures decoded, access units found, "WIDTHxHEIGHT") of an H.264
    file, by ffprobe."""
    try:
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-count_frames", "-count_packets", "-select_streams", "v:0",
             "-show_entries", "stream=width,height,nb_read_frames,nb_read_packets", "-of", "csv=p=0",
             path],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120, check=False,
            start_new_session=True)
    except (OSError, subprocess.TimeoutExpired):
        return 0, 0, None
    for line in probe.stdout.splitlines():
        parts = line.strip().split(",")
        if len(parts) == 4 and parts[2].isdigit() and parts[3].isdigit():
            return int(parts[2]), int(parts[3]), f"{parts[0]}x{parts[1]}"
    return 0, 0, None


class VideoProbe:
    def __init__(self, name, folder):
        self.name = name
        self.folder = folder
        self.fifo = os.path.join(folder, name + ".h264.fifo")
        self.lock = threading.Lock()
        self.pending = bytearray()  # received, not yet probed
        self.bytes = 0
        self.received_at = None
        self.recent = collections.deque()  # (time, bytes) of the last RATE_WINDOW seconds
        self.probe_lock = threading.Lock()  # one ffprobe at a time
        self.pictures = 0
        self.units = 0  # access units that ffprobe found, decoded or not
        self.history = collections.deque()  # (time, pictures) of the last probes
        self.probed_bytes = 0
        self.size = None
        self.probed_at = None
        self.pieces = collections.deque()
        self.piece_number = 0
        self.fd = None

    def open(self):
        """Makes the FIFO and opens it for the demo: opened for both reading
        and writing, the demo's end neither blocks qbxview's open nor sees an
        end of file between two runs of it."""
        os.makedirs(self.folder, exist_ok=True)
        os.mkfifo(self.fifo)
        self.fd = os.open(self.fifo, os.O_RDWR)
        try:
            fcntl.fcntl(self.fd, F_SETPIPE_SZ, PIPE_SIZE)
        except OSError:
            pass
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.fd, 1 << 16)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            with self.lock:
                self.pending += data
                self.bytes += len(data)
                self.received_at = now
                self.recent.append((now, len(data)))
                while self.recent and self.recent[0][0] < now - RATE_WINDOW:
                    self.recent.popleft()

    def bits_per_second(self, now):
        with self.lock:
            while self.recent and self.recent[0][0] < now - RATE_WINDOW:
                self.recent.popleft()
            return 8 * sum(size for _, size in self.recent) / RATE_WINDOW

    def _take_piece(self, final):
        """The pending bytes up to the last parameter set (all of them when
        final), taken off the pending ones."""
        with self.lock:
            if final:
                cut = len(self.pending)
            else:
                starts = sequence_parameter_set_starts(self.pending)
                cut = starts[-1] if starts else 0
            piece = bytes(self.pending[:cut])
            del self.pending[:cut]
            return piece

    def probe(self, final=False):
        """Decodes what has come since the last probe. Returns the pictures
        of this piece."""
        with self.probe_lock:
            piece = self._take_piece(final)
            if not piece:
                return 0
            self.piece_number += 1
            path = os.path.join(self.folder, f"{self.name}-{self.piece_number:06d}.h264")
            with open(path, "wb") as out:
                out.write(piece)
            pictures, units, size = count_pictures(path)
            self.pieces.append(path)
            while len(self.pieces) > KEPT_PIECES:
                os.unlink(self.pieces.popleft())
            now = time.monotonic()
            with self.lock:
                self.pictures += pictures
                self.units += units
                self.probed_bytes += len(piece)
                self.size = size or self.size
                self.probed_at = now
                self.history.append((now, self.pictures))
                while len(self.history) > 2 and self.history[1][0] < now - PICTURE_HISTORY:
                    self.history.popleft()
            return pictures

    def pictures_per_second(self):
        """Decoded pictures a second over the last probes; None until they
        span a few seconds."""
        with self.lock:
            if len(self.history) < 2:
                return None
            (first_at, first), (last_at, last) = self.history[0], self.history[-1]
            if last_at - first_at < PICTURE_RATE_SPAN:
                return None
            return (last - first) / (last_at - first_at)

    def drain(self, timeout=3.0):
        """Waits until the demo has read all that the FIFO holds (its writer
        has ended)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            waiting = array.array("i", [0])
            fcntl.ioctl(self.fd, termios.FIONREAD, waiting)
            if waiting[0] == 0:
                break
            time.sleep(0.05)
        # The reader's last read may still be on its way into pending.
        time.sleep(0.1)

    def save_latest(self, path):
        """Joins the kept pieces, the latest video, into one file."""
        with self.probe_lock, open(path, "wb") as out:
            for piece in self.pieces:
                with open(piece, "rb") as part:
                    out.write(part.read())

    def figures(self):
        with self.lock:
            return {
                "bytes": self.bytes,
                "received_at": self.received_at,
                "pictures": self.pictures,
                "units": self.units,
                "probed_bytes": self.probed_bytes,
                "size": self.size,
                "probed_at": self.probed_at,
            }

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
