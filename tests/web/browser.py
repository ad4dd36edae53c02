"""The page in a real browser, played as the desktop suites play the game:
the same screen checks (tests/desktop/screens.py) and the same player's moves
(tests/desktop/player.py), with the browser's mouse, keyboard, file chooser,
clipboard and drop driven through puppeteer-core (driver.mjs, Node).

The page's screenshots come through the browser's DevTools protocol (or
WebDriver BiDi): what the browser shows, not what the page can read back."""
from __future__ import annotations

import base64
import io
import json
import queue
import subprocess
import threading
import time
from pathlib import Path
from types import SimpleNamespace
from typing import Optional

from PIL import Image

import player
import session as sess

HERE = Path(__file__).resolve().parent
DRIVER = HERE / "driver.mjs"

# The desktop suites name keys as xdotool does; the browser, as the DOM does.
KEYS = {"Return": "Enter", "BackSpace": "Backspace", "space": " ", "ctrl": "Control", "Escape": "Escape"}


def dom_keys(name: str) -> list[str]:
    return [KEYS.get(part, part) for part in name.split("+")]


# Run in the page: every animation frame, its time and the top row of the
# runner's colour (magenta) in the canvas's column at the runner's x (null:
# not there), in window.leapwickTops as [time, top].
TRACK_TOPS = """(() => {
    const c = document.getElementById('canvas'), ctx = c.getContext('2d');
    window.leapwickTops = [];
    const tick = () => {
        const d = ctx.getImageData(50, 0, 1, 590).data;
        let top = null;
        for (let y = 0; y < 590; y++)
            if (d[4 * y] === 255 && d[4 * y + 1] === 0 && d[4 * y + 2] === 255) { top = y; break; }
        window.leapwickTops.push([performance.now(), top]);
        if (window.leapwickTops.length < 6000) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
})()"""


class DriverError(AssertionError):
    pass


class Driver:
    """One browser run by driver.mjs; call() sends a command and waits for its answer."""

    def __init__(self, kind: str, executable: str, profile: Path, log_path: Path, node: str = "node",
                 flags: str = ""):
        self.kind = kind
        self.log_path = log_path
        log_path.parent.mkdir(parents=True, exist_ok=True)
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen([node, str(DRIVER), "--browser", kind, "--executable", executable,
                                      "--profile", str(profile)] + (["--flags", flags] if flags else []), cwd=HERE, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, start_new_session=True,
                                     preexec_fn=sess.die_with_parent)
        self.answers: queue.Queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        hello = self._answer(90, "the browser starting")
        self.version = hello.get("version", "?")

    def _read(self) -> None:
        for line in self.proc.stdout:
            self.answers.put(line)
        self.answers.put(None)

    def _answer(self, timeout: float, what: str) -> dict:
        try:
            line = self.answers.get(timeout=timeout * sess.time_scale)
        except queue.Empty:
            raise DriverError(f"the browser driver gave no answer to {what} within {timeout} s; log {self.log_path}")
        if line is None:
            raise DriverError(f"the browser driver ended (status {self.proc.poll()}) during {what}; log {self.log_path}")
        answer = json.loads(line)
        if "error" in answer:
            raise DriverError(f"{what}: {answer['error']}")
        return answer

    def call(self, op: str, timeout: float = 30, **args) -> dict:
        if self.proc.poll() is not None:
            raise DriverError(f"the browser driver has ended (status {self.proc.returncode}); log {self.log_path}")
        self.proc.stdin.write((json.dumps({"op": op, **args}) + "\n").encode())
        self.proc.stdin.flush()
        return self._answer(timeout, op)

    def close(self) -> None:
        if self.proc.poll() is None:
            try:
                self.call("close", timeout=15)
            except DriverError:
                pass
        sess.kill_group(self.proc, grace=5)
        self.log.close()


class PageGame(player.Game):
    """The game in a browser tab: player.Game's checks and moves over the driver."""

    def __init__(self, driver: Driver, url: str, art: Path, log_dir: Path, bitmap: bool = False):
        super().__init__(SimpleNamespace(display=f"headless {driver.kind}", window_manager=True), [url],
                         art.parent, log_dir, art=art)
        self.driver = driver
        self.url = url
        self.stderr_path = driver.log_path
        # Where the page shows the canvas at another size than 900 x 600, the
        # screen checks read the canvas's own pixels (bitmap()); screenshot()
        # is what the browser shows, brought back to 900 x 600.
        self.bitmap_shots = bitmap

    def start(self, timeout: float = 15) -> "PageGame":
        self.loaded_at = time.monotonic()
        self.driver.call("open", url=self.url, timeout=60)
        return self

    def launch(self) -> "PageGame":
        return self.start()

    def find_window(self, timeout: float = 15) -> "PageGame":
        return self

    def eval(self, js: str):
        return self.driver.call("eval", js=js).get("value")

    def lose_keyboard(self) -> None:
        self.eval("document.activeElement && document.activeElement.blur()")

    def keyboard_on_canvas(self) -> bool:
        return self.eval("document.activeElement === document.getElementById('canvas')")

    def running(self) -> bool:
        if self.driver.proc.poll() is not None:
            return False
        # Emscripten's runtime sets ABORT when the program stopped on an error.
        return not self.eval("typeof ABORT !== 'undefined' && ABORT === true")

    def returncode(self) -> Optional[int]:
        return self.driver.proc.poll()

    def stderr(self, tail: Optional[int] = 2000) -> str:
        text = self.driver.log_path.read_text(errors="replace")
        return text[-tail:] if tail else text

    def process_state(self) -> str:
        return "a browser tab"

    def helper(self) -> Optional[int]:
        return None

    def stop(self) -> Optional[int]:
        return None

    def screenshot(self) -> Image.Image:
        """The canvas as the browser shows it, in the screen's pixels."""
        if self.driver.proc.poll() is not None:
            raise player.GameExited(f"the browser ended; log {self.driver.log_path}")
        return Image.open(io.BytesIO(base64.b64decode(self.driver.call("shot")["png"]))).convert("RGB")

    def bitmap(self) -> Image.Image:
        """The canvas's own 900 x 600 pixels, as the game drew them."""
        if self.driver.proc.poll() is not None:
            raise player.GameExited(f"the browser ended; log {self.driver.log_path}")
        return Image.open(io.BytesIO(base64.b64decode(self.driver.call("bitmap")["png"]))).convert("RGB")

    def shot(self, box=None) -> Image.Image:
        if self.bitmap_shots:
            img = self.bitmap()
        else:
            img = self.screenshot()
            if img.size != (900, 600):
                img = img.resize((900, 600), Image.Resampling.LANCZOS)
        if box is not None:
            return img.crop(box)
        self.last_shot = img
        return img

    # --- input: the browser's own mouse and keyboard events ---

    def focus(self, window: Optional[int] = None) -> None:
        pass

    def move(self, x: int, y: int) -> None:
        self.driver.call("move", x=x, y=y)

    def click(self, x: int, y: int, hold: float = 0.12, button: int = 1) -> None:
        self.move(x, y)
        time.sleep(0.03)
        self.driver.call("down")
        time.sleep(hold)
        self.driver.call("up")

    def key(self, *names: str) -> None:
        for name in names:
            self.driver.call("key", keys=dom_keys(name))

    def type(self, text: str, delay_ms: int = 20) -> None:
        self.driver.call("type", text=text)

    def keydown(self, name: str) -> None:
        self.driver.call("keydown", key=dom_keys(name)[0])

    def keyup(self, name: str) -> None:
        self.driver.call("keyup", key=dom_keys(name)[0])

    # --- the browser's file chooser, with the desktop dialog's moves ---

    def open_picker(self) -> int:
        """Clicks the image-choice button until the browser's file chooser opens."""
        for attempt in range(3):
            self.driver.call("arm_chooser")
            self.click(*self.art.button_centre)
            if self.driver.call("chooser_opened", timeout=40, wait_ms=int(8000 * sess.time_scale))["opened"]:
                return 1
        self.fail("the browser's file chooser did not open after three clicks on the image button")

    def choose_file(self, dlg: int, path, while_open=None) -> None:
        self.driver.call("chooser", files=[str(path)], timeout=60)

    def cancel_dialog(self, dlg: int) -> None:
        self.driver.call("chooser", files=[])

    def tap(self, x: int, y: int, hold: float = 0.08) -> None:
        """A finger on the game's pixel (x, y), held, lifted (emulated touch)."""
        self.driver.call("tap", x=x, y=y, hold_ms=int(hold * 1000))

    def tap_element(self, selector: str, hold: float = 0.08) -> None:
        """A finger on a control of the page."""
        self.driver.call("tap_element", selector=selector, hold_ms=int(hold * 1000))

    def drop(self, path: Path, at=(450, 300)) -> None:
        self.driver.call("drop", path=str(path), x=at[0], y=at[1])

    def paste(self, text: str) -> None:
        self.driver.call("clipboard", text=text)
        self.key("ctrl+v")
