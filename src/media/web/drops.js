// Drops: a file dropped anywhere on the page, as on the desktop's window.
// The whole page takes dropped files, so a browser never leaves the game to
// show one; each is handed to the game (files.js) and goes to it as the
// desktop's drop does. Files dropped before the game runs are refused.
function leapwickDrops(page, files) {
  var dropsTaken = false;
  function hasFiles(e) {
    return e.dataTransfer && Array.prototype.indexOf.call(e.dataTransfer.types || [], 'Files') >= 0;
  }
  function onDragOver(e) {
    if (!hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = dropsTaken ? 'copy' : 'none';
  }
  function onDrop(e) {
    if (!hasFiles(e)) return;
    e.preventDefault();
    if (!dropsTaken) return;
    Array.prototype.forEach.call(e.dataTransfer.files, function (file) {
      var p = page.cString(files.handFile('dropped', file));
      if (!p) return;
      page.call('dropped', p);
      _free(p);
    });
    page.wake();
  }
  return {
    listeners: [[window, 'dragover', onDragOver, false], [window, 'drop', onDrop, false]],
    api: { listenForDrops: function () { dropsTaken = true; } },
  };
}
