"""Picked and dropped files in the page, as on the desktop: a name without
".png" is never read, a file that is no PNG is read no further than its
first bytes, a refused drop or pick never takes the current picture's file
away, the chooser is cancelled only when it closes, a file dropped anywhere
on the page is a drop on the game; and the page says why when it cannot start."""
from __future__ import annotations

import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

import browser
from limits import needs_init_script
import pictures
import screens
import session
from pictures import MAGENTA, ORANGE

@pytest.fixture(scope="module")
def made(scratch):
    return pictures.make(Path(tempfile.mkdtemp(prefix="file-test-pictures-", dir=scratch)) / "pictures")


# Every read of a file the player gave the page, noted by file name: a slice
# taken to be read, or the whole file read at once.
READS = """
  window.leapwickReads = {};
  const note = (file, bytes) => {
    window.leapwickReads[file.name] = (window.leapwickReads[file.name] || 0) + bytes;
  };
  const slice = Blob.prototype.slice;
  Blob.prototype.slice = function (start, end, type) {
    const part = slice.call(this, start, end, type);
    if (this instanceof File) note(this, part.size);
    return part;
  };
  for (const how of ['arrayBuffer', 'text', 'stream']) {
    const read = Blob.prototype[how];
    Blob.prototype[how] = function (...a) {
      if (this instanceof File) note(this, this.size);
      return read.apply(this, a);
    };
  }
  for (const how of ['readAsArrayBuffer', 'readAsText', 'readAsDataURL', 'readAsBinaryString']) {
    const read = FileReader.prototype[how];
    FileReader.prototype[how] = function (blob, ...a) {
      if (blob instanceof File) note(blob, blob.size);
      return read.call(this, blob, ...a);
    };
  }
"""

JS_HEAP = "performance.memory ? performance.memory.usedJSHeapSize : null"




@pytest.fixture
def watched_page(driver, url, art, test_out_dir, kind):
    """The page loaded with every read of a player's file noted."""
    needs_init_script(kind)
    script = driver.call("init_script", js=READS)["id"]
    try:
        g = browser.PageGame(driver, url, art, test_out_dir)
        g.start()
        g.wait_setup()
        yield g
    finally:
        driver.call("remove_init_script", id=script)


def reads(g) -> dict:
    return g.eval("window.leapwickReads")


def test_a_focus_while_the_chooser_is_open_does_not_cancel_it(page, made, kind):
    """A browser without the chooser's `cancel` event must not take a focus
    (another window, a notification) for the chooser's end."""
    page.wait_setup()
    dlg = page.open_picker()
    page.wait_for("the prompt screen behind the open chooser", lambda img: screens.prompt_problem(img, page.art))
    page.eval("window.dispatchEvent(new FocusEvent('focus')), document.dispatchEvent(new FocusEvent('focus')), 1")
    time.sleep(2)  # the player still choosing
    page.choose_file(dlg, made.runner)
    page.wait_setup("the preview of the file chosen 2 s after the focus",
                    lambda img: screens.preview_problem(img, page.art, MAGENTA))


def test_a_file_is_read_only_as_far_as_the_game_reads_it(watched_page, scratch, made):
    g = watched_page
        # A 300 MB video picked by mistake, sparse so it costs no disk.
    clip = scratch / "files" / "clip.mkv"
    clip.parent.mkdir(exist_ok=True)
    with open(clip, "wb") as f:
        f.truncate(300 * 1000 * 1000)
    # A megabyte of text named like a picture.
    notes = scratch / "files" / "notes.png"
    notes.write_bytes(b"not a picture, just words\n" * 40000)

    heap_before = g.eval(JS_HEAP)
    g.pick(clip)
    g.wait_setup("the placeholder after picking clip.mkv", lambda img: screens.preview_problem(img, g.art, None))
    heap_after = g.eval(JS_HEAP)
    g.pick(notes)
    g.wait_setup("the placeholder after picking notes.png", lambda img: screens.preview_problem(img, g.art, None))
    g.pick(made.runner)
    g.wait_setup("the preview of a good pick", lambda img: screens.preview_problem(img, g.art, MAGENTA))
    seen = reads(g)
    print(f"bytes read: {seen}; JavaScript heap {heap_before} -> {heap_after} around the clip's pick")
    assert seen.get("clip.mkv", 0) == 0, f"clip.mkv (no .png in its name) was read: {seen['clip.mkv']} bytes"
    assert seen.get("notes.png", 0) <= 33, f"notes.png (no PNG) was read {seen['notes.png']} bytes, not 33 at most"
    assert seen.get(made.runner.name, 0) == made.runner.stat().st_size, seen
    if heap_before is not None:
        assert heap_after - heap_before < 30e6, \
            f"the page's JavaScript heap grew by {(heap_after - heap_before) / 1e6:.0f} MB with clip.mkv's pick"


def test_refused_drops_keep_the_picked_picture(page, scratch, kind, made):
    log_from = len(page.stderr(tail=None))
    page.pick(made.runner)
    page.wait_setup(extra=lambda img: screens.preview_problem(img, page.art, MAGENTA))
    for name in ("t1.png", "t2.png"):
        text = scratch / "files" / name
        text.parent.mkdir(exist_ok=True)
        text.write_text(f"{name} is text\n")
        page.drop(text)
    page.wait_setup("the picked preview after two refused drops",
                    lambda img: screens.preview_problem(img, page.art, MAGENTA))
    page.enter_factor("1")
    page.wait_play(MAGENTA, pictures.RUNNER_SIZE, "play with the picked runner at its full size")
    said = page.stderr(tail=None)[log_from:]
    assert "as it was picked" not in said, "the runner came from the kept copy:\n" + \
        "\n".join(line for line in said.splitlines() if "leapwick" in line)


def test_a_file_dropped_beside_the_canvas_is_taken(page, scratch, kind, url):
    dropped = scratch / "files" / "dropped beside.png"
    dropped.parent.mkdir(exist_ok=True)
    pictures.solid(ORANGE).save(dropped)
    page.wait_setup()
    box = page.eval("(() => { const r = document.getElementById('canvas').getBoundingClientRect(); "
                    "return [r.x, r.y]; })()")
    # In the page's margin, left of the canvas (and in its top left corner: both outside).
    page.drop(dropped, at=(-box[0] / 2, 300))
    page.wait_setup("the preview of the file dropped beside the canvas",
                    lambda img: screens.preview_problem(img, page.art, ORANGE))
    assert page.eval("location.href") == url, "the browser left the game's page"
    page.drop(dropped, at=(-box[0] / 2, -box[1] / 2))
    assert page.eval("location.href") == url, "the browser left the game's page"
    assert page.running()


# ---- the page that cannot start -----------------------------------------------------------

def failure(g, timeout=20):
    deadline = time.monotonic() + timeout * session.time_scale
    while time.monotonic() < deadline:
        said = g.eval("(() => { const f = document.getElementById('leapwick-failure'); "
                      "return f && { why: f.dataset.why, text: f.innerText }; })()")
        if said:
            return said
        time.sleep(0.2)
    return None


@pytest.fixture
def broken_site(site, scratch, out_root):
    """A copy of the site without one of its files, served as the page is."""
    servers = []

    def serve(missing: str) -> str:
        copy = scratch / f"site-without-{missing}"
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(site, copy)
        (copy / missing).unlink()
        log = open(out_root / f"server-without-{missing}.log", "wb")
        server = subprocess.Popen(["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                                  cwd=copy, stdout=subprocess.PIPE, stderr=log, start_new_session=True,
                                  preexec_fn=session.die_with_parent)
        servers.append((server, log))
        m = re.search(r"port (\d+)", server.stdout.readline().decode())
        return f"http://127.0.0.1:{m.group(1)}/"
    yield serve
    for server, log in servers:
        session.kill_group(server)
        log.close()


# A browser whose WebAssembly has no SIMD: one that validates no module.
NO_SIMD = "WebAssembly.validate = function () { return false; };"


@pytest.mark.parametrize("how,why,words", [
    ("file", "file", "opened as a file"),
    ("leapwick.wasm", "missing", "missing"),
    ("leapwick.data", "missing", "missing"),
    ("no-simd", "simd", "without SIMD"),
], ids=["opened-as-a-file", "no-wasm-file", "no-data-file", "no-simd"])
def test_a_page_that_cannot_start_says_why(driver, kind, site, url, art, test_out_dir, broken_site, how, why, words):
    script = None
    if how == "no-simd":
        needs_init_script(kind)
        script = driver.call("init_script", js=NO_SIMD)["id"]
    address = (site / "index.html").as_uri() if how == "file" else url if how == "no-simd" else broken_site(how)
    g = browser.PageGame(driver, address, art, test_out_dir)
    try:
        g.start()
        said = failure(g)
    finally:
        if script:
            driver.call("remove_init_script", id=script)
    g.save(f"cannot-start-{how}", g.shot())
    opened = {"file": "as a file", "no-simd": "in a browser without SIMD"}.get(how, "without " + how)
    assert said, f"the page opened {opened} says nothing"
    assert said["why"] == why and words in said["text"], said
    print(f"{how}: {said['text']!r}")
