#!/usr/bin/env python3
"""Runs the system's test browser and the minimal engine shell side by side
and prints their figures and the ratios between them:

  start-up     process start to the first page's load-finished
  memory       resident memory of the browser process and all its children
               (web, network processes), with one and with four windows
               (later windows share the first one's web process)
  call         one synchronous script call: JS_MAIN.GetValue against the
               minimal extension's one function
  message      a page message from the call to the browser-side handler
  newpage      a page's call that opens a page window (JS_MAIN.NewPage against
               the minimal shell's related view in a new window) to that
               window's first main-frame load-finished
  page memory  resident memory after opening extra page windows minus before,
               per window
  soak         page windows opened and closed one at a time (each after its
               load-finished); then the web processes left beyond the starting
               ones and resident memory after against before

Run under an X server:  xvfb-run -a python3 bench/run_bench.py [build dir] [--runs N]
"""
import argparse
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Proc:
    """A subject speaking the line protocol (LOADED, ALL_LOADED, messages)."""

    def __init__(self, argv):
        self.spawned = time.monotonic_ns() // 1000
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        # Each line with the monotonic microseconds it arrived at, the same
        # clock as the subjects' stamps.
        for line in self.p.stdout:
            self.lines.put((time.monotonic_ns() // 1000, line.rstrip("\n")))
        self.lines.put((None, None))

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, pred, timeout=60):
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("no matching line")
            self.at, line = self.lines.get(timeout=left)
            if line is None:
                raise RuntimeError("subject ended")
            if pred(line):
                return line

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()
            self.p.wait()


def tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def web_processes(pid):
    n = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                # The kernel keeps 15 characters of "WebKitWebProcess".
                n += f.read().startswith("WebKitWebProces")
        except OSError:
            pass
    return n


def memory_kib(pid):
    rss = pss = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


class NoPageWindows(Exception):
    """The subject cannot open page windows from its page."""


skipped = set()  # why figures show "nan"


class Subject:
    def __init__(self, name, build, url):
        self.name, self.build, self.url = name, build, url

    def start(self, windows=1):
        raise NotImplementedError

    # Protocol differences: how a page report and a stamped message arrive.
    def is_report(self, line, prefix):
        raise NotImplementedError

    def report_text(self, line, prefix):
        raise NotImplementedError

    def message_latency(self, line):
        raise NotImplementedError

    # Page windows: (id, call stamp us, first load-finished us) and closing.
    def new_page(self, proc):
        raise NoPageWindows(f"{self.name} opens no page windows from its page")

    def close_page(self, proc, page):
        raise NoPageWindows(f"{self.name} closes no page windows from its page")


class Minimal(Subject):
    def start(self):
        self.data = tempfile.mkdtemp(prefix="bench-minimal-")
        return Proc([os.path.join(self.build, "bench", "bench_minimal_shell"), self.url,
                     os.path.join(self.build, "bench", "minimal-ext"), self.data])

    def cleanup(self):
        shutil.rmtree(self.data, ignore_errors=True)

    def is_report(self, line, prefix):
        return line.startswith("MSG ") and line.split(" ", 2)[2].startswith("!BENCH " + prefix)

    def report_text(self, line, prefix):
        return line.split(" ", 2)[2][len("!BENCH " + prefix):].strip()

    def message_latency(self, line):
        if line.startswith("MSG ") and line.split(" ", 2)[2] == "!":
            return int(line.split()[1])
        return None

    def new_page(self, proc):
        proc.send("js newPage()")
        _, page, stamp = proc.wait(lambda l: l.startswith("PAGE_OPEN ")).split()
        proc.wait(lambda l: l.startswith(f"PAGE_LOADED {page} "))
        # The arrival of the line, as for the system, which stamps no load lines.
        return page, int(stamp), proc.at

    def close_page(self, proc, page):
        proc.send(f"js closePage({page})")
        proc.wait(lambda l: l == f"PAGE_CLOSED {page}")


class System(Subject):
    def start(self):
        out = os.path.join(self.build, "out")
        self.folder = tempfile.mkdtemp(prefix="bench-corvane-") + "/"
        for name in os.listdir(out):
            if name.endswith(".so"):
                os.symlink(os.path.join(out, name), self.folder + name)
        for sub, path in (("webext", os.path.join(out, "webext", "corvane-render.so")),
                          ("lib", os.path.join(self.build, "fixtures", "jsmodules", "JsFixture.so")),
                          ("System", os.path.join(out, "System", "Log.so"))):
            if os.path.exists(path):
                os.makedirs(self.folder + sub, exist_ok=True)
                os.symlink(path, os.path.join(self.folder, sub, os.path.basename(path)))
        return Proc([os.path.join(self.build, "tests-bin", "corvane-testbrowser"), "--folder", self.folder,
                     "--url", self.url])

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def _write_log(self, line):
        if not line.startswith("MODULE "):
            return None
        j = json.loads(line[7:])
        return j if j["name"] == "mainform_WriteLog" else None

    def is_report(self, line, prefix):
        j = self._write_log(line)
        return j is not None and j["args"][0].startswith("BENCH " + prefix)

    def report_text(self, line, prefix):
        return self._write_log(line)["args"][0][len("BENCH " + prefix):].strip()

    def message_latency(self, line):
        j = self._write_log(line)
        if j is None or not j["args"][0].isdigit():
            return None
        return j["t"] - int(j["args"][0])

    # The page reports the new window's form id with the clock read at its
    # call; the window's CREATED line names its index and form, and its
    # first main-frame LOAD end is the load-finished.
    def new_page(self, proc):
        proc.send("js newPage()")
        form = stamp = None
        forms, ends = {}, {}
        while form is None or forms.get(form) not in ends:
            line = proc.wait(lambda l: l.startswith(("CREATED ", "LOAD ")) or self.is_report(l, "NEWPAGE"))
            if line.startswith("CREATED "):
                j = json.loads(line[8:])
                forms[j["form"]] = j["window"]
            elif line.startswith("LOAD "):
                j = json.loads(line[5:])
                if j["event"] == "end" and j["main"]:
                    ends.setdefault(j["window"], proc.at)
            else:
                form, stamp = self.report_text(line, "NEWPAGE").split()
        return form, int(stamp), ends[forms[form]]

    def close_page(self, proc, page):
        proc.send(f"js closePage({json.dumps(page)})")
        proc.wait(lambda l: l.startswith("FREED ") and json.loads(l[6:])["form"] == page)


def measure(subject, settle):
    r = {}
    proc = subject.start()
    try:
        loaded = proc.wait(lambda l: l.startswith("LOADED "))
        r["startup_ms"] = (int(loaded.split()[1]) - proc.spawned) / 1000
        time.sleep(settle)
        r["rss1"], r["pss1"] = memory_kib(proc.p.pid)
        proc.send("open 4")
        proc.wait(lambda l: l.startswith("ALL_LOADED 4"))
        time.sleep(settle)
        r["rss4"], r["pss4"] = memory_kib(proc.p.pid)

        proc.send("js calls(100000, 5)")
        line = proc.wait(lambda l: subject.is_report(l, "CALLS"))
        rounds = json.loads(subject.report_text(line, "CALLS"))
        r["call_us"] = statistics.median(rounds[1:])  # the first round warms up

        proc.send("js messages(300)")
        lat = []
        while True:
            line = proc.wait(lambda l: subject.message_latency(l) is not None or subject.is_report(l, "MESSAGES_DONE"))
            if subject.is_report(line, "MESSAGES_DONE"):
                break
            lat.append(subject.message_latency(line))
        r["message_us"] = statistics.median(lat[20:])  # after warm-up
        r["message_p90_us"] = sorted(lat[20:])[int(len(lat[20:]) * 0.9)]
    finally:
        proc.close()
        subject.cleanup()
    return r


def measure_pages(subject, settle, extra, samples):
    """Page-window opening time and the resident memory each one adds."""
    r = {}
    proc = subject.start()
    try:
        proc.wait(lambda l: l.startswith("LOADED "))
        lat = []

        def timed_open():
            page, called, loaded = subject.new_page(proc)
            lat.append((loaded - called) / 1000)
            return page

        # Two rounds warm up the opening path; then timed ones, closed again.
        for _ in range(2):
            subject.close_page(proc, subject.new_page(proc)[0])
        for _ in range(samples):
            subject.close_page(proc, timed_open())
        time.sleep(settle)
        before, _ = memory_kib(proc.p.pid)
        for _ in range(extra):
            timed_open()
        time.sleep(settle)
        after, _ = memory_kib(proc.p.pid)
        r["newpage_ms"] = statistics.median(lat)
        r["page_rss"] = (after - before) / extra
    except NoPageWindows as e:
        skipped.add(f"page-window figures: {e}")
    finally:
        proc.close()
        subject.cleanup()
    return r


def soak(subject, settle, count):
    """Page windows opened and closed in turn: what stays behind."""
    r = {}
    proc = subject.start()
    try:
        proc.wait(lambda l: l.startswith("LOADED "))
        time.sleep(settle)
        procs0 = web_processes(proc.p.pid)
        before, _ = memory_kib(proc.p.pid)
        for _ in range(count):
            subject.close_page(proc, subject.new_page(proc)[0])
        time.sleep(settle)
        r["soak_procs"] = web_processes(proc.p.pid) - procs0
        r["soak_rss"] = memory_kib(proc.p.pid)[0]
        r["soak_rss_ratio"] = r["soak_rss"] / before
    except NoPageWindows as e:
        skipped.add(f"soak: {e}")
    finally:
        proc.close()
        subject.cleanup()
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=2.0)
    ap.add_argument("--extra-pages", type=int, default=4, help="page windows opened for the per-window memory")
    ap.add_argument("--newpage-samples", type=int, default=10, help="page windows opened and closed, timed, per run")
    ap.add_argument("--soak", type=int, default=200, help="page windows opened and closed in the soak")
    ap.add_argument("--soak-runs", type=int, default=1)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    os.environ["GDK_BACKEND"] = "x11"

    log = tempfile.mktemp(prefix="bench-server-")
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "fixtures", "server.py"),
                               "--root", os.path.join(ROOT, "bench", "pages"), "--log", log],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline().split()[1])
    url = f"http://127.0.0.1:{port}/bench.html"

    subjects = [Minimal("minimal", args.build, url), System("corvane", args.build, url)]
    results = {s.name: [] for s in subjects}
    soaks = {s.name: [] for s in subjects}
    try:
        for run in range(args.runs):
            # Alternating, so drift of the machine touches both alike.
            for s in (subjects if run % 2 == 0 else reversed(subjects)):
                r = measure(s, args.settle)
                r.update(measure_pages(s, args.settle, args.extra_pages, args.newpage_samples))
                results[s.name].append(r)
                print(f"run {run + 1} {s.name}: {r}", file=sys.stderr, flush=True)
        for run in range(args.soak_runs):
            for s in (subjects if run % 2 == 0 else reversed(subjects)):
                soaks[s.name].append(soak(s, args.settle, args.soak))
                print(f"soak {run + 1} {s.name}: {soaks[s.name][-1]}", file=sys.stderr, flush=True)
    finally:
        server.stdin.close()
        server.terminate()
        os.unlink(log)

    def med(name, key):
        got = [r[key] for r in results[name] if key in r]
        return statistics.median(got) if got else float("nan")

    rows = [
        ("start-up to first load-finished", "startup_ms", "ms", 1.15),
        ("resident memory, 1 window (RSS)", "rss1", "KiB", 1.15),
        ("resident memory, 4 windows (RSS)", "rss4", "KiB", 1.15),
        ("proportional memory, 1 window (PSS)", "pss1", "KiB", None),
        ("proportional memory, 4 windows (PSS)", "pss4", "KiB", None),
        ("synchronous call (GetValue / f)", "call_us", "us", 2.0),
        ("page message, call to handler (median)", "message_us", "us", None),
        ("page message, call to handler (90th pct)", "message_p90_us", "us", None),
        ("newpage, call to first load-finished", "newpage_ms", "ms", 1.2),
        (f"memory per extra page window ({args.extra_pages}, RSS)", "page_rss", "KiB", None),
    ]
    print(f"\n{args.runs} runs each, medians; ratio = corvane / minimal\n")
    print(f"{'figure':44} {'minimal':>12} {'corvane':>12} {'ratio':>7}  target")
    for label, key, unit, target in rows:
        a, b = med("minimal", key), med("corvane", key)
        ratio = b / a if a else float("nan")
        goal = f"<= {target}x" if target else {"message_us": "< 1000 us", "page_rss": "<= 40 MiB"}.get(key, "")
        print(f"{label:44} {a:10.1f} {unit:>2}{b:10.1f} {unit:>2}{ratio:7.2f}  {goal}")

    def soak_med(name, key):
        got = [r[key] for r in soaks[name] if key in r]
        return statistics.median(got) if got else float("nan")

    print(f"\nsoak: {args.soak} page windows opened and closed in turn, {args.soak_runs} run(s) each, medians\n")
    print(f"{'figure':44} {'minimal':>12} {'corvane':>12}  target")
    for label, key, fmt, goal in (
            ("web processes left beyond the starting ones", "soak_procs", "{:10.0f}   ", "0"),
            ("resident memory after the soak (RSS, KiB)", "soak_rss", "{:10.0f}   ", ""),
            ("resident memory after / before", "soak_rss_ratio", "{:10.3f}   ", "<= 1.10")):
        a, b = soak_med("minimal", key), soak_med("corvane", key)
        print(f"{label:44} {fmt.format(a)}{fmt.format(b)} {goal}")
    for why in sorted(skipped):
        print(f"\nskipped {why}")


if __name__ == "__main__":
    main()
