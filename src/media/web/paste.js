// Paste: SDL 2.26 in a browser has no clipboard, and cancels the browser's
// default for Ctrl+key, so no paste would come. Ctrl+V on the canvas is kept
// from SDL (with the browser's keys, input.js), the browser pastes, and the
// text goes to the game with the key press. Where no paste event follows,
// the key press still reaches the game, with nothing to paste. A paste from
// the screen's keyboard (its clipboard key, or a long press) comes the same way.
function leapwickPaste(page) {
  var pasteTimer = null;
  // Ctrl+V, and Cmd+V as a Mac pastes.
  function isPasteKey(e) {
    return (e.ctrlKey || e.metaKey) && !e.altKey && (e.keyCode === 86 || e.key === 'v' || e.key === 'V');
  }
  // A key press on the canvas: whether it is the paste key (the paste, or
  // nothing, follows).
  function pasteKey(e) {
    if (!isPasteKey(e)) return false;
    if (pasteTimer !== null) clearTimeout(pasteTimer);
    pasteTimer = setTimeout(function () { pasteTimer = null; deliverPaste(null); }, 200);
    return true;
  }
  function deliverPaste(text) {
    if (pasteTimer !== null) { clearTimeout(pasteTimer); pasteTimer = null; }
    if (text === null) {
      page.call('paste', 0, 0, 0);
    } else {
      var n = lengthBytesUTF8(text);
      var p = _malloc(n + 1);
      if (!p) return;
      stringToUTF8(text, p, n + 1);
      page.call('paste', p, n, 1);
      _free(p);
    }
    page.wake();
  }
  function onPaste(e) {
    if (pasteTimer === null) return;
    e.preventDefault();
    // The text, whatever targets the clipboard's owner offers: WebKit lists
    // no 'text/plain' among the types for an ordinary program's text, and
    // gives it all the same.
    var data = e.clipboardData;
    var has = data && Array.prototype.indexOf.call(data.types, 'text/plain') >= 0;
    var text = data ? data.getData('text/plain') : '';
    deliverPaste(has || text ? text : null);
  }
  function pasteFromKeys(e) {
    e.preventDefault();
    e.stopPropagation();
    var data = e.clipboardData;
    var text = data ? data.getData('text/plain') : '';
    deliverPaste(text ? text : null);
  }
  return {
    pasteKey: pasteKey,
    pasteFromKeys: pasteFromKeys,
    listeners: [[document, 'paste', onPaste, false]],
  };
}
