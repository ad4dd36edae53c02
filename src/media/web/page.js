// The page's half of the web platform (sdl_platform.cpp is the other half),
// wired here from its concerns, each in its own file beside this one:
//   pacing.js  the game's waits (input, frames, pauses, the browser's turns)
//   input.js   the pointer, touch, keys, the screen's keyboard, the back control
//   files.js   files handed to the game, the browser's file chooser
//   paste.js   Ctrl+V and the screen keyboard's paste
//   drops.js   files dropped on the page
// The page around the canvas (fitting it and its controls, loading and
// failing, play without a network) is index.html's, with its scripts
// fit.js, loading.js and offline.js, put into it by the build.
//
// Every listener of the game's half is added below, in the order it runs:
// all on the window (or document) and in its capture phase, so they run
// before SDL's own on the canvas. The waits' wake comes first (it only sets a
// timer, so the event is in SDL's queue when the game looks); then the
// mouse's and touches' events are kept from SDL (the page maps them itself),
// then the pointer and touch are taken, then keys are sorted into the game's
// and the browser's; paste and drops last (they bubble).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  // SDL takes the keyboard from the canvas, which has it when the page opens
  // and again after the file chooser closes. SDL's own sleep inside each
  // present is not wanted: the game yields to the browser in its frame wait.
  ENV['SDL_EMSCRIPTEN_KEYBOARD_ELEMENT'] = '#canvas';
  ENV['SDL_EMSCRIPTEN_ASYNCIFY'] = '0';
});

Module['leapwick'] = (function () {
  var platform = 0;  // the game's platform, which every call into the game names
  var page = {
    canvas: function () { return Module['canvas']; },
    // Whether the game can take input yet (the page's events come from the start).
    ready: function () {
      return typeof runtimeInitialized !== 'undefined' && runtimeInitialized && !ABORT && platform !== 0;
    },
    // A call into the platform: call('tap', x, y) is leapwick_tap(platform, x, y).
    call: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      return Module['_leapwick_' + name].apply(null, [platform].concat(args));
    },
    cString: function (s) {
      var n = lengthBytesUTF8(s) + 1;
      var p = _malloc(n);
      if (p) stringToUTF8(s, p, n);
      return p;
    },
  };
  var pacing = leapwickPacing(page);
  page.wake = pacing.wake;
  var paste = leapwickPaste(page);
  page.pasteKey = paste.pasteKey;
  page.pasteFromKeys = paste.pasteFromKeys;
  var input = leapwickInput(page);
  page.framePassed = input.framePassed;
  var files = leapwickFiles(page);
  var drops = leapwickDrops(page, files);

  [pacing, input, paste, drops].forEach(function (concern) {
    concern.listeners.forEach(function (l) { l[0].addEventListener(l[1], l[2], l[3]); });
  });

  // A failure that ends the game: the page says it in words (loading.js).
  function fatal(line) {
    if (Module['leapwickFailed']) Module['leapwickFailed'](line);
  }
  // The platform, once made, names itself; the page's calls go to it from then on.
  function attach(p) { platform = p; }

  var api = { fatal: fatal, attach: attach };
  [pacing.api, input.api, files.api, drops.api].forEach(function (part) {
    Object.keys(part).forEach(function (k) { api[k] = part[k]; });
  });
  return api;
})();
