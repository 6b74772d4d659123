#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures the game against the floor program, and over one real lesson, and prints a table.

bench/run builds both programs, starts a private X display and sound server, and runs this with
their environment; see bench/README.md for what each figure means and how it is taken.
"""

import argparse
import bisect
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time
import wave
from array import array
from pathlib import Path

# The targets: start-up and peak memory against the floor, a lesson's CPU time in seconds.
STARTUP_TARGET = 1.15
MEMORY_TARGET = 1.10
LESSON_CPU_TARGET_S = 0.25

RATE = 44100  # the null sink's own rate: parec reads its monitor without resampling
SILENCE = 33  # |sample| from here on is sound: -60 dBFS, far above rounding, far below a voice
CLK_TCK = os.sysconf("SC_CLK_TCK")
TICK_MS = 2000
LESSON_MS = 300000


def log(text):
    print(text, file=sys.stderr, flush=True)


def median_range(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "n": len(values)}


def program_env(extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("QT_LOGGING") and k != "QT_MESSAGE_PATTERN"}
    env.update(extra or {})
    return env


# ---------------------------------------------------------------------------------------------
# Start-up and memory: firstpaint starts each program, times its first letter on screen, reads
# VmHWM and CPU time at fixed moments, and stops it. Start-up runs stop soon after the letter;
# memory runs last past the game's first voice.

MEMORY_SAMPLES_MS = (1500, 4000)
STARTUP_STOP_MS = 400


def first_paint(firstpaint, program, samples_ms=(), stop_ms=STARTUP_STOP_MS):
    result = subprocess.run([firstpaint, *[a for ms in samples_ms for a in ("--sample", str(ms))],
                             "--stop", str(stop_ms), "--", program],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=program_env(), timeout=60)
    run = {"stderr": result.stderr.strip()}
    for line in result.stdout.splitlines():
        words = line.split()
        if words[0] == "sample":
            run[f"hwm_kb@{words[1]}"] = int(words[3])
            run[f"cpu_ms@{words[1]}"] = int(words[7])
        elif words[0] in ("mapped_ms", "painted_ms", "painted_after_ms", "painted_cpu_ms"):
            run[words[0]] = None if words[1] == "none" else float(words[1])
    return run


def measure_runs(firstpaint, programs, runs, warmups, what, **kwargs):
    results = {name: [] for name in programs}
    for i in range(warmups + runs):
        # Alternating, and each pair in turn started first, so neither gains from the other.
        order = list(programs) if i % 2 == 0 else list(reversed(programs))
        for name in order:
            run = first_paint(firstpaint, programs[name], **kwargs)
            run["warmup"] = i < warmups
            results[name].append(run)
            if what == "memory":
                shown = " / ".join(str(run.get(f"hwm_kb@{ms}")) for ms in MEMORY_SAMPLES_MS)
                shown = f"VmHWM {shown} kB"
            else:
                shown = (f"letter on screen {run.get('painted_ms')} ms, "
                         f"CPU {run.get('painted_cpu_ms')} ms")
            log(f"  {what} {name:5} run {i + 1 - warmups:>2}"
                f"{' (warm-up)' if i < warmups else ''}: {shown}")
    return results


# ---------------------------------------------------------------------------------------------
# The lesson: the game with its cycle log on, parec recording the sink's monitor all the while.

class Recorder:
    """parec on the sink's monitor; remembers when each chunk arrived, on the monotonic clock."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "-d", "lepetaika.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1", "--latency-msec=5", "--client-name=bench", "--stream-name=monitor"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.data = bytearray()
        self.chunks = []  # (arrival ns, frames received so far)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            block = os.read(fd, 1 << 16)
            now = time.monotonic_ns()
            if not block:
                break
            self.data += block
            self.chunks.append((now, len(self.data) // 2))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.thread.join(timeout=10)
        return array("h", self.data[:len(self.data) // 2 * 2])


def read_proc_stat(pid, tid=None):
    path = f"/proc/{pid}/stat" if tid is None else f"/proc/{pid}/task/{tid}/stat"
    with open(path) as f:
        text = f.read()
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return comm, (int(fields[11]) + int(fields[12])) * 1000 // CLK_TCK


def read_status(pid, tid=None):
    path = f"/proc/{pid}/status" if tid is None else f"/proc/{pid}/task/{tid}/status"
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.split()[0] if value.split() else ""
    return values


class Game:
    """The game with its cycle log on; each log line with its arrival time and CPU time then."""

    def __init__(self, program):
        env = program_env({"QT_LOGGING_RULES": "lepetaika.cycle=true",
                           "QT_MESSAGE_PATTERN": "%{time boot} %{message}"})
        self.exec_ns = time.monotonic_ns()
        self.proc = subprocess.Popen([program], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=env, bufsize=0)
        self.lines = []  # (arrival ns, cpu ms then, text)
        self.over = threading.Event()
        self.cpu_at_over = None
        self.threads = {}  # tid -> [comm, cpu ms, voluntary switches], last seen
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stderr.fileno()
        pending = b""
        while True:
            block = os.read(fd, 1 << 16)
            now = time.monotonic_ns()
            if not block:
                break
            pending += block
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                text = raw.decode("utf-8", "replace")
                try:
                    cpu = read_proc_stat(self.proc.pid)[1]
                except OSError:
                    cpu = None
                self.lines.append((now, cpu, text))
                if text.endswith("ms: game over"):
                    self.cpu_at_over = cpu
                    self.over.set()

    def sample_threads(self):
        try:
            for tid in os.listdir(f"/proc/{self.proc.pid}/task"):
                try:
                    comm, cpu = read_proc_stat(self.proc.pid, tid)
                    switches = int(read_status(self.proc.pid, tid).get("voluntary_ctxt_switches", 0))
                except (OSError, ValueError):
                    continue
                self.threads[tid] = [comm, cpu, switches]
        except OSError:
            pass

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.thread.join(timeout=10)


def lesson_run(program, out_dir):
    recorder = Recorder()
    deadline = time.monotonic() + 10
    while not recorder.chunks and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(1.0)  # the monitor stream settles before anything sounds

    log("  lesson: five minutes of the real game …")
    game = Game(program)
    lesson_deadline = time.monotonic() + LESSON_MS / 1000 + 20
    memory_at_4s = None
    while not game.over.is_set() and time.monotonic() < lesson_deadline:
        game.sample_threads()
        if game.proc.poll() is not None:
            break
        if memory_at_4s is None and time.monotonic_ns() - game.exec_ns > 4e9:
            memory_at_4s = int(read_status(game.proc.pid).get("VmHWM", 0)) or None
        game.over.wait(1.0)
    game.sample_threads()
    time.sleep(1.0)  # anything still sounding after the end reaches the recording
    status = read_status(game.proc.pid) if game.proc.poll() is None else {}
    game.sample_threads()
    game.stop()
    samples = recorder.stop()

    result = {"exec_ns": game.exec_ns, "lines": game.lines, "cpu_at_over": game.cpu_at_over,
              "hwm_kb_end": int(status["VmHWM"]) if "VmHWM" in status else None,
              "hwm_kb_4s": memory_at_4s, "threads": game.threads, "samples": samples,
              "chunks": recorder.chunks, "returncode": game.proc.returncode}
    save_lesson(result, out_dir)
    return result


# Everything the analysis reads, so that a lesson can be analysed again without playing it.
def save_lesson(lesson, out_dir):
    with wave.open(str(out_dir / "lesson.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(lesson["samples"].tobytes())
    with open(out_dir / "lesson.log", "w") as f:
        for arrival, cpu, text in lesson["lines"]:
            f.write(f"{arrival} {cpu} {text}\n")
    with open(out_dir / "lesson-chunks.bin", "wb") as f:
        array("q", [v for chunk in lesson["chunks"] for v in chunk]).tofile(f)
    rest = {k: v for k, v in lesson.items() if k not in ("lines", "samples", "chunks")}
    (out_dir / "lesson.json").write_text(json.dumps(rest, indent=1))


def load_lesson(out_dir):
    lesson = json.loads((out_dir / "lesson.json").read_text())
    with wave.open(str(out_dir / "lesson.wav")) as w:
        lesson["samples"] = array("h", w.readframes(w.getnframes()))
    lesson["lines"] = []
    for line in (out_dir / "lesson.log").read_text().splitlines():
        arrival, cpu, text = line.split(" ", 2)
        lesson["lines"].append((int(arrival), None if cpu == "None" else int(cpu), text))
    flat = array("q")
    with open(out_dir / "lesson-chunks.bin", "rb") as f:
        flat.frombytes(f.read())
    lesson["chunks"] = list(zip(flat[0::2], flat[1::2]))
    return lesson


# ---------------------------------------------------------------------------------------------
# Analysis of the lesson.

LINE = re.compile(r"^\s*(\d+)\.(\d{3}) (\d+) ms: (shown|playing|ended|failed|game over)(?: (.*))?$")


def voice_lead_in_ms(path):
    """How long the file is silent before its voice, and how long the voice lasts, by the same
    threshold as the recording."""
    with wave.open(path) as w:
        frames = array("h", w.readframes(w.getnframes()))
        rate = w.getframerate()
        channels = w.getnchannels()
    loud = [i for i, s in enumerate(frames) if abs(s) >= SILENCE]
    if not loud:
        return None, None
    return loud[0] // channels / rate * 1000, (loud[-1] - loud[0]) // channels / rate * 1000


def analyse(lesson):
    events = []
    for arrival, cpu, text in lesson["lines"]:
        m = LINE.match(text)
        if m:
            boot_ms = int(m[1]) * 1000 + int(m[2])
            events.append({"arrival_ns": arrival, "cpu": cpu, "boot_ms": boot_ms,
                           "game_ms": int(m[3]), "what": m[4], "rest": m[5] or ""})
    if not any(e["what"] == "shown" for e in events):
        raise SystemExit("bench: the game logged no letter; is lepetaika.cycle there?")

    # The game's clock on the monotonic one. Both stamps are whole milliseconds cut off from
    # nearly the same instant, so their difference averages to the offset between the clocks;
    # an event's own time is then half a millisecond past its cut-off stamp.
    offset = statistics.fmean(e["boot_ms"] - e["game_ms"] for e in events)
    for e in events:
        e["t"] = e["game_ms"] + offset + 0.5  # monotonic ms
    arrival_lag = statistics.median(e["arrival_ns"] / 1e6 - e["t"] for e in events)

    shown = [e for e in events if e["what"] == "shown"]
    ended = [e for e in events if e["what"] == "ended"]
    playing = [e for e in events if e["what"] == "playing"]
    failed = [e for e in events if e["what"] == "failed"]
    over = [e for e in events if e["what"] == "game over"]

    # Tick n of the letter timer is due n x 2000 ms after the timers started, and a precise Qt
    # timer never fires before it is due. An "ended" line is logged at the very start of its
    # tick, so the earliest of those ticks against its due time places the grid.
    start_guess = shown[0]["t"]
    for e in ended + playing + failed + over:
        e["n"] = round((e["t"] - start_guess) / TICK_MS)
    t0 = min(e["t"] - e["n"] * TICK_MS for e in ended) if ended else start_guess
    late = [(e["n"], e["t"] - (t0 + e["n"] * TICK_MS)) for e in ended]
    slope = 0.0
    if len({n for n, _ in late}) > 1:
        slope = statistics.linear_regression([n for n, _ in late], [d for _, d in late]).slope
    rhythm = {
        "ticks_seen": len(ended),
        "max_late_ms": max(d for _, d in late) if late else None,
        "median_late_ms": statistics.median(d for _, d in late) if late else None,
        "last_late_ms": late[-1][1] if late else None,
        "drift_ms_per_lesson": slope * (LESSON_MS / TICK_MS),
        "first_shown_after_start_ms": shown[0]["t"] - t0,
    }

    lesson_end = over[0]["t"] - (t0 + LESSON_MS) if over else None

    # The recording on the monotonic clock. When a chunk arrived, every frame up to its last had
    # been rendered, so frame j was rendered no later than arrival - (last - j) / rate. Near a
    # voice's first frame, the quickest of the chunks that follow within half a second bounds it
    # closely; a local bound, because the null sink's clock runs a few hundred ppm fast (it
    # rounds each block's duration down) and would put a global one off by 100 ms in a lesson.
    chunks = lesson["chunks"]
    chunk_frames = [frames for _, frames in chunks]
    samples = lesson["samples"]

    def rendered_at(j):
        first = bisect.bisect_left(chunk_frames, j)
        best = None
        for arrival, frames in chunks[first:]:
            if frames > j + RATE // 2:
                break
            bound = arrival / 1e6 - (frames - j) / RATE * 1000
            best = bound if best is None else min(best, bound)
        return best

    def frame_near(t_ms):
        # The first chunk that arrived after t: its frames were rendered before.
        k = bisect.bisect_left(chunks, (int(t_ms * 1e6), 0))
        return chunk_frames[min(k, len(chunks) - 1)]

    def onset_after(frame, limit):
        for i in range(frame, min(limit, len(samples))):
            if samples[i] >= SILENCE or samples[i] <= -SILENCE:
                return i
        return None

    # How fast the sink's clock runs: frames rendered against time, between the quickest
    # chunks of the first and the last tenth.
    tenth = max(1, len(chunks) // 10)
    def quickest(part):
        return min(part, key=lambda c: c[0] / 1e6 - c[1] / RATE * 1000)
    (ta, fa), (tb, fb) = quickest(chunks[:tenth]), quickest(chunks[-tenth:])
    sink_ppm = ((fb - fa) / RATE * 1e9 / (tb - ta) - 1) * 1e6 if tb > ta else 0.0

    voices = []
    for e in playing:
        tick = t0 + e["n"] * TICK_MS
        # From a little before the tick (the 50 ms of a sink block) to the next tick; nothing
        # else sounds in the sink.
        start = max(0, frame_near(tick) - RATE // 20)
        onset = onset_after(start, frame_near(tick + TICK_MS))
        path = e["rest"].split(" ", 1)[1] if " " in e["rest"] else ""
        lead_in, active = voice_lead_in_ms(path) if os.path.exists(path) else (None, None)
        voice = {"n": e["n"], "letter": e["rest"].split(" ", 1)[0], "tick": tick,
                 "logged_after_tick": e["t"] - tick, "lead_in": lead_in, "active": active}
        t_onset = rendered_at(onset) if onset is not None else None
        if t_onset is not None:
            voice["tick_to_sound"] = t_onset - tick
            voice["log_to_sound"] = t_onset - e["t"]
            if lead_in is not None:
                voice["output_latency"] = t_onset - e["t"] - lead_in
            # Sounded as long as the file: nothing cut off or stretched.
            end = onset
            for i in range(onset, min(onset + RATE * 2, len(samples))):
                if samples[i] >= SILENCE or samples[i] <= -SILENCE:
                    end = i
            voice["sounded_ms"] = (end - onset) / RATE * 1000
        voices.append(voice)

    heard = [v for v in voices if "tick_to_sound" in v]
    return {
        "offset_game_to_monotonic_ms": offset,
        "log_arrival_lag_ms": arrival_lag,
        "letters_shown": len(shown),
        "voices_played": len(playing),
        "voices_failed": len(failed),
        "voices_heard": len(heard),
        "rhythm": rhythm,
        "lesson_end_ms": lesson_end,
        "game_over_after_exec_ms": over[0]["t"] - lesson["exec_ns"] / 1e6 if over else None,
        "timers_started_after_exec_ms": t0 - lesson["exec_ns"] / 1e6,
        "cpu_ms": lesson["cpu_at_over"],
        "cpu_ms_at_first_playing": playing[0]["cpu"] if playing else None,
        "cpu_ms_at_second_playing": playing[1]["cpu"] if len(playing) > 1 else None,
        "recording": {"seconds": len(samples) / RATE, "sink_clock_ppm": sink_ppm,
                      "chunks": len(chunks)},
        "tick_to_sound": median_range([v["tick_to_sound"] for v in heard]),
        "tick_to_sound_first": heard[0]["tick_to_sound"] if heard else None,
        "tick_to_sound_rest": median_range([v["tick_to_sound"] for v in heard[1:]]),
        "log_to_sound": median_range([v["log_to_sound"] for v in heard]),
        "open_play_ms": median_range([v["logged_after_tick"] for v in voices]),
        "open_play_first_ms": voices[0]["logged_after_tick"] if voices else None,
        "lead_in": median_range([v["lead_in"] for v in voices]),
        "output_latency": median_range([v.get("output_latency") for v in heard]),
        "voices": voices,
    }


# ---------------------------------------------------------------------------------------------
# The table.

def num(value, form="+.1f", unit=" ms"):
    return "—" if value is None else f"{value:{form}}{unit}"


def fmt(stat, unit="ms", digits=1):
    if stat is None:
        return "—"
    return (f"{stat['median']:.{digits}f} {unit} ({stat['min']:.{digits}f}–"
            f"{stat['max']:.{digits}f})")


def ratio(a, b):
    return f"{a['median'] / b['median']:.2f} ×" if a and b and b["median"] else "—"


def verdict(ok):
    return "met" if ok else "**missed**"


def table(startup, analysis):
    game = [r for r in startup.get("game", []) if not r["warmup"]]
    floor = [r for r in startup.get("floor", []) if not r["warmup"]]
    game_memory = startup.get("game_memory", [])
    floor_memory = startup.get("floor_memory", [])
    rows = ["| figure | game | floor | game / floor | target | result |",
            "|---|---|---|---|---|---|"]
    if game and floor:
        gp = median_range([r.get("painted_ms") for r in game])
        fp = median_range([r.get("painted_ms") for r in floor])
        gc = median_range([r.get("painted_cpu_ms") for r in game])
        fc = median_range([r.get("painted_cpu_ms") for r in floor])
        rows.append(f"| start-up: exec to first letter on screen ({len(game)} runs each) | "
                    f"{fmt(gp)} | {fmt(fp)} | {ratio(gp, fp)} | ≤ {STARTUP_TARGET} × floor | "
                    f"{verdict(gp['median'] <= STARTUP_TARGET * fp['median'])} |")
        rows.append(f"| … CPU time until then, all threads | {fmt(gc)} | {fmt(fc)} | "
                    f"{ratio(gc, fc)} | | |")
    if game_memory and floor_memory:
        def mib(runs, ms):
            return median_range([r[f"hwm_kb@{ms}"] / 1024 for r in runs if r.get(f"hwm_kb@{ms}")])
        gm, fm = mib(game_memory, 4000), mib(floor_memory, 4000)
        gm0, fm0 = mib(game_memory, 1500), mib(floor_memory, 1500)
        rows.append(f"| peak resident memory (VmHWM) 4 s after exec, {len(game_memory)} runs each | "
                    f"{fmt(gm, 'MiB')} | "
                    f"{fmt(fm, 'MiB')} | {ratio(gm, fm)} | ≤ {MEMORY_TARGET} × floor | "
                    f"{verdict(gm['median'] <= MEMORY_TARGET * fm['median'])} |")
        rows.append(f"| … the same 1.5 s after exec, before the first voice | {fmt(gm0, 'MiB')} | "
                    f"{fmt(fm0, 'MiB')} | {ratio(gm0, fm0)} | | |")
    if analysis:
        a = analysis
        cpu = a["cpu_ms"]
        rows.append(f"| CPU time of a whole lesson, exec to \"Game over\" | "
                    f"{num(cpu and cpu / 1000, '.2f', ' s')} | | | ≤ {LESSON_CPU_TARGET_S} s | "
                    f"{verdict(cpu is not None and cpu <= LESSON_CPU_TARGET_S * 1000)} |")
        t2s = a["tick_to_sound"]
        rows.append(f"| tick to sound, {t2s['n'] if t2s else 0} voices | {fmt(t2s)} | | | "
                    f"≤ 40 ms median | {verdict(t2s is not None and t2s['median'] <= 40)} |")
        rows.append(f"| … of which the voice file's own silence before the voice | "
                    f"{fmt(a['lead_in'])} | | | | |")
        rows.append(f"| … of which Open + Play within the tick | {fmt(a['open_play_ms'])} | | | | |")
        rows.append(f"| … the rest: the output and the sound server until the sink | "
                    f"{fmt(a['output_latency'])} | | | | |")
        r = a["rhythm"]
        rows.append(f"| rhythm: drift of tick n from n × 2000 ms over the lesson, "
                    f"{r['ticks_seen']} ticks | {num(r['drift_ms_per_lesson'])} | | | "
                    f"drift ≤ 5 ms | {verdict(abs(r['drift_ms_per_lesson']) <= 5)} |")
        rows.append(f"| … each tick against its due time | at most "
                    f"{num(r['max_late_ms'], '.1f')} late, median "
                    f"{num(r['median_late_ms'], '.1f')} | | | | |")
        end = a["lesson_end_ms"]
        rows.append(f"| lesson end: \"Game over\" against 300 000 ms after the timers started | "
                    f"{num(end)} | | | within 20 ms | "
                    f"{verdict(end is not None and abs(end) <= 20)} |")
    return "\n".join(rows)


def details(startup, analysis, lesson):
    out = []
    for name in ("game", "floor"):
        runs = [r for r in startup.get(name, []) if not r["warmup"]]
        if runs:
            mapped = median_range([r.get("mapped_ms") for r in runs])
            out.append(f"{name}: window mapped {fmt(mapped)} after exec")
    if analysis:
        a = analysis
        out.append(f"lesson: timers started {num(a['timers_started_after_exec_ms'], '.1f')} "
                   f"after exec; "
                   f"{a['letters_shown']} letters shown, {a['voices_played']} voices played, "
                   f"{a['voices_heard']} heard, {a['voices_failed']} failed")
        out.append(f"CPU: {a['cpu_ms_at_first_playing']} ms by the first voice's start "
                   f"(start-up and the first stream), {a['cpu_ms_at_second_playing']} ms by the "
                   f"second, {a['cpu_ms']} ms at \"Game over\"")
        threads = sorted(lesson["threads"].values(), key=lambda t: -t[1])
        out.append("CPU by thread (last seen; threads that ended between looks lose their last "
                   "second): " + ", ".join(f"{c} {ms} ms/{sw} wake-ups" for c, ms, sw in threads[:8]))
        out.append(f"peak memory over the lesson: {lesson['hwm_kb_end']} kB "
                   f"(at 4 s: {lesson['hwm_kb_4s']} kB)")
        out.append(f"tick to sound: first voice {num(a['tick_to_sound_first'], '.1f')}, the "
                   f"others {fmt(a['tick_to_sound_rest'])}; from the \"playing\" line "
                   f"{fmt(a['log_to_sound'])}; first Open + Play "
                   f"{num(a['open_play_first_ms'], '.1f')}")
        rec = a["recording"]
        out.append(f"recording: {rec['seconds']:.1f} s in {rec['chunks']} chunks; the sink's clock "
                   f"runs {rec['sink_clock_ppm']:+.0f} ppm against the monotonic one; log lines "
                   f"reached the bench {a['log_arrival_lag_ms']:.2f} ms after their stamp")
        sounded = [v["sounded_ms"] - v["active"] for v in a["voices"]
                   if "sounded_ms" in v and v["active"]]
        if sounded:
            out.append(f"each voice sounded as long as its file, give or take "
                       f"{max(abs(x) for x in sounded):.1f} ms")
        r = a["rhythm"]
        out.append(f"rhythm: the first letter was shown "
                   f"{num(r['first_shown_after_start_ms'], '.1f')} after the timers started; "
                   f"the last tick was {num(r['last_late_ms'], '.1f')} late")
    return "\n".join(out)


def machine():
    """What the figures came from."""
    def first(path, key):
        try:
            for line in open(path):
                if line.startswith(key):
                    return line.split(":", 1)[1].strip()
        except OSError:
            pass
        return "?"

    def version(*packages):
        # The first of the names that is installed: Debian 13 renamed some libraries (t64).
        for package in packages:
            result = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}${Version}", package],
                                    capture_output=True, text=True)
            if result.stdout.startswith("ii "):
                return result.stdout[3:].strip()
        return "?"

    memory_gib = int(first("/proc/meminfo", "MemTotal").split()[0]) / 1024 / 1024
    try:
        debian = open("/etc/debian_version").read().strip()
    except OSError:
        debian = "?"
    # The processors this run may use (taskset, a container's limit), not all the machine has.
    cpus = len(os.sched_getaffinity(0))
    return (f"{cpus} of {os.cpu_count()} CPUs ({first('/proc/cpuinfo', 'model name')}), "
            f"{memory_gib:.1f} GiB RAM, Debian {debian}, Linux {os.uname().release}; "
            f"Qt {version('libqt6core6t64', 'libqt6core6')}, libpulse {version('libpulse0')}, "
            f"PulseAudio {version('pulseaudio')}, libsndfile {version('libsndfile1')}, "
            f"Xvfb {version('xvfb')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--runs", type=int, default=15, help="start-up runs of each program")
    parser.add_argument("--memory-runs", type=int, default=3)
    parser.add_argument("--warmups", type=int, default=1)
    parser.add_argument("--no-lesson", action="store_true")
    parser.add_argument("--no-startup", action="store_true")
    parser.add_argument("--analyse", action="store_true",
                        help="analyse the lesson saved in OUT again instead of playing one")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    if args.analyse:
        lesson = load_lesson(args.out)
        analysis = analyse(lesson)
        print(table({}, analysis) + "\n\n" + details({}, analysis, lesson))
        return

    game = str(args.build / "bin" / "lepetaika")
    programs = {"game": game, "floor": str(args.build / "bench" / "lepetaika_floor")}
    startup = {}
    if not args.no_startup:
        firstpaint = str(args.build / "bench" / "firstpaint")
        log(f"start-up: {args.runs} runs of each after {args.warmups} warm-up")
        startup = measure_runs(firstpaint, programs, args.runs, args.warmups, "start-up")
        log(f"memory: {args.memory_runs} runs of each")
        memory = measure_runs(firstpaint, programs, args.memory_runs, 0, "memory",
                              samples_ms=MEMORY_SAMPLES_MS, stop_ms=max(MEMORY_SAMPLES_MS))
        for name in programs:
            startup[name + "_memory"] = memory[name]
    analysis = lesson = None
    if not args.no_lesson:
        lesson = lesson_run(game, args.out)
        analysis = analyse(lesson)

    text = (table(startup, analysis) + "\n\n" + details(startup, analysis, lesson) + "\n\n"
            + "machine: " + machine() + "\n")
    print(text)
    (args.out / "results.md").write_text(text)
    (args.out / "results.json").write_text(json.dumps(
        {"startup": startup, "lesson": analysis}, indent=1, default=str))


if __name__ == "__main__":
    main()
