#!/usr/bin/env python3
"""CPU per frame of QxVovoriRerur beside the `motion` daemon on the same MJPEG stream,
and how quickly our count follows a change of picture.

Both programs read the same paced 30 fps MJPEG stream from a local server (real footage:
OpenCV's vtest.avi scaled to each size) for a fixed time, one after the other, alternating
over several runs. CPU is user+sys of all threads of the process, read from /proc/PID/stat
when the server has sent the first frame and again at the end of the window, so start-up
(loading libraries, connecting, probing the stream) is left out for both in the same way.
The figure is CPU seconds per 1000 frames the server sent in that window.

Started by scripts/bench-peer, which installs the packages and builds the program first.
Standard library only.
"""

from __future__ import annotations

import argparse
import gzip
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing but the sources beside them
sys.path.insert(0, str(Path(__file__).resolve().parent))
from mjpeg_server import AlternatingStill, LoopingFootage, MjpegServer  # noqa: E402

FPS = 30.0
JPEG_QUALITY = 5  # ffmpeg -q:v, about what a network camera sends
CLK_TCK = os.sysconf("SC_CLK_TCK")
# A frame's line: `37 : F25 : D1234<TAB>T:3` (the rate may be missing); D is the changed pixels.
FRAME_LINE = re.compile(r"(?:^|\s)D(\d+)\t")


def log(msg: str) -> None:
    print(msg, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Footage


def find_vtest(cache: Path) -> Path:
    listing = subprocess.run(["dpkg", "-L", "opencv-doc"], capture_output=True, text=True, check=True).stdout
    hits = [line for line in listing.splitlines() if Path(line).name in ("vtest.avi", "vtest.avi.gz")]
    if not hits:
        raise SystemExit("bench-peer: opencv-doc has no vtest.avi")
    path = Path(hits[0])
    if path.suffix != ".gz":
        return path
    plain = cache / "vtest.avi"
    if not plain.exists():
        with gzip.open(path, "rb") as src, open(plain.with_suffix(".part"), "wb") as dst:
            shutil.copyfileobj(src, dst)
        plain.with_suffix(".part").rename(plain)
    return plain


def ffmpeg(*args: str) -> None:
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def footage(cache: Path, vtest: Path, width: int, height: int) -> list[bytes]:
    """The whole clip as JPEG frames at width x height, made once and kept in the cache."""
    folder = cache / f"footage-{width}x{height}-q{JPEG_QUALITY}"
    done = folder / ".complete"
    if not done.exists():
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        log(f"bench-peer: making {width}x{height} footage in {folder}")
        ffmpeg("-i", str(vtest), "-vf", f"scale={width}:{height}", "-q:v", str(JPEG_QUALITY), str(folder / "%05d.jpg"))
        done.touch()
    frames = [p.read_bytes() for p in sorted(folder.glob("*.jpg"))]
    if not frames:
        raise SystemExit(f"bench-peer: no frames in {folder}")
    return frames


def still_pair(cache: Path, vtest: Path, width: int, height: int) -> tuple[bytes, bytes]:
    """A frame of the clip and the same frame in negative: nearly every pixel changes between them."""
    folder = cache / f"still-{width}x{height}-q{JPEG_QUALITY}"
    a, b = folder / "a.jpg", folder / "b.jpg"
    if not (a.exists() and b.exists()):
        folder.mkdir(parents=True, exist_ok=True)
        ffmpeg("-ss", "10", "-i", str(vtest), "-frames:v", "1", "-vf", f"scale={width}:{height}",
               "-q:v", str(JPEG_QUALITY), str(a))
        ffmpeg("-i", str(a), "-vf", "negate", "-q:v", str(JPEG_QUALITY), str(b))
    return a.read_bytes(), b.read_bytes()


# ---------------------------------------------------------------------------------------------
# Processes


class Children:
    """Every process we start, each in its own session so that a Ctrl-C reaches only us and we
    stop them in order; whatever is left at exit is terminated, then killed."""

    def __init__(self):
        self.procs: list[subprocess.Popen] = []

    def start(self, argv: list[str], **kw) -> subprocess.Popen:
        proc = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def stop(self, proc: subprocess.Popen, grace: float = 10.0):
        """SIGTERM, wait up to `grace` s, then SIGKILL. Returns the rusage of the process (all its
        threads, start to end) or None when it was reaped elsewhere."""
        rusage = None
        if proc.returncode is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + grace
            while True:
                pid, status, ru = os.wait4(proc.pid, os.WNOHANG)
                if pid == proc.pid:
                    proc.returncode = os.waitstatus_to_exitcode(status)
                    rusage = ru
                    break
                if time.monotonic() > deadline:
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    _, status, ru = os.wait4(proc.pid, 0)
                    proc.returncode = os.waitstatus_to_exitcode(status)
                    rusage = ru
                    break
                time.sleep(0.05)
        # Anything the process left behind in its group goes too.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        if proc in self.procs:
            self.procs.remove(proc)
        return rusage

    def stop_all(self):
        for proc in list(self.procs):
            try:
                self.stop(proc, grace=3.0)
            except ChildProcessError:
                pass


def cpu_seconds(pid: int) -> float:
    """user+sys of all threads of the process so far (the thread group's totals)."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2 :].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


class LineReader(threading.Thread):
    """Reads a child's output to its end, keeping the arrival time of each line."""

    def __init__(self, stream, keep_lines: bool):
        super().__init__(daemon=True)
        self.stream = stream
        self.keep_lines = keep_lines
        self.lines: list[tuple[float, str]] = []
        self.count = 0
        self.first_time: float | None = None
        self.stats: list[str] = []  # the program's own `STATS ...` summary, wherever it went
        self.start()

    def run(self):
        for raw in self.stream:
            now = time.monotonic()
            if self.first_time is None:
                self.first_time = now
            self.count += 1
            if self.keep_lines or raw.startswith(b"STATS"):
                line = raw.decode("utf-8", "replace").rstrip("\n")
                if line.startswith("STATS"):
                    self.stats.append(line)
                elif self.keep_lines:
                    self.lines.append((now, line))


# ---------------------------------------------------------------------------------------------
# One run of one program


def wait_first_frame(server: MjpegServer, proc: subprocess.Popen, timeout: float, name: str) -> None:
    deadline = time.monotonic() + timeout
    while not server.first_frame_sent.wait(0.1):
        if proc.poll() is not None:
            raise RuntimeError(f"{name} ended (exit {proc.returncode}) before the first frame")
        if time.monotonic() > deadline:
            raise RuntimeError(f"{name} took no frame within {timeout:.0f} s")


def measure_window(server: MjpegServer, proc: subprocess.Popen, seconds: float, name: str,
                   out: LineReader | None = None) -> dict:
    cpu0, frames0, lines0 = cpu_seconds(proc.pid), server.count(), out.count if out else 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise RuntimeError(f"{name} ended (exit {proc.returncode}) during the run")
        time.sleep(min(0.2, max(0.0, end - time.monotonic())))
    cpu1, frames1, lines1 = cpu_seconds(proc.pid), server.count(), out.count if out else 0
    return {"cpu": cpu1 - cpu0, "frames": frames1 - frames0, "window_lines": lines1 - lines0}


def ours_argv(program: str, url: str, stats: bool) -> list[str]:
    argv = [program, "--headless", "--source", f"url:{url}", "--arm"]
    if stats:
        argv.append("--stats")
    return argv


def run_ours(ctx, source, seconds: float, keep_lines: bool = False) -> dict:
    server = MjpegServer(source, FPS).start()
    try:
        proc = ctx.children.start(ours_argv(ctx.program, server.url(), ctx.stats), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ctx.env, cwd=ctx.tmp)
        out = LineReader(proc.stdout, keep_lines)
        err = LineReader(proc.stderr, True)
        try:
            wait_first_frame(server, proc, 30, "ours")
            result = measure_window(server, proc, seconds, "ours", out)
        except RuntimeError as e:
            ctx.children.stop(proc)
            err.join(5)
            said = "\n".join(f"    {line}" for _, line in err.lines[-8:])
            raise RuntimeError(f"{e}; its stderr ended with:\n{said}") from None
        finally:
            rusage = ctx.children.stop(proc)
            out.join(5)
            err.join(5)
    finally:
        server.stop()
    result["rusage_total"] = (rusage.ru_utime + rusage.ru_stime) if rusage else None
    result["lines"] = out.count
    result["first_line_latency"] = (out.first_time - server.accept_times[0]) if out.first_time else None
    result["stats"] = err.stats + out.stats
    result["stderr_tail"] = [line for _, line in err.lines][-5:]
    result["out_lines"] = out.lines
    result["changes"] = list(server.changes)
    result["accepts"] = list(server.accept_times)
    return result


# The daemon's configuration: the nearest equivalent of our headless run (motion detection on
# every frame of the stream, nothing written but a log). scripts/bench-peer shows the same text.
MOTION_CONF = """\
daemon off
setup_mode off
log_file {tmp}/motion.log
log_level 6
target_dir {tmp}
netcam_url {url}
framerate 30
threshold {threshold}
noise_level 30
noise_tune off
picture_output off
movie_output off
snapshot_interval 0
timelapse_interval 0
stream_port 0
webcontrol_port 0
"""


DETECTED = "Motion detected - starting event"


def run_daemon(ctx, source, seconds: float, width: int, height: int, run_name: str,
               threshold: int | None = None, until_detected: bool = False) -> dict:
    """One measured run of the daemon. With `until_detected` it is the check run instead: it ends
    as soon as the log shows detected motion (or after `seconds`) and measures nothing."""
    folder = Path(tempfile.mkdtemp(prefix=f"motion-{run_name}-", dir=ctx.tmp))
    log_file = folder / "motion.log"
    if threshold is None:
        threshold = width * height * 5 // 100
    server = MjpegServer(source, FPS).start()
    result = {}
    try:
        conf = folder / "motion.conf"
        conf.write_text(MOTION_CONF.format(tmp=folder, url=server.url(), threshold=threshold))
        proc = ctx.children.start(["motion", "-n", "-c", str(conf)], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, env=ctx.env)
        try:
            wait_first_frame(server, proc, 30, "motion")
            if until_detected:
                start, end = time.monotonic(), time.monotonic() + seconds
                while time.monotonic() < end and proc.poll() is None:
                    if log_file.exists() and DETECTED in log_file.read_text(errors="replace"):
                        result["detected_after"] = time.monotonic() - start
                        break
                    time.sleep(0.2)
            else:
                result = measure_window(server, proc, seconds, "motion")
        finally:
            rusage = ctx.children.stop(proc)
    finally:
        server.stop()
    text = log_file.read_text(errors="replace") if log_file.exists() else ""
    result["rusage_total"] = (rusage.ru_utime + rusage.ru_stime) if rusage else None
    result["connected"] = "connected" in text
    result["events"] = text.count(DETECTED)
    result["log_tail"] = text.splitlines()[-8:]
    return result


def check_daemon(ctx, frames: list[bytes], width: int, height: int) -> None:
    """Shows that the daemon analyses the frames of our stream: at a low threshold (a few hundred
    pixels, a walking person) the footage must start an event. The measured runs, at 5% of the
    pixels, may see no event within their time, so their logs alone prove only the connection."""
    r = run_daemon(ctx, LoopingFootage(frames), 30, width, height, f"check-{width}x{height}",
                   threshold=300, until_detected=True)
    if "detected_after" in r:
        log(f"  {width}x{height} daemon check: connected, motion detected {r['detected_after']:.1f} s after "
            f"the first frame (threshold 300): it analyses our frames")
    else:
        log(f"  WARNING: {width}x{height} daemon check: no motion detected in 30 s; its log ended with:")
        for line in r["log_tail"]:
            log(f"    {line}")


# ---------------------------------------------------------------------------------------------
# The CPU comparison


def per_1000(run: dict) -> float:
    return run["cpu"] / run["frames"] * 1000 if run["frames"] else float("nan")


def cpu_comparison(ctx, args, resolutions) -> list[dict]:
    rows = []
    for width, height in resolutions:
        frames = footage(ctx.cache, ctx.vtest, width, height)
        ours_runs, daemon_runs = [], []
        if not args.skip_daemon:
            check_daemon(ctx, frames, width, height)
        for i in range(args.runs):
            order = ("ours", "daemon") if i % 2 == 0 else ("daemon", "ours")
            for who in order:
                if who == "daemon" and args.skip_daemon:
                    continue
                if who == "ours":
                    r = run_ours(ctx, LoopingFootage(frames), args.seconds)
                    ours_runs.append(r)
                    lat = r["first_line_latency"]
                    log(f"  {width}x{height} run {i + 1} ours:   {r['frames']} frames sent, {r['cpu']:.2f} s CPU, "
                        f"{per_1000(r):.3f} s/1000, {r['window_lines']} lines in the window, first line "
                        + (f"{lat * 1000:.0f} ms after accept" if lat is not None else "never")
                        + ("" if not r["stats"] else f"; {r['stats'][-1]}"))
                    if r["window_lines"] < r["frames"] // 2:
                        log(f"  NOTE: ours printed {r['window_lines']} lines for {r['frames']} frames sent in the "
                            "window: it was still filling its buffer, so this run says little per frame")
                else:
                    r = run_daemon(ctx, LoopingFootage(frames), args.seconds, width, height, f"{width}x{height}-{i}")
                    daemon_runs.append(r)
                    log(f"  {width}x{height} run {i + 1} daemon: {r['frames']} frames sent, {r['cpu']:.2f} s CPU, "
                        f"{per_1000(r):.3f} s/1000, log: connected={r['connected']}, motion events {r['events']}")
                    if not r["connected"]:
                        log("  WARNING: the daemon's log does not show the connection; it ended with:")
                        for line in r["log_tail"]:
                            log(f"    {line}")
        rows.append({"size": (width, height), "ours": ours_runs, "daemon": daemon_runs})
    return rows


def median_or_nan(values):
    return statistics.median(values) if values else float("nan")


# ---------------------------------------------------------------------------------------------
# Latency of our count


def latency_run(ctx, args) -> dict:
    width, height = 640, 480
    a, b = still_pair(ctx.cache, ctx.vtest, width, height)
    hold = int(args.switch_interval * FPS)
    seconds = args.switches * args.switch_interval
    r = run_ours(ctx, AlternatingStill(a, b, hold), seconds, keep_lines=True)
    counts = [(t, int(m.group(1))) for t, line in r["out_lines"] if (m := FRAME_LINE.search(line))]
    # A change of picture makes nearly every pixel of the motion bitmap differ; a still picture
    # makes (almost) none. "High" is a quarter of the largest count seen.
    top = max((d for _, d in counts), default=0)
    high = max(1, top // 4)
    # Runs of consecutive high lines are the responses, in the order of the changes. Responses
    # before the first change (the very first frame has nothing to compare with) do not count.
    responses, previous_high = [], False
    for t, d in counts:
        is_high = d >= high
        if is_high and not previous_high:
            responses.append(t)
        previous_high = is_high
    # A response may be stamped a little before the server read its clock after sending, so it
    # is matched from the moment the frame was handed over and timed from the moment after (a
    # response inside that span counts as 0).
    delays, j = [], 0
    changes = r["changes"]
    for handing, sent in changes:
        while j < len(responses) and responses[j] < handing:
            j += 1
        if j == len(responses):
            break
        delays.append(max(0.0, responses[j] - sent))
        j += 1
    # Changes sent before, or just after, we printed anything meet a start-up backlog; they are
    # not the steady state (they are listed apart).
    first = r["accepts"][0] + (r["first_line_latency"] or 0)
    steady = [d for (_, sent), d in zip(changes, delays) if sent >= first + args.settle]
    return {
        "first_line_latency": r["first_line_latency"],
        "changes": len(changes),
        "matched": len(delays),
        "delays": steady,
        "all_delays": delays,
        "stats": r["stats"],
        "lines": len(counts),
        "high": high,
        "stderr_tail": r["stderr_tail"],
    }


# ---------------------------------------------------------------------------------------------
# Report


def fmt(x: float, digits: int = 3) -> str:
    return "n/a" if x != x else f"{x:.{digits}f}"


def report(args, rows, latency, first_lines) -> None:
    print()
    print(f"## Ours beside the motion daemon ({args.runs} run(s) of {args.seconds:g} s per size, 30 fps MJPEG, "
          f"vtest.avi at JPEG -q:v {JPEG_QUALITY})")
    print()
    for row in rows:
        w, h = row["size"]
        o = [per_1000(r) for r in row["ours"]]
        d = [per_1000(r) for r in row["daemon"]]
        frames = [r["frames"] for r in row["ours"] + row["daemon"]]
        print(f"{w}x{h}: frames sent per run {frames}")
        print(f"  ours   s/1000 frames: {[round(x, 3) for x in o]} median {fmt(median_or_nan(o))}")
        print(f"  daemon s/1000 frames: {[round(x, 3) for x in d]} median {fmt(median_or_nan(d))}")
        stats = [r["stats"][-1] for r in row["ours"] if r["stats"]]
        if stats:
            print(f"  ours, its own figures (last run): {stats[-1]}")
    print()
    if rows:
        print("| resolution | ours s/1000 frames | daemon s/1000 frames | ours ÷ daemon |")
        print("|---|---|---|---|")
    for row in rows:
        w, h = row["size"]
        o = median_or_nan([per_1000(r) for r in row["ours"]])
        d = median_or_nan([per_1000(r) for r in row["daemon"]])
        ratio = o / d if d == d and d > 0 else float("nan")
        print(f"| {w} x {h} | {fmt(o)} | {fmt(d)} | {fmt(ratio, 2)} |")
    print()
    if first_lines:
        ms = [x * 1000 for x in first_lines]
        print(f"First frame (server accepted our connection -> our first stdout line), over the CPU runs: "
              f"median {statistics.median(ms):.0f} ms, max {max(ms):.0f} ms (<= 1000 ms wanted)")
    if latency:
        lat = latency
        if lat["first_line_latency"] is not None:
            print(f"First frame in the latency run: {lat['first_line_latency'] * 1000:.0f} ms")
        if lat["delays"]:
            ms = sorted(x * 1000 for x in lat["delays"])
            print(f"Count follows motion (last byte of a changed 640x480 frame -> our first line with a high D), "
                  f"{len(ms)} changes from {args.settle:g} s after our first line: median {statistics.median(ms):.0f} ms, "
                  f"max {ms[-1]:.0f} ms (<= 100 ms wanted)")
        else:
            print(f"Count follows motion: no steady-state change matched ({lat['changes']} changes sent, "
                  f"{lat['matched']} answered, {lat['lines']} lines)")
        if len(lat["all_delays"]) != len(lat["delays"]):
            ms = [round(x * 1000) for x in lat["all_delays"]]
            print(f"  (every change including those sent before our first line, ms: {ms})")
        for line in lat["stats"]:
            print(f"Our own figures: {line}")
    print()


# ---------------------------------------------------------------------------------------------


class Context:
    pass


def parse_size(text: str) -> tuple[int, int]:
    w, h = text.lower().split("x")
    return int(w), int(h)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", required=True, help="our executable")
    ap.add_argument("--cache", required=True, help="folder for the footage (kept between runs)")
    ap.add_argument("--runs", type=int, default=5, help="runs of each program per size (default 5)")
    ap.add_argument("--seconds", type=float, default=20.0, help="measured time per run after the first frame")
    ap.add_argument("--sizes", default="640x480,1280x720,1920x1080", help="comma list of WxH")
    ap.add_argument("--switches", type=int, default=20, help="changes of picture in the latency run")
    ap.add_argument("--switch-interval", type=float, default=1.5, help="seconds between changes")
    ap.add_argument("--settle", type=float, default=3.0,
                    help="latency: changes sent within this many seconds after our first line are start-up")
    ap.add_argument("--no-latency", action="store_true", help="skip the latency run")
    ap.add_argument("--no-cpu", action="store_true", help="skip the CPU comparison")
    ap.add_argument("--skip-daemon", action="store_true", help="run only ours in the CPU comparison")
    ap.add_argument("--no-build", action="store_true", help=argparse.SUPPRESS)  # taken by scripts/bench-peer
    args = ap.parse_args()
    if args.runs < 1 or args.seconds <= 0:
        ap.error("--runs and --seconds must be positive")
    resolutions = [parse_size(s) for s in args.sizes.split(",") if s]

    ctx = Context()
    ctx.children = Children()
    ctx.program = str(Path(args.program).resolve())
    ctx.cache = Path(args.cache).resolve()
    ctx.cache.mkdir(parents=True, exist_ok=True)
    ctx.tmp = tempfile.mkdtemp(prefix="qx-bench-peer-")  # mode 0700
    runtime = Path(ctx.tmp) / "runtime"
    runtime.mkdir(mode=0o700)
    ctx.env = dict(os.environ)
    ctx.env.setdefault("XDG_RUNTIME_DIR", str(runtime))
    help_text = subprocess.run([ctx.program, "--help"], capture_output=True, text=True, env=ctx.env).stdout
    ctx.stats = "--stats" in help_text

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)

    try:
        ctx.vtest = find_vtest(ctx.cache)
        log(f"bench-peer: ours = {ctx.program} (--stats {'on' if ctx.stats else 'not offered'}), "
            f"private temp folder {ctx.tmp}")
        rows, first_lines, latency = [], [], None
        if not args.no_cpu:
            rows = cpu_comparison(ctx, args, resolutions)
            first_lines = [r["first_line_latency"] for row in rows for r in row["ours"]
                           if r["first_line_latency"] is not None]
        if not args.no_latency:
            log("bench-peer: latency run (still picture, changed every "
                f"{args.switch_interval:g} s, {args.switches} changes)")
            latency = latency_run(ctx, args)
        report(args, rows, latency, first_lines)
        return 0
    except KeyboardInterrupt:
        log("bench-peer: interrupted")
        return 130
    except RuntimeError as e:
        log(f"bench-peer: {e}")
        return 1
    finally:
        ctx.children.stop_all()
        shutil.rmtree(ctx.tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
