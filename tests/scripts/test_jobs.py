"""scripts/lib/jobs.sh, the steps of scripts/test, on fake steps.

Each case is a short run written as scripts/test writes its own: builds in
the background beside a long foreground step, then the lanes. A step that
fails or hangs, wherever it runs, must end the whole run within seconds,
naming itself, with nothing it started left running; and every run, passed
or failed, ends with each step's time and the whole run's.
"""
from __future__ import annotations

import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

JOBS = Path(__file__).resolve().parents[2] / "scripts" / "lib" / "jobs.sh"

# What a hung step runs (sh "$dir/hang"): a grandchild of the step, found
# again by its mark.
HANG = "/usr/bin/python3 -c 'import time; time.sleep(300)' {mark}\n"

# A build that never ends, in a background of LIMIT seconds, beside tests that never end.
SLOW_BUILD_BESIDE_LONG_TESTS = '''
builds() {{ step "the slow build" 600 sh "$dir/hang"; }}
background "the builds" {limit} "$dir/builds.log" builds
step "the long tests" 600 sh "$dir/hang"
'''

CASES = {
    "a background step fails": dict(
        body='''
builds() {
  step "the quick build" 60 true
  step "the broken build" 60 sh -c 'echo "the compiler said no"; exit 3'
}
background "the builds" 600 "$dir/builds.log" builds
step "the long tests" 600 sh "$dir/hang"
wait_for "the builds"
step "the lanes" 60 true
''',
        told=["the broken build failed (status 3) (in the background; its log: {dir}/builds.log)",
              "the compiler said no", "the run FAILED at the broken build after"],
        steps=["the quick build (in the background", "the broken build (in the background…): failed"],
        not_told=["the lanes"]),
    "a background step passes its deadline": dict(
        body='''
builds() { step "the hung build" 2 sh "$dir/hang"; }
background "the builds" 600 "$dir/builds.log" builds
step "the long tests" 600 sh "$dir/hang"
wait_for "the builds"
''',
        told=["the hung build passed its deadline of 2 s and was ended (in the background",
              "the run FAILED at the hung build after"],
        steps=["the hung build (in the background…): past its deadline"],
        not_told=[]),
    "a whole background passes its deadline": dict(
        body=SLOW_BUILD_BESIDE_LONG_TESTS.format(limit=2),
        told=["the builds passed its deadline of 2 s and was ended", "the run FAILED at the builds after"],
        steps=[],
        not_told=[]),
    "a foreground step passes its deadline": dict(
        body='''
step "the quick build" 60 true
step "the hung lane" 2 sh "$dir/hang"
step "the lanes" 60 true
''',
        told=["the hung lane passed its deadline of 2 s and was ended", "the run FAILED at the hung lane after"],
        steps=["the quick build", "the hung lane: past its deadline"],
        not_told=["the lanes ..."]),
    "a foreground step fails": dict(
        body='''
step "the Linux tests" 60 sh -c 'exit 8'
step "the lanes" 60 true
''',
        told=["the Linux tests failed (status 8)", "the run FAILED at the Linux tests after"],
        steps=["the Linux tests: failed"],
        not_told=["the lanes ..."]),
    "a command outside the steps fails": dict(
        body='''
step "the Linux tests" 60 true
false
''',
        told=['the run FAILED at a command after the step "the Linux tests" (status 1)'],
        steps=["the Linux tests"],
        not_told=[]),
    "the run is ended from outside": dict(
        body=SLOW_BUILD_BESIDE_LONG_TESTS.format(limit=600),
        ended_from_outside=True,
        told=["the run FAILED at a SIGTERM from outside after"],
        steps=[],
        not_told=["the run passed"]),
    "every step passes": dict(
        body='''
builds() {
  step "the Windows build" 60 /usr/bin/python3 -c 'import time
while time.process_time() < 1.5: pass'
  step "the web build" 60 true
}
background "the builds" 600 "$dir/builds.log" builds
step "the Linux tests" 60 true
wait_for "the builds"
step "the lanes" 60 true
''',
        told=["the builds (in the background) done in", "the run passed in"],
        steps=["the Windows build (in the background", "the web build (in the background",
               "the Linux tests", "waiting for the builds", "the lanes"],
        cpu={"the Windows build": 1},
        not_told=["FAILED"]),
}


def left_running(mark: str) -> list[str]:
    found = []
    for proc in Path("/proc").iterdir():
        try:
            if proc.name.isdigit() and mark.encode() in (proc / "cmdline").read_bytes():
                found.append((proc / "cmdline").read_bytes().replace(b"\0", b" ").decode())
        except OSError:
            pass
    return found


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_a_run_ends_promptly_naming_the_step(tmp_path, case):
    mark = f"leapwick-jobs-test-{os.getpid()}-{tmp_path.name}"
    (tmp_path / "hang").write_text(HANG.format(mark=mark))
    script = tmp_path / "run"
    script.write_text(f'''set -euo pipefail
dir={tmp_path}
. {JOBS}
trap 'jobs_end $?' EXIT
jobs_begin test "$dir/state"
''' + case["body"])
    started = time.monotonic()
    with subprocess.Popen(["bash", str(script)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          start_new_session=True) as run:
        try:
            if case.get("ended_from_outside"):
                # Once both hung steps run, the run's shell is told to end.
                while len(left_running(mark)) < 2 and run.poll() is None and time.monotonic() < started + 30:
                    time.sleep(0.05)
                run.send_signal(signal.SIGTERM)
            output, _ = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            output, _ = run.communicate()
            pytest.fail(f"the run was still going after 60 s:\n{output}")
    took = time.monotonic() - started
    passed = case["told"][-1].startswith("the run passed")
    assert (run.returncode == 0) == passed, f"status {run.returncode}:\n{output}"
    assert took < 30, f"the run took {took:.0f} s to end:\n{output}"
    for text in case["told"]:
        assert text.format(dir=tmp_path) in output, output
    for text in case["not_told"]:
        assert text not in output, output
    times = output[output.rindex("its steps:"):]
    told = {m.group(2): int(m.group(1) or -1) for m in
            re.finditer(r"^test: +(?:\d+ min )?\d+ s  (?:\(CPU (\d+) s\))? *(.*)$", times, re.M)}
    for text in case["steps"]:  # the name, and what follows the "…" further on in its line
        name, _, rest = text.partition("…")
        assert any(step.startswith(name) and rest in step for step in told), \
            f"no time of {text!r} among the steps told:\n{times}"
    for name, least in case.get("cpu", {}).items():
        cpu = [seconds for step, seconds in told.items() if step.startswith(name)]
        assert cpu and cpu[0] >= least, f"the CPU time of {name} told as {cpu}, not at least {least} s:\n{times}"
    assert not left_running(mark), f"still running after the run: {left_running(mark)}"
