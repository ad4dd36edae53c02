"""Is the game's window still answering? And a clipboard owner that never does.

Window managers (GNOME's, KDE's) send _NET_WM_PING when the user clicks a
window or its close button, and grey the window out with "Force Quit" when no
answer comes within about 5 s. Pinger sends that ping itself: a ClientMessage
of type WM_PROTOCOLS holding _NET_WM_PING, a timestamp and the window id. The
program answers by sending the message back to the root window, where a client
that selected SubstructureNotify sees it.

HungClipboardOwner takes the CLIPBOARD selection and never answers a request
for it, like a hung or badly written program.

Both speak X through python3-xlib on their own connection. Run as a program,
`ping.py DISPLAY WINDOW [TIMEOUT]` prints the reply time in ms, or exits 1.
"""
from __future__ import annotations

import itertools
import select
import sys
import time
from typing import Optional

from Xlib import X, Xatom, display, error
from Xlib.protocol import event


class Pinger:
    """Sends _NET_WM_PING to windows and waits for their answer at the root."""

    def __init__(self, display_name: str):
        self.d = display.Display(display_name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.wm_protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.net_wm_ping = self.d.intern_atom("_NET_WM_PING")
        self._stamps = itertools.count(int(time.time() * 1000) & 0x3FFFFFFF)
        self.d.sync()

    def supports_ping(self, window: int) -> bool:
        """Whether the window lists _NET_WM_PING in its WM_PROTOCOLS."""
        w = self.d.create_resource_object("window", window)
        prop = w.get_full_property(self.wm_protocols, Xatom.ATOM)
        return bool(prop) and self.net_wm_ping in prop.value

    def send(self, window: int) -> int:
        """Sends one ping; returns its timestamp, which the answer carries back."""
        stamp = next(self._stamps) & 0xFFFFFFFF
        w = self.d.create_resource_object("window", window)
        msg = event.ClientMessage(window=w, client_type=self.wm_protocols,
                                  data=(32, [self.net_wm_ping, stamp, window, 0, 0]))
        w.send_event(msg, event_mask=X.NoEventMask)
        self.d.flush()
        return stamp

    def wait_reply(self, window: int, stamp: int, timeout: float) -> Optional[float]:
        """Seconds until the answer to the ping with that timestamp, or None after timeout."""
        start = time.monotonic()
        deadline = start + timeout
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if (e.type == X.ClientMessage and e.client_type == self.wm_protocols
                        and e.data[0] == 32):
                    values = e.data[1]
                    if values[0] == self.net_wm_ping and values[1] == stamp and values[2] == window:
                        return time.monotonic() - start
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], left)

    def ping(self, window: int, timeout: float = 1.0) -> Optional[float]:
        """Pings the window; the seconds its answer took, or None if none came within timeout."""
        return self.wait_reply(window, self.send(window), timeout)

    def close(self) -> None:
        self.d.close()


class HungClipboardOwner:
    """Owns CLIPBOARD on its own connection and never answers: every
    SelectionRequest is read and counted, none gets a SelectionNotify."""

    def __init__(self, display_name: str, selection: str = "CLIPBOARD"):
        self.d = display.Display(display_name)
        self.d.set_error_handler(lambda *a: None)
        self.selection = self.d.intern_atom(selection)
        self.window = self.d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.window.set_selection_owner(self.selection, X.CurrentTime)
        self.d.sync()
        owner = self.d.get_selection_owner(self.selection)
        if owner.id != self.window.id:
            raise RuntimeError(f"could not take {selection} (owner is {owner.id:#x})")
        self.requests: list[str] = []

    def requested(self) -> list[str]:
        """The targets asked for so far (none was answered)."""
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == X.SelectionRequest:
                try:
                    self.requests.append(self.d.get_atom_name(e.target))
                except error.XError:
                    self.requests.append(str(e.target))
        return list(self.requests)

    def owns(self) -> bool:
        return self.d.get_selection_owner(self.selection).id == self.window.id

    def close(self) -> None:
        try:
            self.window.destroy()
            self.d.close()
        except (error.XError, OSError):
            pass

    def __enter__(self) -> "HungClipboardOwner":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def main(argv: list[str]) -> int:
    if len(argv) not in (3, 4):
        print("usage: ping.py DISPLAY WINDOW [TIMEOUT]", file=sys.stderr)
        return 2
    p = Pinger(argv[1])
    took = p.ping(int(argv[2], 0), float(argv[3]) if len(argv) == 4 else 1.0)
    if took is None:
        print("no answer", file=sys.stderr)
        return 1
    print(f"{took * 1000:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
