// Input: the pointer, touch, the keyboard and the page's controls, handed to
// the game through SDL's event queue and the platform's held keys. The
// pointer is mapped onto the canvas's pixels at whatever size the page shows
// it; a tap is a click, a touch held in play is Space; the screen's keyboard
// types into a hidden input; the back control presses B. The browser keeps
// its own keys (Tab, F5, F11, Ctrl+R, zoom ...): SDL gets only those the game
// uses, and no key stays held in the game once the canvas loses the keyboard.
function leapwickInput(page) {
  var canvas = page.canvas;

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
  function keepFromSdl(e) { e.stopPropagation(); }
  // The mouse (and a pen): its held buttons, in SDL's numbering (1 left, 2 middle, 3 right).
  var held = 0;
  var last = { x: 0, y: 0 };
  var SDL_BUTTON = [[1, 1], [4, 2], [2, 3]];  // the DOM's `buttons` bit, SDL's button
  function onPointer(e) {
    if (e.pointerType === 'touch' || !page.ready()) return;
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
    if (now === held) page.call('pointer', p.x, p.y, 0, 0);
    SDL_BUTTON.forEach(function (b) {
      var bit = 1 << b[1];
      if ((now & bit) !== (held & bit)) page.call('pointer', p.x, p.y, b[1], now & bit ? 1 : 0);
    });
    held = now;
    page.wake();
  }

  // ---- Touch: a tap is a click, a touch held in play is Space ----
  // A tap's press reaches the game when the finger lifts, where it went
  // down: the end of a touch is what a browser counts as the player's
  // gesture, so a file chooser it opens is allowed however long the finger
  // stayed. A touch anywhere on the page but its controls is Space held for
  // as long as it is held; one held while play went on is not a tap when it
  // ends (the finger that jumped into an obstacle does not press "restart"),
  // and one the browser cancels (an edge swipe, a palm, a turn of the phone)
  // is never a tap.
  var touches = {};
  var box = null;          // where the setup screen's box is, in the canvas's pixels; null: not on that screen
  var keys = null;         // the hidden input the screen's keyboard types into
  function isGame(target) {
    return target === canvas() || target === document.body || target === document.documentElement;
  }
  function onTouch(e) {
    if (!isGame(e.target) || !page.ready()) return;
    var root = document.documentElement;
    if (!root.classList.contains('touch')) {
      // A touch seen: the page's controls for touch show, and the canvas is fitted beside them.
      root.classList.add('touch');
      if (window.leapwickFit) window.leapwickFit();
    }
    if (e.cancelable) e.preventDefault();
    var r = canvas().getBoundingClientRect();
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
    page.call('touch_space', Object.keys(touches).length > 0 ? 1 : 0);
    page.wake();
  }
  function tap(x, y) {
    page.call('tap', x, y);
    // On the box, the screen's keyboard comes up (only inside the gesture
    // may a page bring it up); anywhere else it goes down.
    if (box && keys && x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h) {
      placeKeys();
      keys.focus({ preventScroll: true });
    } else {
      canvas().focus({ preventScroll: true });
    }
  }
  // A game frame went by: a touch held while play goes on (no box to type
  // in) is the runner's Space, not a tap when it ends.
  function framePassed() {
    if (!box) Object.keys(touches).forEach(function (id) { touches[id].play = true; });
  }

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
  // The decimal key of a screen's number keypad (inputmode="decimal") types
  // the language's own separator: a comma in German, French, Spanish and
  // many more, the Arabic one in Arabic. The game's factor takes a point, so
  // on this keyboard each of them is the point.
  var DECIMAL_SEPARATORS = /[,\u066B]/g;
  function placeKeys() {
    var c = canvas(), r = c.getBoundingClientRect();
    keys.style.left = (r.left + box.x * r.width / c.width) + 'px';
    keys.style.top = (r.top + box.y * r.height / c.height) + 'px';
    keys.value = HOLD;
  }
  function onKeysInput(e) {
    if (!page.ready()) return;
    var type = e.inputType || '';
    var v = keys.value;
    if (type.indexOf('delete') === 0 || v.length < HOLD.length) {
      page.call('key', 8);  // SDLK_BACKSPACE
    } else {
      var text = e.data != null ? e.data : (v.indexOf(HOLD) === 0 ? v.slice(HOLD.length) : v);
      text = text.replace(DECIMAL_SEPARATORS, '.');
      Array.from(text).forEach(function (ch) {
        var p = page.cString(ch);
        if (!p) return;
        page.call('text', p);
        _free(p);
      });
    }
    keys.value = HOLD;
    page.wake();
  }
  function onKeysKey(e) {
    if (e.key === 'Enter') {
      e.preventDefault();
      page.call('key', 13);  // SDLK_RETURN
      page.wake();
    }
  }
  function onBack() {
    if (!page.ready()) return;
    page.call('back');
    page.wake();
  }
  function listenForControls(back, input) {
    back.addEventListener('click', onBack);
    if (!input) return;
    keys = input;
    keys.value = HOLD;
    keys.addEventListener('input', onKeysInput);
    keys.addEventListener('keydown', onKeysKey);
    keys.addEventListener('paste', page.pasteFromKeys);
  }

  // ---- Keys: the browser's own stay the browser's ----
  // SDL cancels the browser's default for Tab, F1-F15, the arrows and every
  // key with Ctrl: zoom, reload, find, full screen and leaving the canvas by
  // Tab would die. The game uses the keys that type, Backspace, Return and
  // Ctrl+V (done by the page, paste.js); SDL gets those and no others. Every
  // key's release goes to SDL, so nothing stays held there.
  var keyToGame = true;
  function keyForGame(e) {
    if ((e.ctrlKey && !e.altKey) || e.metaKey) return false;
    if (e.key === 'Backspace' || e.key === 'Enter') return true;
    return typeof e.key === 'string' && Array.from(e.key).length === 1;
  }
  function onKeyDown(e) {
    if (e.target !== canvas()) return;
    if (page.pasteKey(e)) {
      e.stopPropagation();
      return;
    }
    keyToGame = keyForGame(e);
    if (!keyToGame) e.stopPropagation();
  }
  function onKeyPress(e) {
    if (e.target === canvas() && !keyToGame) e.stopPropagation();
  }
  // SDL listens for keys on the canvas alone: a key let go once the canvas
  // has lost the keyboard (a click on the margin, Tab, another window, the
  // tab hidden) would stay held in the game for good. So every held key is
  // let go when the canvas or the window loses the focus, when the page is
  // hidden, and when a key is let go anywhere but on the canvas.
  function letGo() {
    if (page.ready()) page.call('keys_let_go');
  }
  function onBlur(e) {
    if (e.target === canvas() || e.target === window) letGo();
  }
  function onKeyUp(e) {
    if (e.target !== canvas()) letGo();
  }
  function onVisibility() {
    if (document.visibilityState === 'hidden') letGo();
  }

  return {
    framePassed: framePassed,
    listeners: [].concat(
      ['mousedown', 'mouseup', 'mousemove', 'touchstart', 'touchmove', 'touchend', 'touchcancel'].map(function (type) {
        return [window, type, keepFromSdl, true];
      }),
      ['pointerdown', 'pointermove', 'pointerup', 'pointercancel'].map(function (type) {
        return [window, type, onPointer, true];
      }),
      ['touchstart', 'touchmove', 'touchend', 'touchcancel'].map(function (type) {
        return [window, type, onTouch, { capture: true, passive: false }];
      }),
      [[window, 'keydown', onKeyDown, true], [window, 'keypress', onKeyPress, true],
       [window, 'keyup', onKeyUp, true], [window, 'blur', onBlur, true],
       [document, 'visibilitychange', onVisibility, false]]),
    api: { listenForControls: listenForControls, textBox: textBox },
  };
}
