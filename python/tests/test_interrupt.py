"""Ctrl-C under hatsim: the program ends and hatsim still prints the run's summary, whether
the interrupt reaches the whole process group (as a terminal sends it) or the program alone."""
import os
import pathlib
import re
import signal
import subprocess
import sys
import time

import pytest

HATSIM = os.environ.get("LCDHAT_HATSIM")
pytestmark = pytest.mark.skipif(not HATSIM or not os.environ.get("LCDHAT_MODULE_DIR"),
                                reason="run by CTest, which names hatsim and the module's build")

APP = """import lcdhat
panel, keys = lcdhat.Panel(), lcdhat.Keys()
panel.clear("red")
panel.update()
print("ready", flush=True)
while True:
    keys.wait()
"""


def program_of(hatsim_pid):
    """The program that hatsim started (its one child)."""
    for task in pathlib.Path(f"/proc/{hatsim_pid}/task").iterdir():
        children = (task / "children").read_text().split()
        if children:
            return int(children[0])
    raise AssertionError("hatsim has no program running")


@pytest.mark.parametrize("to", ["group", "program"])
@pytest.mark.parametrize("language", ["python", "c"])
def test_ctrl_c_ends_the_program_with_the_runs_summary(tmp_path, language, to):
    if language == "python":
        script = tmp_path / "app.py"
        script.write_text(APP)
        argv = [HATSIM, "--", sys.executable, str(script)]
        env = {**os.environ, "PYTHONPATH": os.environ["LCDHAT_MODULE_DIR"]}
    else:
        argv = [HATSIM]  # the demo, which waits for keys at the end
        env = dict(os.environ)
    run = subprocess.Popen(argv, env=env, cwd=tmp_path, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        # Once the board is up: the script's "ready", the demo's line after it opened the chip.
        awaited = "ready" if language == "python" else "Init gpio for lgpio"
        for line in run.stdout:
            if awaited in line:
                break
        else:
            raise AssertionError("the program ended before its board was up")
        time.sleep(0.2)  # on into the program's loop
        if to == "group":
            os.killpg(run.pid, signal.SIGINT)  # hatsim and the program, as Ctrl-C in a terminal
        else:
            os.kill(program_of(run.pid), signal.SIGINT)
        _, err = run.communicate(timeout=60)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    assert run.returncode == 128 + signal.SIGINT, err
    summary = [line for line in err.splitlines() if "was killed by signal 2 (Interrupt)" in line]
    assert len(summary) == 1, err
    assert "no report" not in summary[0]
    frames = re.search(r"\): (\d+) frames?, ", summary[0])
    assert frames and int(frames.group(1)) >= 1, summary[0]
    if language == "python":
        # One KeyboardInterrupt, its traceback whole: the interrupt came once, not twice.
        assert err.count("KeyboardInterrupt") == 1, err
        assert "lost sys.stderr" not in err
