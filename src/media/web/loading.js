// Loading and failing. While the page loads, the canvas shows how far it
// got (in the game's colours) until the game draws its first screen; when
// the game cannot start (or stops on an error), the page says why in words.
// The game's script loads into Module, made here: the canvas, what the page
// does once the game runs (its controls and drops listened for, the canvas
// given the keyboard) and where the game's own words go.
var Module = {
  canvas: (function () {
    var c = document.getElementById('canvas');
    c.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    // SDL draws into the canvas with a 2D context and every pixel opaque;
    // made first here, it is one the browser need not blend with the page.
    c.getContext('2d', { alpha: false });
    return c;
  })(),
  onRuntimeInitialized: function () {
    Module.leapwick.listenForDrops(Module.canvas);
    Module.leapwick.listenForControls(document.getElementById('back'), document.getElementById('keys'));
    Module.canvas.focus();
  },
  print: function (t) { console.log(t); },
  printErr: function (t) { console.warn(t); },
};
window.addEventListener('load', function () { Module.canvas.focus(); });

(function () {
  var canvas = Module.canvas, ctx = canvas.getContext('2d', { alpha: false });
  var started = false, failed = false, dataPart = 0, depsTotal = 0, depsLeft = 0;
  function drawProgress() {
    if (started || failed) return;
    var deps = depsTotal ? (depsTotal - depsLeft) / depsTotal : 0;
    var part = 0.05 + 0.95 * (0.6 * dataPart + 0.4 * deps);
    ctx.fillStyle = 'rgb(220, 220, 220)';
    ctx.fillRect(0, 0, 900, 600);
    ctx.fillStyle = 'rgb(100, 100, 100)';
    ctx.font = 'bold 30px FreeSans, Arial, Helvetica, sans-serif';
    ctx.textAlign = 'center';
    ctx.fillText('Loading Leapwick\u2026', 450, 270);
    ctx.fillStyle = 'rgb(141, 182, 205)';
    ctx.fillRect(225, 300, Math.round(450 * Math.min(1, part)), 30);
    ctx.strokeStyle = 'rgb(38, 38, 38)';
    ctx.lineWidth = 2;
    ctx.strokeRect(224, 299, 452, 32);
  }
  var WORDS = {
    file: ['This page was opened as a file (<code>file://</code>).',
           'A browser loads the game only from a web server: serve its folder (for example with ' +
           '<code>scripts/run --web</code>, or any web server) and open its <code>http://</code> address.'],
    wasm: ['This browser cannot run WebAssembly, or it is turned off.',
           'Play in a current Chrome, Edge, Firefox or Safari with WebAssembly allowed.'],
    simd: ['This browser runs WebAssembly without SIMD or bulk memory, which the game is built with.',
           'Play in a current Chrome, Edge, Firefox or Safari (Safari 16.4 or later).'],
    missing: ['A file of the page is missing or could not be loaded: ',
              'Check that the whole folder (index.html, leapwick.js, leapwick.wasm, leapwick.data) is on the server, then reload.'],
    memory: ['The browser gave the game too little memory (out of memory).',
             'Close other tabs or programs, then reload the page.'],
    other: ['The game stopped on an error: ', 'Reload the page to play again.'],
  };
  // The game's WebAssembly uses SIMD (v128 and i8x16.popcnt) and bulk memory
  // (memory.copy): two smallest modules that do, which a browser without
  // either will not validate (it could not compile the game either).
  function runsTheGamesWasm() {
    var simd = [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11];
    var bulk = [0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0, 5, 3, 1, 0, 1, 10, 14, 1, 12, 0, 65, 0, 65, 0,
                65, 0, 252, 10, 0, 0, 11];
    try {
      return WebAssembly.validate(new Uint8Array(simd)) && WebAssembly.validate(new Uint8Array(bulk));
    } catch (e) {
      return false;
    }
  }
  function fail(kind, detail) {
    if (failed) return;
    failed = true;
    var w = WORDS[kind], box = document.createElement('div');
    box.id = 'leapwick-failure';
    box.setAttribute('role', 'alert');
    box.dataset.why = kind;
    var h = document.createElement('h1');
    h.textContent = started ? 'Leapwick stopped' : 'Leapwick cannot start';
    var p1 = document.createElement('p'), p2 = document.createElement('p');
    p1.innerHTML = w[0];
    if (detail) p1.appendChild(document.createTextNode(detail));
    p2.innerHTML = w[1];
    box.append(h, p1, p2);
    document.body.appendChild(box);
    canvas.style.visibility = 'hidden';
  }
  function kindOf(text) {
    text = String(text || '');
    if (/out of memory|OOM|Cannot enlarge memory|Out of memory/.test(text)) return 'memory';
    if (/failed to load wasm|both async and sync fetching|404|Not Found|NetworkError|Failed to fetch|could not load|\.data\b/i.test(text)) return 'missing';
    return 'other';
  }
  Module.leapwickFailed = function (text) { fail(kindOf(text), String(text || '')); };
  Module.onAbort = function (what) { fail(kindOf(what), String(what || '')); };
  Module.setStatus = function (text) {
    var m = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text || '');
    if (m && +m[2] > 0) dataPart = Math.min(1, m[1] / m[2]);
    drawProgress();
  };
  Module.monitorRunDependencies = function (left) {
    depsTotal = Math.max(depsTotal, left);
    depsLeft = left;
    if (!left) dataPart = 1;
    drawProgress();
  };
  var initialized = Module.onRuntimeInitialized;
  Module.onRuntimeInitialized = function () {
    started = true;
    if (initialized) initialized();
  };
  // A script or other file of the page that did not load, or an error before the game ran.
  window.addEventListener('error', function (e) {
    var t = e.target;
    if (t && t !== window && (t.src || t.href)) fail('missing', String(t.src || t.href).split('/').pop());
    else if (!started) fail(kindOf(e.message), String(e.message || ''));
  }, true);
  if (location.protocol === 'file:') fail('file');
  else if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') fail('wasm');
  else if (!runsTheGamesWasm()) fail('simd');
  drawProgress();
})();
