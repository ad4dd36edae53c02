"""WebKit, Safari's engine, for the browser lane: Debian's WebKitGTK
(MiniBrowser) driven through WebKitWebDriver with Selenium, answering the
same commands as driver.mjs does for Chromium and Firefox, so the lane's
tests play the page in it as they do in the other two.

WebKitGTK has no headless mode: the browser shows on an Xvfb of the lane's
own (without a display its driver hangs with no word). Where WebDriver has no
command for what the lane does, the page is driven as a player's browser
would be driven by the system:
  shot       the canvas's own pixels (toDataURL)
  clipboard  the X clipboard, owned by xclip on the lane's display with
             UTF8_STRING only, as an ordinary program offers text
  drop       a DataTransfer holding the file, dropped where the mouse is
  chooser    the page's file input is kept from opening the system's chooser
             (which the driver would cancel at once), and the file is given
             to that input as a player's choice is (WebDriver's send keys)
The driver's browser log is not available: the page's errors and console
lines are collected in the page and written to the lane's log with every
screenshot."""
from __future__ import annotations

import base64
import subprocess
import time
from pathlib import Path
from typing import Optional

import session as sess

EXECUTABLE = "/usr/bin/WebKitWebDriver"

# DOM key names (tests/web/browser.py KEYS) as WebDriver's key codes.
WEBDRIVER_KEYS = {
    "Control": "\ue009", "Shift": "\ue008", "Alt": "\ue00a", "Meta": "\ue03d", "Enter": "\ue007",
    "Backspace": "\ue003", "Escape": "\ue00c", "Tab": "\ue004", "Delete": "\ue017",
    "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015",
    "F5": "\ue035", "F11": "\ue03b", " ": " ",
}

# The page's console and errors, kept for the lane's log (the driver has no log of them).
CATCH_LOG = """
  if (!window.leapwickLog) {
    window.leapwickLog = [];
    const note = (kind, args) => window.leapwickLog.push(kind + ': ' + Array.from(args).map(String).join(' '));
    for (const kind of ['log', 'warn', 'error']) {
      const plain = console[kind];
      console[kind] = function (...a) { note(kind, a); return plain.apply(console, a); };
    }
    addEventListener('error', (e) => note('page error', [e.message]));
    addEventListener('unhandledrejection', (e) => note('page error', [e.reason]));
  }
"""

# The page's file input answers the click that would open the system's
# chooser by being noted instead: the test gives it the file.
KEEP_CHOOSER = """
  window.leapwickChooser = null;
  if (!HTMLInputElement.prototype.leapwickClick) {
    HTMLInputElement.prototype.leapwickClick = HTMLInputElement.prototype.click;
    HTMLInputElement.prototype.click = function () {
      if (this.type === 'file') { window.leapwickChooser = this; return; }
      return this.leapwickClick();
    };
  }
"""

# A drop of one file at a point of the page, as a drag from outside brings it.
DROP = """
  const [name, data, x, y] = arguments;
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const transfer = new DataTransfer();
  transfer.items.add(new File([bytes], name));
  const target = document.elementFromPoint(x, y) || document.body;
  for (const type of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y,
                                               dataTransfer: transfer }));
  }
"""

# The value of a page expression, waited for when it is a promise.
EVAL = """
  const [js, done] = arguments;
  Promise.resolve().then(() => (0, eval)(js)).then(
    (v) => done({ value: v === undefined ? null : v }), (e) => done({ error: String(e) + (e && e.stack ? ' at ' + e.stack : '') }));
"""


class DriverError(AssertionError):
    pass


class WebKitDriver:
    """WebKitGTK's MiniBrowser on the lane's own display; call() as browser.Driver's."""

    kind = "webkit"
    ops = ("open", "shot", "bitmap", "move", "down", "up", "click_page", "key", "keydown", "keyup", "type", "arm_chooser",
           "chooser_opened", "chooser", "clipboard", "drop", "eval", "close")

    def __init__(self, display: sess.Session, log_path: Path):
        from selenium.webdriver.remote.webdriver import WebDriver
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service

        self.x = display
        self.log_path = log_path
        log_path.parent.mkdir(parents=True, exist_ok=True)
        self.log = open(log_path, "a")
        self.clipboard_owner: Optional[subprocess.Popen] = None
        self.origin = (0.0, 0.0)
        # The driver, and MiniBrowser under it, on the lane's display only.
        self.service = Service(EXECUTABLE, log_path=str(log_path.with_suffix(".driver.log")), env=dict(display.env),
                               popen_kw={"start_new_session": True, "preexec_fn": sess.die_with_parent})
        self.service.start()
        self.proc = self.service.process
        try:
            self.browser = WebDriver(command_executor=self.service.service_url,
                                     options=Options())
            # The driver runs here: a file is given to the page by its path, not uploaded.
            self.browser._is_remote = False
        except BaseException:
            self.service.stop()
            raise
        self.browser.set_window_size(1100, 800)
        self.browser.set_script_timeout(60 * sess.time_scale)
        self.browser.set_page_load_timeout(60 * sess.time_scale)
        self.version = f"WebKitGTK {self.browser.capabilities.get('browserVersion', '?')}"

    def call(self, op: str, timeout: float = 30, **args) -> dict:
        if op not in self.ops:
            raise DriverError(f"{op}: WebKit's driver has no such command")
        if self.proc.poll() is not None:
            raise DriverError(f"the WebKit driver has ended (status {self.proc.returncode}); log {self.log_path}")
        try:
            return getattr(self, "op_" + op)(**args) or {}
        except DriverError:
            raise
        except Exception as e:  # Selenium's own errors, as the other drivers' answers give them
            raise DriverError(f"{op}: {type(e).__name__}: {e}") from None

    def close(self) -> None:
        self.set_clipboard_owner(None)
        try:
            self.browser.quit()
        except Exception:
            pass
        try:
            self.service.stop()
        except Exception:
            pass
        sess.kill_group(self.proc, grace=5)
        self.log.close()

    # --- the page ---

    def op_open(self, url: str) -> dict:
        self.flush_log()
        self.browser.get(url)
        sess.wait_until("the page's canvas", lambda: self.browser.execute_script(
            "return document.readyState === 'complete' && !!document.getElementById('canvas')"), timeout=60)
        self.browser.execute_script(CATCH_LOG)
        box = self.browser.execute_script(
            "const r = document.getElementById('canvas').getBoundingClientRect();"
            "return {x: r.x, y: r.y, width: r.width, height: r.height};")
        self.origin = (box["x"], box["y"])
        return box

    def op_shot(self) -> dict:
        got = self.browser.execute_script(CATCH_LOG + """
            const log = window.leapwickLog.splice(0);
            return [document.getElementById('canvas').toDataURL('image/png'), log];""")
        self.write_log(got[1])
        return {"png": got[0].split(",", 1)[1]}

    def op_bitmap(self) -> dict:
        """The canvas's own pixels: what the shot here already is."""
        return self.op_shot()

    def op_eval(self, js: str) -> dict:
        got = self.browser.execute_async_script(EVAL, js)
        if got is None or "error" in got:
            raise DriverError(f"eval: {got and got['error']}")
        return got

    def flush_log(self) -> None:
        try:
            self.write_log(self.browser.execute_script("return window.leapwickLog ? window.leapwickLog.splice(0) : []"))
        except Exception:
            pass

    def write_log(self, lines) -> None:
        for line in lines or ():
            self.log.write(f"page {line}\n")
        self.log.flush()

    # --- the mouse and the keyboard: WebDriver's actions ---

    def actions(self):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        return ActionBuilder(self.browser, duration=0)

    def op_move(self, x: float, y: float) -> None:
        a = self.actions()
        a.pointer_action.move_to_location(int(round(self.origin[0] + x)), int(round(self.origin[1] + y)))
        a.perform()

    def op_down(self) -> None:
        a = self.actions()
        a.pointer_action.pointer_down()
        a.perform()

    def op_up(self) -> None:
        a = self.actions()
        a.pointer_action.pointer_up()
        a.perform()

    def op_click_page(self, x: float, y: float) -> None:
        """A click at CSS pixel (x, y) of the page (the margin, a control)."""
        a = self.actions()
        a.pointer_action.move_to_location(int(round(x)), int(round(y)))
        a.pointer_action.pointer_down()
        a.pointer_action.pointer_up()
        a.perform()

    @staticmethod
    def code(key: str) -> str:
        return WEBDRIVER_KEYS.get(key, key)

    def op_key(self, keys: list) -> None:
        a = self.actions()
        for k in keys:
            a.key_action.key_down(self.code(k))
        for k in reversed(keys):
            a.key_action.key_up(self.code(k))
        a.perform()

    def op_keydown(self, key: str) -> None:
        a = self.actions()
        a.key_action.key_down(self.code(key))
        a.perform()

    def op_keyup(self, key: str) -> None:
        a = self.actions()
        a.key_action.key_up(self.code(key))
        a.perform()

    def op_type(self, text: str) -> None:
        for ch in text:
            self.op_key([ch])
            time.sleep(0.02)

    # --- the file chooser, through the page's file input ---

    def op_arm_chooser(self) -> None:
        self.browser.execute_script(KEEP_CHOOSER)

    def op_chooser_opened(self, wait_ms: int = 5000) -> dict:
        end = time.monotonic() + wait_ms / 1000
        while True:
            if self.browser.execute_script("return !!window.leapwickChooser && window.leapwickChooser.isConnected"):
                return {"opened": True}
            if time.monotonic() > end:
                return {"opened": False}
            time.sleep(0.05)

    def op_chooser(self, files: list) -> None:
        element = self.browser.execute_script("const i = window.leapwickChooser; window.leapwickChooser = null; return i;")
        if element is None:
            raise DriverError("no file chooser is open")
        if files:
            element.send_keys("\n".join(str(Path(f).resolve()) for f in files))
        else:
            self.browser.execute_script("arguments[0].dispatchEvent(new Event('cancel'))", element)

    # --- the clipboard and drops ---

    def set_clipboard_owner(self, owner: Optional[subprocess.Popen]) -> None:
        if self.clipboard_owner is not None:
            sess.kill_group(self.clipboard_owner, grace=1)
        self.clipboard_owner = owner

    def op_clipboard(self, text: str) -> None:
        # xclip keeps its standard output open while it owns the selection:
        # it goes nowhere, and the owner is ended by its pid.
        owner = self.x.popen(["xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        self.set_clipboard_owner(owner)
        sess.wait_until("xclip owning the clipboard", lambda: subprocess.run(
            ["xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o"], env=self.x.env, capture_output=True,
            timeout=5).stdout == text.encode(), timeout=5)

    def op_drop(self, path: str, x: float, y: float) -> dict:
        data = Path(path).read_bytes()
        self.browser.execute_script(DROP, Path(path).name, base64.b64encode(data).decode(),
                                    self.origin[0] + x, self.origin[1] + y)
        return {"name": Path(path).name, "bytes": len(data)}

    def op_close(self) -> None:
        self.flush_log()
