// The canvas keeps its 900 x 600 pixels and is shown as large as fits, up
// to 900 x 600 CSS pixels (in full screen, as large as fits), at whole
// device pixels and 3:2, centred, with the controls in a margin beside it.
// Where no margin can hold them, on a touch screen and in full screen the
// canvas is made smaller for them; otherwise, with a mouse, they are not
// shown (a window or a portal's iframe of 900 x 600 shows the game at
// 900 x 600 on whole pixels: the browser, and the portal, have their own
// full screen).
(function () {
  var root = document.documentElement;
  var canvas = document.getElementById('canvas');
  var controls = document.getElementById('controls');
  var safe = document.getElementById('safe');
  var GAP = 8;
  var fullscreenable = document.fullscreenEnabled || document.webkitFullscreenEnabled;
  if (!fullscreenable) root.classList.add('no-fullscreen');
  // A touch screen: its controls show (also once a touch is seen on a device
  // that has a mouse too).
  var coarse = window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
  if (coarse && coarse.matches) root.classList.add('touch');
  function inFullScreen() {
    return !!(document.fullscreenElement || document.webkitFullscreenElement) ||
      !!(window.matchMedia && window.matchMedia('(display-mode: fullscreen)').matches);
  }
  function barSize(column) {
    controls.classList.toggle('column', column);
    return { w: controls.offsetWidth, h: controls.offsetHeight };
  }
  function fit() {
    var full = inFullScreen();
    var dpr = window.devicePixelRatio || 1;
    var s = getComputedStyle(safe);
    var inset = { t: parseFloat(s.paddingTop) || 0, r: parseFloat(s.paddingRight) || 0,
                  b: parseFloat(s.paddingBottom) || 0, l: parseFloat(s.paddingLeft) || 0 };
    var W = root.clientWidth - inset.l - inset.r, H = root.clientHeight - inset.t - inset.b;
    // The largest 3:2 size of whole device pixels within w x h.
    var size = function (w, h) {
      var k = Math.floor(Math.min(w * dpr / 3, h * dpr / 2) + 1e-6);
      if (!full && k >= 300 * dpr) return { w: 900, h: 600 };
      k = Math.max(k, 1);
      return { w: 3 * k / dpr, h: 2 * k / dpr };
    };
    root.classList.remove('no-room');
    var shown = controls.offsetWidth > 0 || controls.offsetHeight > 0;
    var col = barSize(true), row = barSize(false);
    var c = size(W, H), area = { x: 0, y: 0, w: W, h: H }, column = true;
    var noMargin = shown && (W - c.w) / 2 < col.w + GAP && (H - c.h) / 2 < row.h + GAP;
    if (noMargin && !full && !root.classList.contains('touch')) {
      // With a mouse, the controls are not shown rather than take from the
      // game (in full screen they stay: the way back is among them).
      root.classList.add('no-room');
    } else if (noMargin) {
      // On a touch screen, the canvas beside them, whichever way it is larger.
      var right = size(W - col.w - GAP, H), below = size(W, H - row.h - GAP);
      column = right.w >= below.w;
      c = column ? right : below;
      area = column ? { x: 0, y: 0, w: W - col.w - GAP, h: H } : { x: 0, y: 0, w: W, h: H - row.h - GAP };
    } else if (shown) {
      column = (W - c.w) / 2 >= col.w + GAP;
    }
    var snap = function (v) { return Math.round(v * dpr) / dpr; };
    var left = inset.l + area.x + snap((area.w - c.w) / 2), top = inset.t + area.y + snap((area.h - c.h) / 2);
    canvas.style.left = left + 'px';
    canvas.style.top = top + 'px';
    canvas.style.width = c.w + 'px';
    canvas.style.height = c.h + 'px';
    var bar = barSize(column);
    controls.style.left = (column ? left + c.w + GAP : left + c.w - bar.w) + 'px';
    controls.style.top = (column ? top : top + c.h + GAP) + 'px';
  }
  window.leapwickFit = fit;
  fit();
  window.addEventListener('resize', fit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  document.addEventListener('webkitfullscreenchange', fit);
  // The device pixel ratio changed alone (the window moved to a screen of
  // another scale, a zoom that keeps the viewport's size): no resize comes,
  // so the ratio of now is watched, and again after each change.
  (function watchRatio() {
    if (!window.matchMedia) return;
    var ratio = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    var changed = function () {
      if (ratio.removeEventListener) ratio.removeEventListener('change', changed);
      else ratio.removeListener(changed);
      fit();
      watchRatio();
    };
    if (ratio.addEventListener) ratio.addEventListener('change', changed);
    else ratio.addListener(changed);
  })();
  if (coarse && coarse.addEventListener) coarse.addEventListener('change', function () {
    if (coarse.matches) root.classList.add('touch');
    fit();
  });

  // Full screen: the whole page, so its controls stay; a phone turns to landscape.
  document.getElementById('fullscreen').addEventListener('click', function () {
    if (document.fullscreenElement || document.webkitFullscreenElement) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    } else {
      var ask = root.requestFullscreen || root.webkitRequestFullscreen;
      var asked = ask && ask.call(root, { navigationUI: 'hide' });
      if (asked && asked.then) asked.then(function () {
        if (screen.orientation && screen.orientation.lock && root.classList.contains('touch'))
          return screen.orientation.lock('landscape');
      }).catch(function () {});
    }
    canvas.focus({ preventScroll: true });
  });
})();
