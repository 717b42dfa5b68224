"""A paced MJPEG-over-HTTP server on 127.0.0.1 for side-by-side CPU and latency runs.

It plays JPEG frames as `multipart/x-mixed-replace` at a fixed rate (30 fps by default),
like a network camera, to one client at a time, and keeps the figures a runner needs:
when each connection was accepted, when the first frame went out, how many frames were
sent, and when each change of picture (a new `tag` from the source) finished sending.

A source is any object with `frame(k) -> (jpeg_bytes, tag)` for the k-th frame sent
since the server started; the tag is only compared with the previous one.
"""

from __future__ import annotations

import socket
import threading
import time

BOUNDARY = "qxframe"


class LoopingFootage:
    """Plays a list of JPEG frames in order, starting again after the last."""

    def __init__(self, frames: list[bytes]):
        if not frames:
            raise ValueError("no frames")
        self.frames = frames

    def frame(self, k: int) -> tuple[bytes, object]:
        return self.frames[k % len(self.frames)], None


class AlternatingStill:
    """Shows still picture A, then B, then A ... each for `hold` frames.

    Between two changes every frame is the same picture, so a motion counter sees
    (almost) nothing; on a change nearly every pixel differs.
    """

    def __init__(self, a: bytes, b: bytes, hold: int):
        self.pictures = (a, b)
        self.hold = max(1, hold)

    def frame(self, k: int) -> tuple[bytes, object]:
        phase = (k // self.hold) % 2
        return self.pictures[phase], phase


class MjpegServer:
    def __init__(self, source, fps: float = 30.0):
        self.source = source
        self.period = 1.0 / fps
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]

        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._client: socket.socket | None = None
        self._thread = threading.Thread(target=self._serve, name="mjpeg-server", daemon=True)

        # Figures, all on time.monotonic().
        self.accept_times: list[float] = []
        self.requests: list[str] = []
        self.first_frame_time: float | None = None
        self.first_frame_sent = threading.Event()
        self.frames_sent = 0
        # The first frame of each new picture: (just before, just after) handing it to the kernel.
        # Its last byte left within that span; a client may answer before we read the clock again.
        self.changes: list[tuple[float, float]] = []
        self.errors: list[str] = []

    def start(self) -> "MjpegServer":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stop.set()
        with self._lock:
            client = self._client
        for s in (client, self._listener):
            if s is None:
                continue
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        try:
            self._listener.close()
        except OSError:
            pass
        self._thread.join(timeout=5)

    def url(self, path: str = "/stream") -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def count(self) -> int:
        with self._lock:
            return self.frames_sent

    # The serving thread: connections one after the other, each played until it closes.
    def _serve(self) -> None:
        k = 0
        last_tag = object()
        while not self._stop.is_set():
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            accepted = time.monotonic()
            with self._lock:
                self._client = conn
                self.accept_times.append(accepted)
            try:
                k, last_tag = self._play(conn, k, last_tag)
            except OSError:
                pass  # the client went away or we are stopping
            finally:
                with self._lock:
                    self._client = None
                try:
                    conn.close()
                except OSError:
                    pass

    def _read_request(self, conn: socket.socket) -> str:
        conn.settimeout(5.0)
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        conn.settimeout(None)
        return data.split(b"\r\n", 1)[0].decode("latin-1", "replace")

    def _play(self, conn: socket.socket, k: int, last_tag):
        request = self._read_request(conn)
        with self._lock:
            self.requests.append(request)
        header = (
            "HTTP/1.0 200 OK\r\n"
            f"Content-Type: multipart/x-mixed-replace; boundary={BOUNDARY}\r\n"
            "Cache-Control: no-cache, no-store\r\n"
            "Pragma: no-cache\r\n"
            "Connection: close\r\n\r\n"
        ).encode()
        conn.sendall(header)
        if request.startswith("HEAD "):
            return k, last_tag
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        due = time.monotonic()
        while not self._stop.is_set():
            jpeg, tag = self.source.frame(k)
            part = (
                f"--{BOUNDARY}\r\nContent-Type: image/jpeg\r\nContent-Length: {len(jpeg)}\r\n\r\n".encode()
                + jpeg
                + b"\r\n"
            )
            wait = due - time.monotonic()
            if wait > 0 and self._stop.wait(wait):
                break
            handing = time.monotonic()
            conn.sendall(part)
            sent = time.monotonic()
            k += 1
            with self._lock:
                self.frames_sent += 1
                if self.first_frame_time is None:
                    self.first_frame_time = sent
                if tag != last_tag and tag is not None and k > 1:
                    self.changes.append((handing, sent))
            last_tag = tag
            self.first_frame_sent.set()
            due += self.period
            # A camera does not send a burst after a stall: when the client held us up by
            # more than a frame, the schedule starts again from now.
            if sent - due > self.period:
                due = sent
        return k, last_tag
