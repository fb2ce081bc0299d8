"""Helpers of the desktop-app benchmarks: the editor started under WebKitWebDriver in a private
sandbox, and a probe in its page that records the longest gap between animation frames and
between 0 ms timer tasks (WebKit reports no long tasks of its own; a timer task that comes late
was held up by a task or a rendering update that long, plus the timer's clamp of a few ms)."""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "app", "tests", "desktop"))
from webdriver import Sandbox, Session  # noqa: E402

PROBE = """
globalThis.__probe = {
  start() {
    const s = { on: true, frames: 0, worstFrame: 0, worstTask: 0 };
    s.lastFrame = s.lastTask = performance.now();
    const frame = (now) => {
      s.worstFrame = Math.max(s.worstFrame, now - s.lastFrame);
      s.lastFrame = now;
      s.frames++;
      if (s.on) requestAnimationFrame(frame);
    };
    const task = () => {
      const now = performance.now();
      s.worstTask = Math.max(s.worstTask, now - s.lastTask);
      s.lastTask = now;
      if (s.on) setTimeout(task, 0);
    };
    requestAnimationFrame(frame);
    setTimeout(task, 0);
    this.state = s;
  },
  stop() {
    const s = this.state;
    s.on = false;
    return { frames: s.frames, worstFrame: s.worstFrame, worstTask: s.worstTask };
  },
};
"""


def start_editor(build_bin, shell="/bin/sh"):
    """The desktop editor in a fresh sandbox with the given login shell, its page ready and the
    probe installed; returns (sandbox, session)."""
    binary = os.path.abspath(os.path.join(build_bin, "fennimar-plus"))
    sandbox = Sandbox()
    sandbox.env["SHELL"] = shell
    session = Session(binary, sandbox, ["-nosession"])
    session.wait_for("return document.body && document.body.dataset.ready === 'true' && !!window.__vl", 60)
    session.execute(PROBE)
    return sandbox, session


def min_median(values, fmt="{:.0f}"):
    return f"{fmt.format(min(values))} / {fmt.format(statistics.median(values))}"


def max_median(values, fmt="{:.0f}"):
    return f"{fmt.format(max(values))} / {fmt.format(statistics.median(values))}"
