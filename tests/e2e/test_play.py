"""Play: the jump, contact and the game-over overlay, restart, and B back to setup.

One game serves the module (see PickedGame in conftest.py); each test starts
from a fresh run at factor 1.5, reached through the setup screen."""
import os
import time
from pathlib import Path

import pytest

from Xlib import display

import screens
import session
import sway
from pictures import MAGENTA

SIZE = (60, 90)                       # the 40 x 60 picture at factor 1.5
GROUND_TOP = screens.RUNNER_ROW - SIZE[1]
PEAK = 378


@pytest.fixture
def playing(picked):
    return picked.play("1.5", SIZE)


@pytest.fixture
def game_over(playing):
    """Play with no jump until the obstacle reaches the runner."""
    playing.wait_game_over()
    return playing


class CoveringWindow:
    """Another X client's black window over the whole screen, placed by no
    window manager, for as long as the block lasts."""

    def __init__(self, display_name: str):
        self.d = display.Display(display_name)
        s = self.d.screen()
        self.window = s.root.create_window(0, 0, s.width_in_pixels, s.height_in_pixels, 0, s.root_depth,
                                           background_pixel=s.black_pixel, override_redirect=True)
        self.window.map()
        self.d.sync()

    def __enter__(self) -> "CoveringWindow":
        return self

    def __exit__(self, *exc) -> None:
        self.window.destroy()
        self.d.sync()
        self.d.close()


def runner_top(img):
    box = screens.runner_box(img, MAGENTA)
    return box[1] if box else None


# A runner of 6 x 9 pixels (the 40 x 60 picture at 0.15): on the ground it
# stays below the obstacle, which ends above row 580, so with no jump key
# held play goes on without a game over.
UNDER_THE_OBSTACLE, UNDER_THE_OBSTACLE_SIZE = "0.15", (6, 9)
# Eight seconds of play by the X server's clock. A frame waits out the rest
# of 1/60 s from the end of the wait before, so play can never present more
# than 60 * 8 + 1 frames in them (61 a second leaves the server's whole
# milliseconds room); a busy machine wakes each wait late and a late frame is
# not made up for, so the count falls short by what the waits were late
# (59.3 a second on two busy cores): 54 a second is 1.8 ms late at every
# frame, and a frame wait an eighth long is outside.
SPAN_MS = 8000
SLOWEST, FASTEST = 54.0, 61.0


@pytest.mark.skipif(session.time_scale > 4, reason="the game is run slowly on purpose (--time-scale)")
def test_presents_about_60_frames_a_second_in_play(picked):
    """The pace of play from the times of the presented frames (the window's
    damage events), counted over a long span; the screen is looked at once,
    after it: still play, no game over in between."""
    g = picked.play(UNDER_THE_OBSTACLE, UNDER_THE_OBSTACLE_SIZE)
    counter = g.x.presents(g.window)
    try:
        counter.count()
        counter.times.clear()

        def span():
            counter.count()
            return len(counter.times) > 1 and counter.times[-1] - counter.times[0] >= SPAN_MS
        session.wait_until(f"{SPAN_MS} ms of presented frames", span, timeout=60, step=0.5)
        times = list(counter.times)
    finally:
        counter.close()
    img = g.shot()
    g.expect(img, screens.play_problem(img) or screens.runner_problem(img, MAGENTA, UNDER_THE_OBSTACLE_SIZE),
             "play all through the span")
    rate = (len(times) - 1) * 1000 / (times[-1] - times[0])
    gaps = sorted(b - a for a, b in zip(times, times[1:]))
    print(f"play: {len(times)} frames in {times[-1] - times[0]} ms, {rate:.2f} a second; longest gaps {gaps[-5:]}")
    g.ensure(SLOWEST <= rate <= FASTEST, f"play presents {rate:.1f} frames a second over {SPAN_MS} ms, not 60; "
             f"the 20 longest intervals: {gaps[-20:]}")


@pytest.mark.parametrize("key", ["space", "w"])
def test_held_jump_key_lifts_runner_and_lands_it_again(playing, key):
    g = playing

    def airborne(img):
        top = runner_top(img)
        return None if top is not None and top < GROUND_TOP - 40 else f"runner top at {top} (on the ground: {GROUND_TOP})"
    g.hold_key_until(key, f"the runner rising while {key} is held", airborne)

    # Through the arc, only the runner's column is read, as often as it can be,
    # so that the frames near the peak are seen even on a busy machine.
    column = screens.runner_column(SIZE[0])
    tops = []
    deadline = time.monotonic() + 10 * session.time_scale
    while not tops or tops[-1] != GROUND_TOP:
        g.ensure(time.monotonic() < deadline, f"the runner did not land; tops seen {tops}")
        top = screens.runner_top_in_column(g.shot(column), MAGENTA)
        g.ensure(top is not None, f"the runner left its column during the jump; tops seen {tops}")
        tops.append(top)
    img = g.shot()
    g.expect(img, screens.runner_problem(img, MAGENTA, SIZE), "the runner after landing")
    rise = GROUND_TOP - min(tops)
    g.ensure(330 <= rise <= PEAK, f"the jump should peak {PEAK} px up; the highest seen was {rise} px "
             f"(runner tops seen: {sorted(set(tops))[:12]} ...)", img)


def test_jump_key_still_held_on_landing_jumps_again(playing):
    g = playing
    tops = []

    def rose_fell_rose(img):
        top = runner_top(img)
        if top is None:
            return "no runner"
        if not tops or top != tops[-1]:
            tops.append(top)
        moves = [b - a for a, b in zip(tops, tops[1:])]   # < 0 rising, > 0 falling
        turns = [m > 0 for i, m in enumerate(moves) if i == 0 or (m > 0) != (moves[i - 1] > 0)]
        return None if turns[:3] == [False, True, False] else f"runner tops so far {tops}"
    g.hold_key_until("space", "a second take-off with space held all along", rose_fell_rose)


def test_contact_lays_game_over_over_the_last_frame(game_over):
    g = game_over
    img = g.last_shot
    g.expect(img, screens.play_problem(img), "the last play frame around the overlay")
    g.expect(img, screens.runner_problem(img, MAGENTA, SIZE), "the runner in the last frame")
    left = screens.obstacle_left(img, MAGENTA, from_x=0)
    g.ensure(left is not None and left <= screens.RUNNER_X + SIZE[0] + 20,
             f"the obstacle should be at the runner in the last frame, seen at x {left}", img)
    later = g.wait_for("the overlay's see-through parts thickened by drawing it again and again",
                       lambda img: screens.overlay_thickened_problem(img, g.art))
    g.expect(later, screens.game_over_problem(later, g.art), "the overlay a moment later")
    g.ensure(screens.outside_overlay(later, g.art) == screens.outside_overlay(img, g.art),
             "the frame around the overlay should stand still", later)


def cpu_seconds(pid: int) -> float:
    """The CPU time a process has used so far (user and system)."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_at_rest(g, counter) -> None:
    """Left alone, the game-over screen stops presenting once nothing changes
    any more: returns after a second without a present."""
    last, quiet_since = counter.count(), time.monotonic()
    deadline = session.deadline_in(20)
    while time.monotonic() - quiet_since < 1.0:
        g.ensure(time.monotonic() < deadline, "the game-over screen kept presenting for 20 s")
        time.sleep(0.1)
        if counter.count() != last:
            last, quiet_since = counter.count(), time.monotonic()


def test_game_over_left_alone_comes_to_rest_and_still_restarts(game_over):
    """Once the overlay has thickened to its last colours, the screen stops
    presenting, the game and the X server use next to no CPU, and a click on
    restart still gives play at once."""
    g = game_over
    counter = g.x.presents(g.window)
    try:
        wait_at_rest(g, counter)
        g.move(5, 5)  # the pointer off the button; the pass it wakes changes nothing either
        rest = g.shot()
        g.expect(rest, screens.game_over_problem(rest, g.art), "the game-over screen at rest")
        presents = counter.count()
        pids = dict(g.x.servers(), game=g.pid)
        g.ensure("Xvfb" in pids or "Xwayland" in pids, f"no X server found among {pids}")
        t0, cpu0 = time.monotonic(), {k: cpu_seconds(p) for k, p in pids.items()}
        time.sleep(5)
        t1, cpu1 = time.monotonic(), {k: cpu_seconds(p) for k, p in pids.items()}
        later = g.shot()
        shares = {k: (cpu1[k] - cpu0[k]) / (t1 - t0) for k in pids}
        g.ensure(screens.mean_difference(rest, later) == 0, "the screen at rest changed over 5 s", later)
        g.ensure(counter.count() == presents, f"{counter.count() - presents} presents at rest over 5 s", later)
        g.ensure(all(share < 0.03 for share in shares.values()),
                 "at rest, each should use under 3 % of a core: " +
                 ", ".join(f"{k} {v:.1%}" for k, v in shares.items()))

        # A click on restart: play within a second, the first new frame its sign.
        before = counter.count()
        g.click(*g.art.restart_centre)
        clicked = time.monotonic()
        session.wait_until("a frame presented after the click on restart", lambda: counter.count() > before,
                           timeout=1, step=0.01)
        answered = time.monotonic() - clicked
        img = g.wait_for("play after the restart", lambda im: "the overlay still shows" if
                         screens.game_over_problem(im, g.art) is None else screens.play_problem(im), timeout=1)
        g.ensure(answered < 1 * session.time_scale, f"play came {answered:.2f} s after the click", img)
    finally:
        counter.close()


def test_game_over_at_rest_is_drawn_again_when_uncovered(game_over):
    """Another program's window laid over the game-over screen at rest and
    taken away again: the X server keeps no copy of what was covered, so the
    game must draw the screen again when told the window was uncovered."""
    g = game_over
    if isinstance(g.x, sway.SwaySession):
        pytest.skip("sway keeps each window's pixels: uncovering the game loses none to draw again")
    counter = g.x.presents(g.window)
    try:
        wait_at_rest(g, counter)
    finally:
        counter.close()
    g.move(5, 5)  # the pointer off the button, as a player who went elsewhere
    rest = g.shot()
    g.expect(rest, screens.game_over_problem(rest, g.art), "the game-over screen at rest")
    with CoveringWindow(g.x.display):
        g.wait_for("the game-over screen covered by another window",
                   lambda im: None if screens.game_over_problem(im, g.art) else "the game-over screen still shows")
    img = g.wait_for("the game-over screen drawn again once uncovered",
                     lambda im: screens.game_over_problem(im, g.art), timeout=5)
    g.ensure(screens.mean_difference(rest, img) == 0, "the uncovered screen is not the one at rest", img)


def test_restart_resumes_play_with_obstacle_from_the_right(game_over):
    g = game_over
    g.click_restart()

    # Play again, the obstacle coming in anew from the right: seen right of
    # x 500 and moving left, with no game over on the way there.
    seen = []

    def playing_again(img):
        g.expect(img, screens.play_problem(img) or screens.runner_problem(img, MAGENTA, SIZE), "play after restart")
        left = screens.obstacle_left(img, MAGENTA, from_x=0)
        if left is not None and (not seen or left != seen[-1]):
            seen.append(left)
        g.ensure(seen == sorted(seen, reverse=True), f"the obstacle should move left; seen at {seen}", img)
        if not any(x > 500 for x in seen):
            return f"obstacle seen at {seen}, never right of x 500"
        return None if seen[-1] < 700 else f"obstacle at {seen[-1]}"
    g.wait_for("the obstacle coming in from the right after restart", playing_again)


def test_b_in_play_returns_to_setup_keeping_the_picture(playing):
    g = playing
    img = g.back_to_setup(preview_colour=MAGENTA)
    g.ensure(screens.outline_colour(img) == screens.PASSIVE and screens.hint_pixels(img) > 100,
             "the box should be passive and empty, showing the hint", img)
    g.enter_factor("0.5")   # no new pick
    img = g.wait_play(MAGENTA, (20, 30), "play with the earlier picture at the new factor 0.5")
    left = screens.obstacle_left(img, MAGENTA, from_x=0)
    g.ensure(left is None or left > 450, f"the obstacle should start again from the right, seen at x {left}", img)


def test_b_on_game_over_goes_to_setup_then_back_to_the_overlay(game_over):
    g = game_over
    # A right click on restart does nothing. B comes after it; from the setup
    # screen B shows, Return leads back to the overlay only if the right click
    # did not restart play meanwhile.
    g.click(*g.art.restart_centre, button=3)
    g.back_to_setup(preview_colour=MAGENTA)
    g.enter_factor("0.5")

    def overlay_on_setup(img):
        off = screens.off_probes(img, [(10, 300), (890, 300), (10, 590), (890, 590), (800, 480)], screens.GREY)
        if off:
            return f"not the setup fill around the overlay at {off}"
        if screens.count_colour(img, MAGENTA, (50, 100, 150, 300)) != 100 * 200:
            return "the preview's uncovered part is not the picture"
        return screens.game_over_problem(img, g.art)
    g.wait_for("the game-over overlay drawn over the setup screen", overlay_on_setup)
    g.click_restart()
    g.wait_play(MAGENTA, (20, 30), "play after restart, with the runner at the factor typed meanwhile")
