// Play without a network: sw.js keeps every file of this build. On a later
// visit the page comes from those files; a newer build on the server is
// looked for before the game starts and, once its worker has every file of
// it, takes over and the page loads again, wholly the new build. No page
// holds files of two builds.
(function () {
  var workers = navigator.serviceWorker;
  if (!workers || !window.isSecureContext) return;
  var within = function (ms, promise) {
    return Promise.race([promise, new Promise(function (r) { setTimeout(r, ms); })]);
  };
  var installed = function (worker) {
    return new Promise(function (resolve) {
      var look = function () {
        if (worker.state === 'installed' || worker.state === 'activating' || worker.state === 'activated') resolve(true);
        else if (worker.state === 'redundant') resolve(false);
      };
      worker.addEventListener('statechange', look);
      look();
    });
  };
  var newer = function (reg) {
    var found = reg.installing || reg.waiting ? Promise.resolve()
      : within(3000, reg.update().catch(function () {}));
    return found.then(function () {
      var worker = reg.installing || reg.waiting;
      if (!worker) return;
      return within(60000, installed(worker)).then(function (ok) {
        if (!ok) return;
        // Loads again once the new worker has the page (the game waits:
        // every file it has loaded so far is of the build that was kept).
        // While another page of the kept build is open the new one waits
        // (it says so), and this page plays the kept build too.
        return within(10000, new Promise(function (resolve) {
          if (workers.controller === worker) location.reload();
          workers.addEventListener('controllerchange', function () { location.reload(); });
          var answer = new MessageChannel();
          answer.port1.onmessage = function (e) { if (!e.data) resolve(); };
          worker.postMessage('leapwick-take-over', [answer.port2]);
        }));
      });
    });
  };
  var returning = !!workers.controller;
  var checked = workers.register('sw.js').then(function (reg) {
    return returning ? newer(reg) : undefined;
  }).catch(function (e) { console.warn('leapwick: no play without a network (' + e + ')'); });
  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    addRunDependency('leapwick-build');
    checked.then(function () { removeRunDependency('leapwick-build'); });
  });
})();
