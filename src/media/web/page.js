// The page's half of the web platform (sdl_platform.cpp beside it is the other half).
// The browser gives a page no blocking calls, so the game's waits become
// promises: the setup screen and the settled game-over screen wait until
// input comes, a game frame waits for the browser's next animation frame at or
// after its due time, and the file chooser waits for its own answer. Between
// them the page is idle. SDL 2.26 in a browser has no clipboard, no drop and
// no dialog; paste, drop and the browser's file chooser are done here and
// handed to the game through its event queue. So are the pointer (mapped
// onto the canvas's pixels at whatever size the page shows it) and touch;
// the browser keeps its own keys (Tab, F5, F11, Ctrl+R, zoom ...): SDL gets
// only those the game uses.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  // SDL takes the keyboard from the canvas, which has it when the page opens
  // and again after the file chooser closes. SDL's own sleep inside each
  // present is not wanted: the game yields to the browser in its frame wait.
  ENV['SDL_EMSCRIPTEN_KEYBOARD_ELEMENT'] = '#canvas';
  ENV['SDL_EMSCRIPTEN_ASYNCIFY'] = '0';
});

Module['leapwick'] = (function () {
  var canvas = function () { return Module['canvas']; };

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
  ['keydown', 'keyup', 'keypress', 'mousedown', 'mouseup', 'mousemove', 'wheel', 'focus', 'blur',
   'touchstart', 'touchend', 'pointerdown', 'pointerup'].forEach(function (type) {
    window.addEventListener(type, wake, true);
  });

  function waitForInput() {
    return new Promise(function (resolve) { waker = resolve; });
  }

  // The first animation frame at or after `remainingMs` from now, less a
  // quarter of a game frame: on a 60 Hz display every animation frame, on
  // 120 Hz every second one, so the game keeps 60 frames a second.
  function waitForFrame(remainingMs, frameMs) {
    // A touch held while play goes on (no box to type in) is the runner's
    // Space, not a tap when it ends.
    if (!box) Object.keys(touches).forEach(function (id) { touches[id].play = true; });
    var due = performance.now() + remainingMs - frameMs / 4;
    return new Promise(function (resolve) {
      function tick() {
        if (performance.now() >= due) resolve();
        else requestAnimationFrame(tick);
      }
      requestAnimationFrame(tick);
    });
  }

  // ---- The pointer: the browser's positions onto the canvas's pixels ----
  // SDL 2.26 takes a position in whole CSS pixels and scales that, which
  // misses pixels when the canvas is shown smaller than 900 x 600; here the
  // browser's own fractional position is mapped, so a press lands on the
  // pixel under it at every size and device pixel ratio. SDL sees none of
  // the mouse's or touches' events.
  function pixelAt(clientX, clientY) {
    var c = canvas(), r = c.getBoundingClientRect();
    var x = Math.floor((clientX - r.left) * c.width / r.width);
    var y = Math.floor((clientY - r.top) * c.height / r.height);
    return { x: Math.min(Math.max(x, 0), c.width - 1), y: Math.min(Math.max(y, 0), c.height - 1) };
  }
  ['mousedown', 'mouseup', 'mousemove', 'touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (type) {
    window.addEventListener(type, function (e) { e.stopPropagation(); }, true);
  });
  // The mouse (and a pen): its held buttons, in SDL's numbering (1 left, 2 middle, 3 right).
  var held = 0;
  var SDL_BUTTON = [[1, 1], [4, 2], [2, 3]];  // the DOM's `buttons` bit, SDL's button
  // Whether the game can take input yet (the page's events come from the start).
  function ready() { return typeof runtimeInitialized !== 'undefined' && runtimeInitialized && !ABORT; }
  function onPointer(e) {
    if (e.pointerType === 'touch' || !ready()) return;
    var c = canvas();
    var on = e.target === c;
    if (e.type === 'pointerdown') {
      if (!on) return;
      // SDL's own press would keep the keyboard where it was: a press on the canvas gives it the keyboard.
      c.focus({ preventScroll: true });
    }
    var now = 0;
    if (on || held) {
      SDL_BUTTON.forEach(function (b) { if (e.buttons & b[0]) now |= 1 << b[1]; });
      if (!on) now &= held;  // outside the canvas a button only goes up
    }
    if (!on && now === held) return;
    var p = on ? pixelAt(e.clientX, e.clientY) : last;
    last = p;
    if (now === held) Module['_leapwick_pointer'](p.x, p.y, 0, 0);
    SDL_BUTTON.forEach(function (b) {
      var bit = 1 << b[1];
      if ((now & bit) !== (held & bit)) Module['_leapwick_pointer'](p.x, p.y, b[1], now & bit ? 1 : 0);
    });
    held = now;
    wake();
  }
  var last = { x: 0, y: 0 };
  ['pointerdown', 'pointermove', 'pointerup', 'pointercancel'].forEach(function (type) {
    window.addEventListener(type, onPointer, true);
  });

  // ---- Touch: a tap is a click, a touch held in play is Space ----
  // A tap's press reaches the game when the finger lifts, where it went
  // down: the end of a touch is what a browser counts as the player's
  // gesture, so a file chooser it opens is allowed however long the finger
  // stayed. A touch anywhere on the page but its controls is Space held for
  // as long as it is held; one held while play went on is not a tap when it
  // ends (the finger that jumped into an obstacle does not press "restart").
  var touches = {};
  var box = null;          // where the setup screen's box is, in the canvas's pixels; null: not on that screen
  var keys = null;         // the hidden input the screen's keyboard types into
  function isGame(target) {
    return target === canvas() || target === document.body || target === document.documentElement;
  }
  function touchSpace() {
    Module['_leapwick_touch_space'](Object.keys(touches).length > 0 ? 1 : 0);
  }
  function onTouch(e) {
    if (!isGame(e.target) || !ready()) return;
    document.documentElement.classList.add('touch');
    if (e.cancelable) e.preventDefault();
    var c = canvas(), r = c.getBoundingClientRect();
    Array.prototype.forEach.call(e.changedTouches, function (t) {
      if (e.type === 'touchstart') {
        var inside = t.clientX >= r.left && t.clientX < r.right && t.clientY >= r.top && t.clientY < r.bottom;
        var p = pixelAt(t.clientX, t.clientY);
        touches[t.identifier] = { x: p.x, y: p.y, tap: inside, play: false };
      } else if (e.type === 'touchend' || e.type === 'touchcancel') {
        var was = touches[t.identifier];
        delete touches[t.identifier];
        if (was && e.type === 'touchend' && was.tap && !was.play) tap(was.x, was.y);
      }
    });
    touchSpace();
    wake();
  }
  function tap(x, y) {
    Module['_leapwick_tap'](x, y);
    // On the box, the screen's keyboard comes up (only inside the gesture
    // may a page bring it up); anywhere else it goes down.
    if (box && keys && x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h) {
      placeKeys();
      keys.focus({ preventScroll: true });
    } else {
      canvas().focus({ preventScroll: true });
    }
  }
  ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function (type) {
    window.addEventListener(type, onTouch, { capture: true, passive: false });
  });

  // The game tells where its box is while the setup screen shows (null: in play, game over).
  function textBox(shown, x, y, w, h) {
    box = shown ? { x: x, y: y, w: w, h: h } : null;
    document.documentElement.classList.toggle('setup', !!box);
    if (!box && keys && document.activeElement === keys) canvas().focus({ preventScroll: true });
  }

  // ---- The screen's keyboard: what is typed in the hidden input goes to the game ----
  // The input holds one space, so that Backspace always has something to
  // delete and says so; each change is taken and the space put back.
  var HOLD = ' ';
  function placeKeys() {
    var c = canvas(), r = c.getBoundingClientRect();
    keys.style.left = (r.left + box.x * r.width / c.width) + 'px';
    keys.style.top = (r.top + box.y * r.height / c.height) + 'px';
    keys.value = HOLD;
  }
  function onKeysInput(e) {
    if (!ready()) return;
    var type = e.inputType || '';
    var v = keys.value;
    if (type.indexOf('delete') === 0 || v.length < HOLD.length) {
      Module['_leapwick_key'](8);  // SDLK_BACKSPACE
    } else {
      var text = e.data != null ? e.data : (v.indexOf(HOLD) === 0 ? v.slice(HOLD.length) : v);
      Array.from(text).forEach(function (ch) {
        var n = lengthBytesUTF8(ch) + 1;
        var p = _malloc(n);
        if (!p) return;
        stringToUTF8(ch, p, n);
        Module['_leapwick_text'](p);
        _free(p);
      });
    }
    keys.value = HOLD;
    wake();
  }
  function listenForControls(back, input) {
    back.addEventListener('click', function () {
      if (!ready()) return;
      Module['_leapwick_back']();
      wake();
    });
    if (!input) return;
    keys = input;
    keys.value = HOLD;
    keys.addEventListener('input', onKeysInput);
    keys.addEventListener('keydown', function (e) {
      if (e.key === 'Enter') {
        e.preventDefault();
        Module['_leapwick_key'](13);  // SDLK_RETURN
        wake();
      }
    });
    // A paste from the screen's keyboard (its clipboard key, or a long
    // press), as Ctrl+V on the canvas.
    keys.addEventListener('paste', function (e) {
      e.preventDefault();
      e.stopPropagation();
      var data = e.clipboardData;
      var text = data ? data.getData('text/plain') : '';
      deliverPaste(text ? text : null);
    });
  }

  // ---- Keys: the browser's own stay the browser's ----
  // SDL cancels the browser's default for Tab, F1-F15, the arrows and every
  // key with Ctrl: zoom, reload, find, full screen and leaving the canvas by
  // Tab would die. The game uses the keys that type, Backspace, Return and
  // Ctrl+V (done by the page, below); SDL gets those and no others. Every
  // key's release goes to SDL, so nothing stays held there.
  var keyToGame = true;
  function keyForGame(e) {
    if ((e.ctrlKey && !e.altKey) || e.metaKey) return false;
    if (e.key === 'Backspace' || e.key === 'Enter') return true;
    return typeof e.key === 'string' && Array.from(e.key).length === 1;
  }
  window.addEventListener('keydown', function (e) {
    if (e.target !== canvas()) return;
    if (isPasteKey(e)) {
      e.stopPropagation();
      if (pasteTimer !== null) clearTimeout(pasteTimer);
      pasteTimer = setTimeout(function () { pasteTimer = null; deliverPaste(null); }, 200);
      return;
    }
    keyToGame = keyForGame(e);
    if (!keyToGame) e.stopPropagation();
  }, true);
  window.addEventListener('keypress', function (e) {
    if (e.target === canvas() && !keyToGame) e.stopPropagation();
  }, true);

  // ---- Files handed to the game: into the in-memory file system ----
  // A file keeps its own name, in a folder of its own. Only the two newest
  // are kept: a runner whose file has gone is made from the copy the game
  // kept at the pick, as on the desktop when a picked file is deleted.
  var stored = [];
  var serial = 0;
  function store(kind, name, bytes) {
    var dir = '/' + kind + '/' + (++serial);
    FS.mkdirTree(dir);
    var path = dir + '/' + name;
    FS.writeFile(path, bytes, { canOwn: true });
    stored.push(dir);
    while (stored.length > 2) {
      var old = stored.shift();
      try {
        FS.readdir(old).forEach(function (f) { if (f !== '.' && f !== '..') FS.unlink(old + '/' + f); });
        FS.rmdir(old);
      } catch (e) { /* already gone */ }
    }
    return path;
  }
  function cString(s) {
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    if (p) stringToUTF8(s, p, n);
    return p;
  }
  function readFile(file) {
    if (file.arrayBuffer) return file.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    return new Promise(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { resolve(new Uint8Array(r.result)); };
      r.onerror = function () { reject(r.error); };
      r.readAsArrayBuffer(file);
    });
  }

  // ---- The file chooser: the browser's own, opened by the click on the image button ----
  // Resolves to the chosen file's path in the file system (a malloc'd C
  // string the game frees), or 0 when the player cancels or the browser
  // would not open the chooser.
  function chooseFile() {
    var input = document.createElement('input');
    input.type = 'file';
    input.style.display = 'none';
    document.body.appendChild(input);
    var done = function () {
      input.remove();
      canvas().focus();
    };
    return new Promise(function (resolve) {
      var answered = false;
      var answer = function (value) {
        if (answered) return;
        answered = true;
        window.removeEventListener('focus', focused);
        resolve(value);
      };
      // A browser without the input's `cancel` event: the page gets the
      // focus back when the chooser closes; no file a second later is a cancel.
      var focused = function () {
        setTimeout(function () { if (!answered && !(input.files && input.files.length)) { done(); answer(0); } }, 1000);
      };
      window.addEventListener('focus', focused);
      input.addEventListener('change', function () {
        answered = true;
        window.removeEventListener('focus', focused);
        var file = input.files && input.files[0];
        if (!file) { done(); resolve(0); return; }
        readFile(file).then(function (bytes) {
          done();
          resolve(cString(store('picked', file.name, bytes)));
        }, function (e) {
          done();
          err('leapwick: the chosen file cannot be read (' + e + ')');
          resolve(0);
        });
      }, { once: true });
      // Every browser the page is tested in says so when the chooser is cancelled.
      input.addEventListener('cancel', function () { done(); answer(0); }, { once: true });
      whenActive(function () { input.click(); });
    });
  }

  // A browser opens a chooser only while the player's click, tap or key
  // press is recent. Should the game ask without one (a press no player
  // made), the chooser opens at the player's next one, inside it; the pick
  // the game has stays meanwhile (a refusal would count as a cancel and lose it).
  var ACTIVATING = ['mousedown', 'pointerup', 'touchend', 'keydown'];
  function whenActive(open) {
    if (!navigator.userActivation || navigator.userActivation.isActive) { open(); return; }
    err('leapwick: the file chooser opens at the next click, tap or key press');
    var next = function (e) {
      if (!e.isTrusted || !navigator.userActivation.isActive) return;
      ACTIVATING.forEach(function (type) { window.removeEventListener(type, next, true); });
      open();
    };
    ACTIVATING.forEach(function (type) { window.addEventListener(type, next, true); });
  }

  // ---- Paste ----
  // SDL cancels the browser's default for Ctrl+key, so no paste would come:
  // Ctrl+V is kept from SDL (with the browser's keys, above), the browser
  // pastes, and the text goes to the game with the key press. Where no paste event follows, the key press
  // still reaches the game, with nothing to paste.
  var pasteTimer = null;
  // Ctrl+V, and Cmd+V as a Mac pastes.
  function isPasteKey(e) {
    return (e.ctrlKey || e.metaKey) && !e.altKey && (e.keyCode === 86 || e.key === 'v' || e.key === 'V');
  }
  function deliverPaste(text) {
    if (pasteTimer !== null) { clearTimeout(pasteTimer); pasteTimer = null; }
    if (text === null) {
      Module['_leapwick_paste'](0, 0, 0);
    } else {
      var n = lengthBytesUTF8(text);
      var p = _malloc(n + 1);
      if (!p) return;
      stringToUTF8(text, p, n + 1);
      Module['_leapwick_paste'](p, n, 1);
      _free(p);
    }
    wake();
  }
  document.addEventListener('paste', function (e) {
    if (pasteTimer === null) return;
    e.preventDefault();
    // The text, whatever targets the clipboard's owner offers: WebKit lists
    // no 'text/plain' among the types for an ordinary program's text, and
    // gives it all the same.
    var data = e.clipboardData;
    var has = data && Array.prototype.indexOf.call(data.types, 'text/plain') >= 0;
    var text = data ? data.getData('text/plain') : '';
    deliverPaste(has || text ? text : null);
  });

  // ---- Drop: a file dropped on the canvas, as on the desktop's window ----
  function dropFiles(files, i) {
    if (i >= files.length) return Promise.resolve();
    var file = files[i];
    return readFile(file).then(function (bytes) {
      var p = cString(store('dropped', file.name, bytes));
      if (p) {
        Module['_leapwick_dropped'](p);
        _free(p);
      }
      wake();
    }, function (e) {
      err('leapwick: the dropped file cannot be read (' + e + ')');
    }).then(function () { return dropFiles(files, i + 1); });
  }
  function listenForDrops(c) {
    c.addEventListener('dragover', function (e) {
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    });
    c.addEventListener('drop', function (e) {
      e.preventDefault();
      var files = e.dataTransfer ? Array.prototype.slice.call(e.dataTransfer.files) : [];
      dropFiles(files, 0);
    });
  }

  return {
    waitForInput: waitForInput,
    waitForFrame: waitForFrame,
    chooseFile: chooseFile,
    listenForDrops: listenForDrops,
    listenForControls: listenForControls,
    textBox: textBox,
  };
})();
