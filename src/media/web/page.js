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
// A picked or dropped file is
// never copied: the game reads it from the player's disk as it reads any file,
// through the in-memory file system, as far as it reads it.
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

  // ---- Files handed to the game: the player's own, read as the game reads them ----
  // A picked or dropped file is put in the in-memory file system as
  // /picked/N/<its own name> (or /dropped/N/...), a node whose bytes are read
  // from the file on disk only when the game reads them, so the game decides
  // as on the desktop: a name without ".png" is never opened, a file whose
  // first bytes are not a PNG's is read no further than those, and a picture
  // is read a piece at a time as it is decoded, never whole. A file changed on
  // disk since it was picked cannot be read any more (the browser refuses),
  // as a file deleted on the desktop: the game then plays with the copy it
  // kept at the pick. The game says when it has done with a file (forgetFile).
  var READ_AHEAD = 1 << 20;
  var EIO = 29;
  var handed = {};
  var serial = 0;

  // Bytes [start, end) of a file, now. A browser reads a file only
  // asynchronously, except through a synchronous request for it, which the
  // game's reads (deep inside the PNG decoder) need.
  function readSlice(file, start, end) {
    var url = URL.createObjectURL(file.slice(start, end));
    try {
      var request = new XMLHttpRequest();
      request.open('GET', url, false);
      request.overrideMimeType('text/plain; charset=x-user-defined');
      request.send(null);
      var text = request.responseText;
      if (text.length !== end - start) throw new Error('read ' + text.length + ' of ' + (end - start) + ' bytes');
      var bytes = new Uint8Array(text.length);
      for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xff;
      return bytes;
    } catch (e) {
      err('leapwick: ' + file.name + ' cannot be read (' + e + ')');
      throw new FS.ErrnoError(EIO);
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  function fileNode(dir, name, file) {
    var node = FS.createFile(dir, name, {}, true, false);
    Object.defineProperty(node, 'usedBytes', { get: function () { return file.size; } });
    var ops = {};
    Object.keys(node.stream_ops).forEach(function (k) { ops[k] = node.stream_ops[k]; });
    var ahead = null;  // what was read past the last read: { start, bytes }
    ops.read = function (stream, buffer, offset, length, position) {
      if (position >= file.size || length <= 0) return 0;
      var end = Math.min(file.size, position + length);
      if (!ahead || position < ahead.start || end > ahead.start + ahead.bytes.length) {
        ahead = null;
        // The first bytes exactly as many as asked for (the decoder asks for
        // the header alone); after them, a good piece at a time.
        var upTo = position === 0 ? end : Math.min(file.size, position + Math.max(length, READ_AHEAD));
        ahead = { start: position, bytes: readSlice(file, position, upTo) };
      }
      buffer.set(ahead.bytes.subarray(position - ahead.start, end - ahead.start), offset);
      return end - position;
    };
    ops.write = function () { throw new FS.ErrnoError(EIO); };
    ops.close = function () { ahead = null; };
    node.stream_ops = ops;
  }

  // The file's path in the file system.
  function handFile(kind, file) {
    var dir = '/' + kind + '/' + (++serial);
    // A browser gives a file's name without folders; a name no file system takes is named plainly.
    var name = String(file.name || '').replace(/\//g, '_').replace(/\0/g, '');
    if (name === '' || name === '.' || name === '..') name = 'file';
    FS.mkdirTree(dir);
    fileNode(dir, name, file);
    var path = dir + '/' + name;
    handed[path] = dir;
    return path;
  }

  function forgetFile(path) {
    var dir = handed[path];
    if (!dir) return;
    delete handed[path];
    try {
      FS.unlink(path);
      FS.rmdir(dir);
    } catch (e) { /* already gone */ }
  }

  function cString(s) {
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    if (p) stringToUTF8(s, p, n);
    return p;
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
      // The one answer: a file, or none. Whatever comes after it (a late
      // `change` for a chooser given up) is not looked at.
      var answer = function (file) {
        if (answered) return;
        answered = true;
        window.removeEventListener('pointerdown', closed, true);
        window.removeEventListener('keydown', closed, true);
        done();
        resolve(file ? cString(handFile('picked', file)) : 0);
      };
      input.addEventListener('change', function () { answer(input.files && input.files[0]); });
      // Every browser the page is tested in says so when the chooser is cancelled.
      input.addEventListener('cancel', function () { answer(null); });
      // A browser without that event: the player's own click or key press on
      // the page, which cannot come while the chooser is open, means it closed
      // without a file.
      var closed = function (e) { if (e.isTrusted) answer(null); };
      whenActive(function () {
        input.click();
        window.addEventListener('pointerdown', closed, true);
        window.addEventListener('keydown', closed, true);
      });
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

  // ---- Drop: a file dropped anywhere on the page, as on the desktop's window ----
  // The whole page takes dropped files, so a browser never leaves the game
  // to show one. Files dropped before the game runs are refused.
  var dropsTaken = false;
  function hasFiles(e) {
    return e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0;
  }
  window.addEventListener('dragover', function (e) {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = dropsTaken ? 'copy' : 'none';
  });
  window.addEventListener('drop', function (e) {
    if (!hasFiles(e)) return;
    e.preventDefault();
    if (!dropsTaken) return;
    Array.prototype.forEach.call(e.dataTransfer.files, function (file) {
      var p = cString(handFile('dropped', file));
      if (!p) return;
      Module['_leapwick_dropped'](p);
      _free(p);
    });
    wake();
  });
  function listenForDrops() { dropsTaken = true; }

  // A frame has reached the canvas: a test's or benchmark's clock, when one
  // is set (window.leapwickPresented), notes when. Nothing else is done here.
  function presented() {
    if (window['leapwickPresented']) window['leapwickPresented']();
  }

  // A failure that ends the game: the page says it in words (index.html).
  function fatal(line) {
    if (Module['leapwickFailed']) Module['leapwickFailed'](line);
  }

  return {
    waitForInput: waitForInput,
    waitForFrame: waitForFrame,
    giveTurn: giveTurn,
    sleep: sleep,
    chooseFile: chooseFile,
    forgetFile: forgetFile,
    listenForDrops: listenForDrops,
    listenForControls: listenForControls,
    textBox: textBox,
    presented: presented,
    fatal: fatal,
  };
})();
