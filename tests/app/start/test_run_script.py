"""scripts/run on a data folder another app holds: the start is refused and
changes nothing there, with --fresh as without (the running app's server
state, with its bound phone, is kept); on a free folder --fresh writes the
new state once the app holds the folder.

The real program runs headless (no display), built already: the test gives
scripts/run QUENTA_PROGRAM (QUENTA_E2E_PROGRAM when set, as for the walks),
so the script builds nothing."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
import test_state_file as state_file  # noqa: E402
from security_server import DEMO_ACCOUNT  # noqa: E402


def time_scale():
    """As the C++ tests' patience: QUENTA_TEST_TIME_SCALE, else 3 when sanitizer options are set."""
    scale = os.environ.get("QUENTA_TEST_TIME_SCALE")
    if scale:
        return float(scale)
    return 3.0 if os.environ.get("ASAN_OPTIONS") else 1.0


def wait_until(done, seconds):
    deadline = time.monotonic() + seconds * time_scale()
    while time.monotonic() < deadline:
        if done():
            return True
        time.sleep(0.02)
    return done()


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.program = os.environ.get("QUENTA_E2E_PROGRAM") or os.environ.get("QUENTA_PROGRAM")
        if not self.program:
            self.skipTest("QUENTA_PROGRAM names no program")
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.home = os.path.join(self.folder.name, "home")
        self.state = os.path.join(self.home, "demo-server.json")
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        self.env.update(QUENTA_HOME=self.home, QUENTA_PROGRAM=self.program)

    def start(self, *args):
        """scripts/run in the background, its output in a file."""
        log = open(os.path.join(self.folder.name, "run-%d.log" % time.monotonic_ns()), "w+")
        self.addCleanup(log.close)
        run = subprocess.Popen([os.path.join(ROOT, "scripts", "run"), *args], env=self.env, stdout=log,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        run.log = log
        self.addCleanup(lambda: run.poll() is not None or (run.terminate(), run.wait(60)))
        return run

    def stop(self, run):
        run.send_signal(signal.SIGTERM)
        run.wait(60 * time_scale())

    def output(self, run):
        run.log.seek(0)
        return run.log.read()

    def devices(self):
        with open(self.state, encoding="utf-8") as f:
            return json.load(f)["devices"]

    def test_fresh_on_a_folder_in_use_is_refused_and_keeps_the_binding(self):
        # A phone bound at the demo server, kept in the data folder.
        server = state_file.Run("--state", self.state)
        reply = server.signed(16, state_file.MAC, "0", state_file.MAC, DEMO_ACCOUNT["serial"], "iPhone", "6.1",
                              "960", "640", state_file.UUID)
        server.stop()
        self.assertEqual(reply["result"], 202)
        with open(self.state, "rb") as f:
            kept = f.read()

        # The app of one scripts/run holds the folder (its door is open).
        first = self.start()
        socket = os.path.join(self.home, "quenta.socket")
        self.assertTrue(wait_until(lambda: os.path.exists(socket) or first.poll() is not None, 60),
                        self.output(first))
        self.assertIsNone(first.poll(), self.output(first))

        for args in [("--fresh",), ()]:
            with self.subTest(args=args):
                second = self.start(*args)
                second.wait(60 * time_scale())
                self.assertEqual(second.returncode, 1, self.output(second))
                self.assertIn("禾盾已在运行：数据文件夹 " + self.home, self.output(second))
                with open(self.state, "rb") as f:
                    self.assertEqual(f.read(), kept)
        self.assertIsNone(first.poll(), self.output(first))
        self.stop(first)
        with open(self.state, "rb") as f:
            self.assertEqual(f.read(), kept)

        # The next start finds the phone still bound.
        again = state_file.Run("--state", self.state)
        try:
            self.assertEqual(json.loads(again.get("/_control/account"))["devices"],
                             {state_file.UUID: state_file.MAC})
        finally:
            again.stop()

        # On the folder now free, --fresh forgets the phone once its app runs.
        fresh = self.start("--fresh")
        self.assertTrue(wait_until(lambda: self.devices() == {} or fresh.poll() is not None, 60),
                        self.output(fresh))
        self.assertIsNone(fresh.poll(), self.output(fresh))
        self.stop(fresh)
        self.assertEqual(self.devices(), {})


if __name__ == "__main__":
    unittest.main()
