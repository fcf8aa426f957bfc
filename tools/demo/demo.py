"""The Quillerbandix demo, run inside the test sandbox by tools/demo/run-demo:
the box's programs against the simulated camera, a viewer straight at the box
and one through the relay server, a short scripted tour, then a live screen
until Ctrl-C or DEMO_SECONDS, and a summary.

Exit status: 0 when video and telemetry reached both viewers and still did at
the end, and no tour step failed; 1 otherwise; 2 for a bad DEMO_SECONDS.
"""

import os
import signal
import sys
import threading
import time
import traceback

from chain import Chain, DemoError, Stopped
from screen import Screen, flow_verdicts, summary_lines
from tour import Tour

REFRESH_PERIOD = 1.0


def say(text=""):
    print(text, flush=True)


def demo_seconds():
    text = os.environ.get("DEMO_SECONDS", "").strip()
    if not text:
        return None
    if not text.isdigit() or int(text) == 0:
        raise ValueError(f"DEMO_SECONDS must be a whole number of seconds above 0, not {text!r}")
    return int(text)


def main():
    try:
        seconds = demo_seconds()
    except ValueError as error:
        say(f"demo: {error}")
        return 2
    source_dir = os.environ["QBX_SOURCE_DIR"]
    bin_dir = os.environ.get("QBX_BIN_DIR") or os.path.join(source_dir, "build", "bin")
    out_dir = os.environ.get("QBX_DEMO_DIR") or os.path.join(os.path.dirname(bin_dir), "demo")

    stop_event = threading.Event()

    def request_stop(number, _frame):
        if not stop_event.is_set():
            say(f"\ndemo: {signal.Signals(number).name}: stopping everything")
        stop_event.set()

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, request_stop)

    chain = Chain(source_dir, bin_dir, out_dir, stop_event, say)
    tour = None
    screen = None
    phases = []
    problem = None
    phase, phase_start = "start-up", time.monotonic()

    def next_phase(name):
        nonlocal phase, phase_start
        now = time.monotonic()
        phases.append((phase, now - phase_start))
        phase, phase_start = name, now

    say("Quillerbandix demo: the box's programs against the simulated camera, in a throw-away sandbox")
    try:
        chain.start()
        next_phase("tour")
        tour = Tour(chain, say)
        tour.run()
        next_phase("live")
        screen = Screen(chain, tour, seconds)
        say("\nThe tour is over; the live screen follows"
            + (f" for {seconds} s." if seconds else " until Ctrl-C."))
        screen.start()
        while not stop_event.is_set():
            screen.refresh()
            left = screen.left(time.monotonic())
            if left is not None and left <= 0:
                break
            stop_event.wait(REFRESH_PERIOD if left is None else min(REFRESH_PERIOD, left))
        next_phase("")
    except Stopped:
        next_phase("")
        phases[-1] = (phases[-1][0] + " (cut short)", phases[-1][1])
    except DemoError as error:
        problem = str(error)
        next_phase("")
        phases[-1] = (phases[-1][0] + " (until the error)", phases[-1][1])
    except Exception:  # pylint: disable=broad-except
        # Whatever went wrong, everything is stopped and summed up below.
        problem = traceback.format_exc()
        next_phase("")
        phases[-1] = (phases[-1][0] + " (until the error)", phases[-1][1])
    stopped_at = time.monotonic()
    # A second Ctrl-C must not cut the summary short.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    if screen is not None and screen.live:
        screen.refresh()
    say("\ndemo: stopping the viewers, the relay server, the box's programs and the camera")
    chain.stop()

    if problem:
        say(f"\ndemo: {problem}")
    if chain.viewers:
        for line in summary_lines(chain, tour, phases, stopped_at):
            say(line)
    verdicts = flow_verdicts(chain, stopped_at) if len(chain.viewers) == 2 else {}
    failed_steps = tour.figures()["failed"] if tour else []
    flowed = len(verdicts) == 2 and not any(verdicts.values())
    if flowed and not failed_steps and not problem:
        complete = tour is not None and tour.finished and all(step.ok for step in tour.steps)
        tour_text = ("every tour step came back." if complete
                     else "no tour step failed (Ctrl-C came before the tour ended).")
        say("Result: video and telemetry reached both viewers end to end, and " + tour_text)
        return 0
    reasons = [f"{name} viewer: {', '.join(missing)}" for name, missing in verdicts.items() if missing]
    if not verdicts:
        reasons.append("the viewers never ran")
    if failed_steps:
        reasons.append("tour steps without effect: " + ", ".join(failed_steps))
    if problem:
        reasons.append("the demo stopped on an error")
    say("Result: FAILED: " + "; ".join(reasons))
    return 1


if __name__ == "__main__":
    sys.exit(main())
