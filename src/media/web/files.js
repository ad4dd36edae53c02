// Files: the player's own, handed to the game and read as the game reads
// them. SDL 2.26 in a browser has no dialog: the browser's file chooser,
// opened by the click on the image button, picks a file (and drops.js hands
// over dropped ones). A picked or dropped file is never copied: the game
// reads it from the player's disk as it reads any file, through the
// in-memory file system, as far as it reads it.
function leapwickFiles(page) {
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
      page.canvas().focus();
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
        resolve(file ? page.cString(handFile('picked', file)) : 0);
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

  return {
    handFile: handFile,
    api: { chooseFile: chooseFile, forgetFile: forgetFile },
  };
}
