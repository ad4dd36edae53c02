// The page's half of the web platform (sdl_platform.cpp beside it is the other half).
// The browser gives a page no blocking calls, so the game's waits become
// promises: the setup screen and the settled game-over screen wait until
// input comes, a game frame waits for the browser's next animation frame at or
// after its due time, and the file chooser waits for its own answer. Between
// them the page is idle. SDL 2.26 in a browser has no clipboard, no drop and
// no dialog; paste, drop and the browser's file chooser are done here and
// handed to the game through its event queue. A picked or dropped file is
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
    // A browser opens a chooser only while a click or key press is recent.
    if (navigator.userActivation && !navigator.userActivation.isActive) {
      done();
      err('leapwick: the file chooser needs a click that is still fresh; nothing picked');
      return Promise.resolve(0);
    }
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
      window.addEventListener('pointerdown', closed, true);
      window.addEventListener('keydown', closed, true);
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
    fatal: fatal,
  };
})();
