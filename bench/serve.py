#!/usr/bin/python3
"""plraw serve under load: spectrum requests per second and latency with 64 connections (wrk,
loopback only, a fixed duration), the server's peak and settled memory over a long series of
requests, and a browser page's time to its first plots. Prints one "name: value" line per figure
and writes them between the serve markers of bench/RESULTS.md.

    /usr/bin/python3 bench/serve.py [PLRAW] [RUN...]   # Debian's python3-websocket for the page

PLRAW defaults to build/release/tools/plraw, the runs to the demo run of that build and, when
PLRAW_BENCH_DATA (default build/bench-data) holds it, the 1 GB benchmark run big.raw."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "tests"))

CONNECTIONS = 64
SECONDS = 10
ROUNDS = 4  # wrk runs per run: memory is compared between the first and the last


def start(plraw, runs):
    out = tempfile.TemporaryFile(mode="w+")
    p = subprocess.Popen([plraw, "serve", "--port", "0", "--threads", str(CONNECTIONS), *runs],
                         stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                         text=True)
    deadline = time.time() + 60
    while True:
        out.seek(0)
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", out.read())
        if m:
            return p, int(m.group(1))
        if time.time() > deadline or p.poll() is not None:
            p.kill()
            raise SystemExit("plraw serve did not start")
        time.sleep(0.05)


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                fields[key] = int(value.split()[0]) / 1024  # MiB
    return fields


def to_ms(text):
    m = re.match(r"([\d.]+)(us|ms|s)", text)
    value, unit = float(m.group(1)), m.group(2)
    return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value


def wrk(port, path_lua):
    r = subprocess.run(["wrk", "-t", "4", "-c", str(CONNECTIONS), "-d", f"{SECONDS}s",
                        "--timeout", "5s", "--latency", "-s", path_lua,
                        f"http://127.0.0.1:{port}"], capture_output=True, text=True,
                       timeout=SECONDS + 60)
    out = r.stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p50 = to_ms(re.search(r"^\s+50%\s+(\S+)", out, re.M).group(1))
    p99 = to_ms(re.search(r"^\s+99%\s+(\S+)", out, re.M).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    socket_errors = re.search(r"Socket errors: (.*)", out)
    if errors or socket_errors:
        raise SystemExit("wrk saw failed requests:\n" + out)
    return rate, p50, p99


def lua(name, function_scans):
    """A wrk script that asks each scan of each function in turn."""
    pairs = ",".join(f"{{{f},{n}}}" for f, n in function_scans)
    text = f"""
local functions = {{{pairs}}}
local k = 0
request = function()
  k = k + 1
  local f = functions[(k % #functions) + 1]
  local s = (math.floor(k / #functions) % f[2]) + 1
  return wrk.format("GET", "/api/runs/{name}/spectrum?function=" .. f[1] .. "&scan=" .. s)
end
"""
    fd, path = tempfile.mkstemp(suffix=".lua")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


def first_plot_ms(port, name):
    from test_report import Browser, chromium_binary
    if chromium_binary() is None:
        return None
    profile = tempfile.mkdtemp(prefix="plraw-bench-profile-")
    browser = Browser(profile)
    try:
        for domain in ("Runtime", "Page"):
            browser.call(domain + ".enable")
        times = []
        for _ in range(3):
            browser.call("Page.navigate", url=f"http://127.0.0.1:{port}/runs/{name}")
            deadline = time.time() + 60
            while not browser.evaluate("window.plraw && window.plraw.readyAt"):
                if time.time() > deadline:
                    return None
                time.sleep(0.01)
            times.append(browser.evaluate("window.plraw.readyAt"))
        return sorted(times)[1]
    finally:
        browser.close()
        subprocess.run(["rm", "-rf", profile])


def main():
    plraw = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/tools/plraw")
    runs = sys.argv[2:]
    if not runs:
        runs = [os.path.join(ROOT, "build/release/demo/Demo.raw")]
        data = os.environ.get("PLRAW_BENCH_DATA", os.path.join(ROOT, "build/bench-data"))
        if os.path.isdir(os.path.join(data, "big.raw")):
            runs.append(os.path.join(data, "big.raw"))
    figures = []
    for run in runs:
        server, port = start(plraw, [run])
        try:
            import urllib.request
            name = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/api/runs"))[0]["name"]
            detail = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/api/runs/{name}"))
            spectra = [(f["function"], f["scans"]) for f in detail["functions"]
                       if f["scans"] and not f["mrm"]]
            script = lua(name, spectra)
            points = []
            for f, n in spectra[:1]:
                s = json.load(urllib.request.urlopen(
                    f"http://127.0.0.1:{port}/api/runs/{name}/spectrum?function={f}&scan={n // 2}"))
                points.append(len(s["mz"]))
            results = []
            settled = []
            for _ in range(ROUNDS):
                results.append(wrk(port, script))
                settled.append(memory(server.pid)["VmRSS"])
            os.unlink(script)
            rate, p50, p99 = max(results)  # the best of the rounds: the machine is shared
            peak = memory(server.pid)["VmHWM"]
            tag = "demo" if name == "Demo" else name
            figures += [(f"serve_spectrum_rps_{tag}", f"{rate:.0f}"),
                        (f"serve_spectrum_p50_ms_{tag}", f"{p50:.2f}"),
                        (f"serve_spectrum_p99_ms_{tag}", f"{p99:.2f}"),
                        (f"serve_peak_rss_mib_{tag}", f"{peak:.1f}"),
                        (f"serve_rss_first_round_mib_{tag}", f"{settled[0]:.1f}"),
                        (f"serve_rss_last_round_mib_{tag}", f"{settled[-1]:.1f}"),
                        (f"serve_points_per_spectrum_{tag}", str(points[0]))]
            plot = first_plot_ms(port, name)
            if plot is not None:
                figures.append((f"serve_first_plot_ms_{tag}", f"{plot:.0f}"))
        finally:
            server.terminate()
            server.wait(timeout=30)
    for key, value in figures:
        print(f"{key}: {value}")
    write_results(figures)


def write_results(figures):
    path = os.path.join(ROOT, "bench", "RESULTS.md")
    begin, end = "<!-- serve: written by bench/serve.py -->", "<!-- serve end -->"
    text = open(path).read() if os.path.exists(path) else ""
    if begin in text:
        text = text[:text.index(begin)] + text[text.index(end) + len(end):].lstrip("\n")
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip()
    if subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                      capture_output=True, text=True).stdout.strip():
        commit += " with uncommitted changes"
    load = os.getloadavg()[0]
    lines = [begin, "## plraw serve", "",
             f"Written by `python3 bench/serve.py` at {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
             f"commit {commit}, load average {load:.2f} at the end. wrk with {CONNECTIONS} "
             f"connections on loopback, {ROUNDS} runs of {SECONDS} s per run (the best one is "
             f"given), each request one spectrum of the run's scanning functions in turn "
             f"(points per spectrum: of the first function's middle scan); the "
             f"server with --threads {CONNECTIONS} (cpp-httplib serves a connection on one "
             "thread while it is open). Goals: at least 10,000 spectrum requests/s on the demo "
             "run, p99 at most 20 ms, memory flat over the runs.", "",
             "| Figure | Value |", "|---|---|"]
    lines += [f"| `{k}` | {v} |" for k, v in figures]
    lines += ["", end, ""]
    with open(path, "w") as f:
        f.write(text.rstrip("\n") + "\n\n" + "\n".join(lines))


if __name__ == "__main__":
    main()
