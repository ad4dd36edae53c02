// The page's half of the web platform (sdl_platform.cpp beside it is the other half).
// The browser gives a page no blocking calls, so the game's waits become
// promises: the setup screen and the settled game-over screen wait until
// input comes, a game frame waits for the browser's next animation frame at or
// after its due time, and the file chooser waits for its own answer. Between
// them the page is idle. SDL 2.26 in a browser has no clipboard, no drop and
// no dialog; paste, drop and the browser's file chooser are done here and
// handed to the game through its event queue.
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
    var due = performance.now() + remainingMs - frameMs / 4;
    return new Promise(function (resolve) {
      function tick() {
        if (performance.now() >= due) resolve();
        else requestAnimationFrame(tick);
      }
      requestAnimationFrame(tick);
    });
  }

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
    // A browser opens a chooser only while a click or key press is recent.
    if (navigator.userActivation && !navigator.userActivation.isActive) {
      done();
      err('leapwick: the file chooser needs a click that is still fresh; nothing picked');
      return Promise.resolve(0);
    }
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
      input.click();
    });
  }

  // ---- Paste ----
  // SDL cancels the browser's default for Ctrl+key, so no paste would come:
  // Ctrl+V is kept from SDL, the browser pastes, and the text goes to the
  // game with the key press. Where no paste event follows, the key press
  // still reaches the game, with nothing to paste.
  var pasteTimer = null;
  function isCtrlV(e) {
    return e.ctrlKey && !e.altKey && !e.metaKey && (e.keyCode === 86 || e.key === 'v' || e.key === 'V');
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
  document.addEventListener('keydown', function (e) {
    if (!isCtrlV(e) || e.target !== canvas()) return;
    e.stopPropagation();
    if (pasteTimer !== null) clearTimeout(pasteTimer);
    pasteTimer = setTimeout(function () { pasteTimer = null; deliverPaste(null); }, 200);
  }, true);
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
  };
})();
