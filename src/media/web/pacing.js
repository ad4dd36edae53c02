// Pacing: the game's waits, as promises the browser resolves. A browser
// gives a page no blocking calls, so the setup screen and the settled
// game-over screen wait until input comes, a game frame waits for the
// browser's next animation frame at or after its due time, a pause waits on
// the page's clock, and a long run of the game's own work gives the browser a
// turn in between. Between them the page is idle.
function leapwickPacing(page) {
  // ---- Waiting: the one pending wait of the game, woken by input ----
  var waker = null;
  function wake() {
    if (!waker) return;
    var w = waker;
    waker = null;
    // After every listener of this event has run, SDL's among them, so the
    // event is in SDL's queue when the game looks.
    setTimeout(w, 0);
  }

  function waitForInput() {
    return new Promise(function (resolve) { waker = resolve; });
  }

  // The first animation frame at or after `remainingMs` from now, less a
  // quarter of a game frame: on a 60 Hz display every animation frame, on
  // 120 Hz every second one, so the game keeps 60 frames a second.
  function waitForFrame(remainingMs, frameMs) {
    page.framePassed();
    var due = performance.now() + remainingMs - frameMs / 4;
    return new Promise(function (resolve) {
      function tick() {
        if (performance.now() >= due) resolve();
        else requestAnimationFrame(tick);
      }
      requestAnimationFrame(tick);
    });
  }

  // The browser's turn at once (input, drawing), then the game's again: a
  // message to the page itself, which no browser holds back as it may hold
  // back a chain of short timers.
  var turns = [];
  var turnChannel = new MessageChannel();
  turnChannel.port1.onmessage = function () {
    var next = turns.shift();
    if (next) next();
  };
  function giveTurn() {
    return new Promise(function (resolve) {
      turns.push(resolve);
      turnChannel.port2.postMessage(0);
    });
  }

  // `ms` milliseconds by the page's clock: a timer that fires early (or is
  // cut short) is set again for what is left.
  function sleep(ms) {
    var until = performance.now() + ms;
    return new Promise(function (resolve) {
      (function check() {
        var left = until - performance.now();
        if (left <= 0) resolve();
        else setTimeout(check, left);
      })();
    });
  }

  // A frame has reached the canvas: a test's or benchmark's clock, when one
  // is set (window.leapwickPresented), notes when. Nothing else is done here.
  function presented() {
    if (window['leapwickPresented']) window['leapwickPresented']();
  }

  // Every kind of input wakes a waiting game.
  var listeners = ['keydown', 'keyup', 'keypress', 'mousedown', 'mouseup', 'mousemove', 'wheel', 'focus', 'blur',
                   'touchstart', 'touchend', 'pointerdown', 'pointerup'].map(function (type) {
    return [window, type, wake, true];
  });

  return {
    wake: wake,
    listeners: listeners,
    api: { waitForInput: waitForInput, waitForFrame: waitForFrame, giveTurn: giveTurn, sleep: sleep,
           presented: presented },
  };
}
