#!/usr/bin/env python3
"""corvane itself against the tools it stands beside:

  start-up   corvane (the executable, in a program folder of its own) from
             process start to its main page's load event, against the minimal
             engine shell of bench/minimal on the same page; both pages report
             the load to the test server, which is where it is timed
  download   one file of --download-mib MiB over loopback through corvane's
             single-file download worker (bench_download_driver: the worker,
             its HTTP client and its temporary file, with a host that counts
             the progress calls) against the curl command-line tool, from the
             same static file of the same server; throughput of the whole
             process run, and the worker's resident-memory growth during it

Run under an X server:  xvfb-run -a python3 bench/corvane_bench.py [build dir] [--runs N]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Server:
    """tests/fixtures/server.py serving `root`, its request log read as it grows."""

    def __init__(self, root):
        self.log = tempfile.mktemp(prefix="bench-server-")
        open(self.log, "w").close()
        self.p = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "fixtures", "server.py"),
                                   "--root", root, "--log", self.log],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.p.stdout.readline().split()[1])

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def mark(self):
        return os.path.getsize(self.log)

    def wait_request(self, path, since, timeout=60):
        """Monotonic seconds at which a request for `path` was seen after the
        log's offset `since` (polled every ms)."""
        needle = f'"path": "{path}"'
        end = time.monotonic() + timeout
        with open(self.log) as f:
            f.seek(since)
            seen = ""
            while time.monotonic() < end:
                seen += f.read()
                if needle in seen:
                    return time.monotonic()
                time.sleep(0.001)
        raise TimeoutError(f"no request for {path}")

    def close(self):
        self.p.stdin.close()
        self.p.terminate()
        self.p.wait()
        os.unlink(self.log)


def corvane_folder(build):
    """A program folder as a user has it: the executable copied (its folder is
    the program folder), the libraries, the web extension and Log.so."""
    out = os.path.join(build, "out")
    folder = tempfile.mkdtemp(prefix="bench-corvane-exe-") + "/"
    for name in os.listdir(out):
        if name.endswith(".so"):
            os.symlink(os.path.join(out, name), folder + name)
    for sub, path in (("webext", os.path.join(out, "webext", "corvane-render.so")),
                      ("System", os.path.join(out, "System", "Log.so"))):
        os.makedirs(folder + sub, exist_ok=True)
        os.symlink(path, os.path.join(folder, sub, os.path.basename(path)))
    shutil.copy(os.path.join(out, "corvane"), folder + "corvane")
    return folder


def startup_corvane(build, server):
    folder = corvane_folder(build)
    try:
        since = server.mark()
        start = time.monotonic()
        p = subprocess.Popen([folder + "corvane", "x", "config.cfg", server.url("/startup.html")],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return (server.wait_request("/loaded.txt", since) - start) * 1000
        finally:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def startup_minimal(build, server):
    data = tempfile.mkdtemp(prefix="bench-minimal-")
    try:
        since = server.mark()
        start = time.monotonic()
        p = subprocess.Popen([os.path.join(build, "bench", "bench_minimal_shell"), server.url("/startup.html"),
                              os.path.join(build, "bench", "minimal-ext"), data],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        try:
            return (server.wait_request("/loaded.txt", since) - start) * 1000
        finally:
            try:
                p.stdin.write("quit\n")
                p.stdin.flush()
                p.wait(timeout=10)
            except Exception:
                p.kill()
                p.wait()
    finally:
        shutil.rmtree(data, ignore_errors=True)


def run_timed(argv):
    """(wall seconds, peak resident KiB) of one process run; raises on failure."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    if p.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed: {out}")
    return wall, usage.ru_maxrss, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--download-mib", type=int, default=200)
    ap.add_argument("--skip-startup", action="store_true")
    ap.add_argument("--skip-download", action="store_true")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    os.environ["GDK_BACKEND"] = "x11"

    # The static file of the downloads beside the start-up page: the server
    # streams a file in 64 KiB writes and builds nothing in memory.
    root = tempfile.mkdtemp(prefix="bench-root-")
    shutil.copy(os.path.join(ROOT, "bench", "pages", "startup.html"), root)
    size = args.download_mib * 1024 * 1024
    period = bytes((i * 7 + 3) % 251 for i in range(251))
    with open(os.path.join(root, "big.bin"), "wb") as f:
        block = period * (1024 * 1024 // 251 + 1)
        left = size
        while left:
            n = min(left, 1024 * 1024)
            f.write(block[:n])
            left -= n
    server = Server(root)
    targets = tempfile.mkdtemp(prefix="bench-download-")
    start = {"minimal": [], "corvane": []}
    down = {"curl": [], "corvane": []}
    growth, calls = [], []
    try:
        for run in range(args.runs):
            order = ("minimal", "corvane") if run % 2 == 0 else ("corvane", "minimal")
            if not args.skip_startup:
                for name in order:
                    fn = startup_minimal if name == "minimal" else startup_corvane
                    start[name].append(fn(args.build, server))
                    print(f"run {run + 1} start-up {name}: {start[name][-1]:.1f} ms", file=sys.stderr, flush=True)
            if not args.skip_download:
                for name in (("curl", "corvane") if run % 2 == 0 else ("corvane", "curl")):
                    target = os.path.join(targets, f"{name}.bin")
                    if name == "curl":
                        argv = ["curl", "-s", "-f", "-o", target, server.url("/big.bin")]
                    else:
                        argv = [os.path.join(args.build, "bench", "bench_download_driver"), server.url("/big.bin"),
                                target]
                    wall, _, out = run_timed(argv)
                    if os.path.getsize(target) != size:
                        raise RuntimeError(f"{name}: {os.path.getsize(target)} bytes, not {size}")
                    os.unlink(target)
                    down[name].append(size / (1024 * 1024) / wall)
                    if name == "corvane":
                        _, _, _, n, before, peak = out.split()
                        growth.append((int(peak) - int(before)) / 1024)
                        calls.append(int(n))
                    print(f"run {run + 1} download {name}: {down[name][-1]:.0f} MiB/s", file=sys.stderr, flush=True)
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(targets, ignore_errors=True)

    def med(xs):
        return statistics.median(xs) if xs else float("nan")

    print(f"\n{args.runs} runs each, medians\n")
    print(f"{'figure':52} {'beside':>12} {'corvane':>12} {'ratio':>7}  target")
    a, b = med(start["minimal"]), med(start["corvane"])
    print(f"{'start-up to the page load event (minimal / corvane)':52} {a:9.1f} ms {b:9.1f} ms {b / a if a else float('nan'):7.2f}  <= 1.15x")
    a, b = med(down["curl"]), med(down["corvane"])
    print(f"{'download of ' + str(args.download_mib) + ' MiB (curl / corvane worker)':52} {a:5.0f} MiB/s {b:5.0f} MiB/s {b / a if a else float('nan'):7.2f}  >= 0.9x")
    print(f"{'resident memory growth while downloading':52} {'':>12} {med(growth):9.1f} MiB {'':>7}  < 32 MiB")
    print(f"{'progress calls per download':52} {'':>12} {med(calls):12.0f}")


if __name__ == "__main__":
    main()
