"""A small XDND drag source, as a file manager is one: it drops files on a window.

The conversation (XDND version 5): the source owns the XdndSelection and sends
the target XdndEnter (its window and the types it offers), then XdndPosition
(where the pointer is, the action it asks for); the target answers XdndStatus
(accepts or not). On XdndDrop the target asks for the XdndSelection in one of
the offered types, here "text/uri-list"; the source writes the file URIs into
the target's property and tells it so (SelectionNotify); the target ends with
XdndFinished.

A "vanishing" source destroys its window right after XdndPosition, before the
target had a chance to answer: a file manager closed or crashed mid-drag. The
target's XdndStatus then goes to a window that no longer exists.

Run as a program: `xdnd.py DISPLAY WINDOW [--vanish] FILE...` prints what the
target said, as JSON.
"""
from __future__ import annotations

import json
import select
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional
from urllib.parse import quote

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

XDND_VERSION = 5
URI_LIST = "text/uri-list"


def file_uri(path: Path | str) -> str:
    return "file://" + quote(str(Path(path).absolute()), safe="/")


@dataclass
class DropResult:
    accepted: Optional[bool] = None          # the XdndStatus answer to our position, if any came
    served: list[str] = field(default_factory=list)   # the types the target asked for and got
    finished: Optional[bool] = None          # XdndFinished's success flag, if it came
    uri_list: bytes = b""

    def as_dict(self) -> dict:
        return {"accepted": self.accepted, "served": self.served, "finished": self.finished,
                "uri_list": self.uri_list.decode(errors="replace")}


class XdndSource:
    """A drag source on its own X connection, with a small unmapped window of its own."""

    def __init__(self, display_name: str):
        self.d = display.Display(display_name)
        # A target that has gone must not end the test: X errors are ignored here.
        self.d.set_error_handler(lambda *a: None)
        self.root = self.d.screen().root
        self.atoms = {name: self.d.intern_atom(name) for name in (
            "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
            "XdndFinished", "XdndSelection", "XdndActionCopy", "XdndTypeList", URI_LIST, "TARGETS")}
        self.window = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                              event_mask=X.PropertyChangeMask)
        self.window.change_property(self.atoms["XdndAware"], Xatom.ATOM, 32, [XDND_VERSION])
        self.d.sync()

    # --- X plumbing ------------------------------------------------------------

    def _server_time(self) -> int:
        """A timestamp from the server (a property change on our window reports one)."""
        self.window.change_property(self.d.intern_atom("LEAPWICK_TIME"), Xatom.STRING, 8, b"")
        self.d.flush()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            e = self._next_event(deadline)
            if e is not None and e.type == X.PropertyNotify and e.window.id == self.window.id:
                return e.time
        raise RuntimeError("the X server reported no time")

    def _next_event(self, deadline: float):
        while not self.d.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], left)
        return self.d.next_event()

    def _send(self, target: int, name: str, values: list[int]) -> None:
        w = self.d.create_resource_object("window", target)
        msg = event.ClientMessage(window=w, client_type=self.atoms[name],
                                  data=(32, (values + [0] * 5)[:5]))
        w.send_event(msg, event_mask=X.NoEventMask)

    def target_version(self, target: int) -> Optional[int]:
        """The XDND version the window says it speaks (its XdndAware), or None."""
        w = self.d.create_resource_object("window", target)
        try:
            prop = w.get_full_property(self.atoms["XdndAware"], Xatom.ATOM)
        except error.XError:
            return None
        return int(prop.value[0]) if prop and len(prop.value) else None

    # --- the drop ----------------------------------------------------------------

    def drop(self, target: int, files: list[Path | str], vanish: bool = False, timeout: float = 5.0,
             at: tuple[int, int] = (100, 100)) -> DropResult:
        """Drags files onto the target window and drops them at `at` (window
        coordinates). With vanish, the source's window is destroyed right after
        XdndPosition, and nothing more is sent. Returns what the target answered."""
        version = self.target_version(target)
        if version is None:
            raise RuntimeError(f"window {target:#x} does not accept drops (no XdndAware)")
        version = min(version, XDND_VERSION)
        uris = b"".join(file_uri(f).encode() + b"\r\n" for f in files)
        stamp = self._server_time()
        self.window.set_selection_owner(self.atoms["XdndSelection"], stamp)
        tw = self.d.create_resource_object("window", target)
        pos = tw.translate_coords(self.root, *at)
        src = self.window.id
        self._send(target, "XdndEnter", [src, version << 24, self.atoms[URI_LIST]])
        self._send(target, "XdndPosition", [src, 0, (pos.x << 16) | (pos.y & 0xFFFF), stamp,
                                            self.atoms["XdndActionCopy"]])
        result = DropResult(uri_list=uris)
        if vanish:
            self.window.destroy()
            self.d.sync()
            return result
        self.d.flush()
        deadline = time.monotonic() + timeout
        dropped = False
        while time.monotonic() < deadline:
            e = self._next_event(deadline)
            if e is None:
                break
            if e.type == X.ClientMessage and e.data[0] == 32:
                values = e.data[1]
                if e.client_type == self.atoms["XdndStatus"] and values[0] == target:
                    result.accepted = bool(values[1] & 1)
                    if not dropped:
                        dropped = True
                        if result.accepted:
                            self._send(target, "XdndDrop", [src, 0, stamp])
                        else:
                            self._send(target, "XdndLeave", [src])
                            self.d.flush()
                            return result
                        self.d.flush()
                elif e.client_type == self.atoms["XdndFinished"] and values[0] == target:
                    result.finished = bool(values[1] & 1) if version >= 5 else True
                    return result
            elif e.type == X.SelectionRequest:
                self._serve(e, uris, result)
        return result

    def _serve(self, e, uris: bytes, result: DropResult) -> None:
        prop = e.property or e.target   # an obsolete requestor names no property
        ok = e.selection == self.atoms["XdndSelection"]
        if ok and e.target == self.atoms[URI_LIST]:
            e.requestor.change_property(prop, e.target, 8, uris)
            result.served.append(URI_LIST)
        elif ok and e.target == self.atoms["TARGETS"]:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [self.atoms[URI_LIST], self.atoms["TARGETS"]])
        else:
            prop = X.NONE
        notify = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                       target=e.target, property=prop)
        e.requestor.send_event(notify, event_mask=X.NoEventMask)
        self.d.flush()

    def close(self) -> None:
        try:
            self.d.close()
        except (error.XError, OSError):
            pass

    def __enter__(self) -> "XdndSource":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def drop_files(display_name: str, target: int, files: list[Path | str], vanish: bool = False,
               timeout: float = 5.0) -> DropResult:
    with XdndSource(display_name) as source:
        return source.drop(target, files, vanish=vanish, timeout=timeout)


def main(argv: list[str]) -> int:
    args = argv[1:]
    vanish = "--vanish" in args
    args = [a for a in args if a != "--vanish"]
    if len(args) < 3:
        print("usage: xdnd.py DISPLAY WINDOW [--vanish] FILE...", file=sys.stderr)
        return 2
    result = drop_files(args[0], int(args[1], 0), args[2:], vanish=vanish)
    print(json.dumps(result.as_dict()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
