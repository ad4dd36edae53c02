// Drives one browser showing Leapwick's page, for the browser lane (tests/web,
// Python) and the benchmark: one JSON command a line on standard input, one
// JSON answer a line on standard output ({"ok": true, ...} or {"error": "..."}).
//
//   node driver.mjs --browser chromium|firefox --executable PATH --profile DIR [--flags 'MORE FLAGS']
//
// Commands (coordinates are the game's own: pixels of the 900 x 600 canvas,
// at the pixel's centre on the canvas as the page shows it now, at any size):
//   {"op": "open", "url": U}                 load the page; answers once the canvas is there
//   {"op": "shot"}                           the canvas as the browser shows it, in the screen's
//                                            pixels: {"png": base64}
//   {"op": "page_shot"}                      the whole viewport as the browser shows it: {"png": base64}
//   {"op": "bitmap"}                         the canvas's own 900 x 600 pixels (toDataURL): {"png": base64}
//   {"op": "move", "x", "y"} / {"op": "down"} / {"op": "up"}     the mouse
//   {"op": "click_page", "x", "y"}           a click at CSS pixel (x, y) of the page (the margin, say)
//   {"op": "viewport", "width", "height", "dpr", "mobile", "touch", "landscape"}
//                                            the page's viewport (Chromium: a device's, with touch; Firefox:
//                                            the window's size): {"canvas": box, "viewport": [w, h]}
//   {"op": "touchdown", "x", "y"} / {"op": "touchup"}   one finger (Chromium's emulated touch)
//   {"op": "tap", "x", "y", "hold_ms", "css"}   a finger put down there, held, lifted (css: x, y are
//                                            the page's CSS pixels; Chromium rounds a touch's to whole ones)
//   {"op": "tap_element", "selector", "hold_ms"}   a finger on an element of the page
//   {"op": "insert_text", "text"}            text as a screen's keyboard types it (Chromium)
//   {"op": "keyspec", "key", "commands"}     a key pressed with the browser's editing commands
//                                            (Chromium: Meta+V with ["paste"] is a Mac's Cmd+V)
//   {"op": "key", "keys": ["Control", "v"]}  a chord, pressed and let go in reverse order
//   {"op": "keydown", "key"} / {"op": "keyup", "key"} / {"op": "type", "text"}
//   {"op": "arm_chooser"}                    the next file chooser is the test's to answer (in Firefox:
//                                            the page's own file input, its chooser never shown)
//   {"op": "chooser_opened", "wait_ms": N}   whether it opened: {"opened": bool}
//   {"op": "chooser", "files": [paths]}      answer it (an empty list cancels)
//   {"op": "clipboard", "text": T}           puts T on the browser's clipboard as text/plain
//   {"op": "drop", "path", "x", "y"}         drags the file from outside and drops it there (Firefox:
//                                            the drag's events made in the page, the file in memory)
//   {"op": "eval", "js": "expression"}       the value of a page expression (in Chromium, not counted as
//                                            the player's gesture, as no look at a page is)
//   {"op": "init_script", "js": "code"}      runs code in every page loaded from now on, before its own
//                                            scripts: {"id"}; {"op": "remove_init_script", "id"} stops that
//   {"op": "cdp", "method", "params"}       Chromium only: a DevTools protocol command to the page (one
//                                            session, kept, so emulations last): {"result"}
//   {"op": "close"}
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { createInterface } from 'node:readline';
import puppeteer from 'puppeteer-core';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
const kind = args.browser || 'chromium';

const CHROMIUM_FLAGS = ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-default-apps', '--disable-extensions', '--mute-audio', '--enable-precise-memory-info', '--window-size=1100,800'];

let browser = null;
let page = null;
let chooser = null;
let armed = null;
let cdp = null;

async function launch() {
  if (kind === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: args.executable, headless: true, userDataDir: args.profile,
      protocol: 'webDriverBiDi', args: ['--width=1100', '--height=800'],
      extraPrefsFirefox: { 'dom.events.testing.asyncClipboard': true, 'dom.events.asyncClipboard.readText': true },
    });
  } else {
    browser = await puppeteer.launch({
      executablePath: args.executable, headless: true, userDataDir: args.profile,
      args: CHROMIUM_FLAGS.concat(args.flags ? args.flags.split(' ') : []),
      defaultViewport: { width: 1100, height: 800 }, pipe: true,
    });
  }
  page = (await browser.pages())[0] || await browser.newPage();
  if (kind === 'firefox') await page.setViewport({ width: 1100, height: 800 });
  page.on('console', (m) => process.stderr.write(`page ${m.type()}: ${m.text()}\n`));
  page.on('pageerror', (e) => process.stderr.write(`page error: ${e.message}\n`));
}

// A page expression's value. In Chromium without the user gesture that
// puppeteer's own evaluate gives every script: a test's look at the page must
// not count as the player's click (the page's file chooser asks for one).
let quiet = null;
async function evaluate(js) {
  if (kind === 'firefox') return page.evaluate(js);
  quiet = quiet || await page.createCDPSession();
  const r = await quiet.send('Runtime.evaluate', { expression: js, returnByValue: true, awaitPromise: true,
    userGesture: false });
  if (r.exceptionDetails) {
    throw new Error((r.exceptionDetails.exception && r.exceptionDetails.exception.description)
      || r.exceptionDetails.text);
  }
  return r.result.value;
}

// The canvas's box now (the page fits it to the viewport), and a game pixel's centre on it.
async function canvasBox() {
  return evaluate(`(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  })()`);
}
async function at(x, y) {
  const b = await canvasBox();
  return { x: b.x + (x + 0.5) * b.width / 900, y: b.y + (y + 0.5) * b.height / 600 };
}

const ops = {
  async open({ url }) {
    if (kind !== 'firefox') {
      const context = browser.defaultBrowserContext();
      await context.overridePermissions(new URL(url).origin, ['clipboard-read', 'clipboard-sanitized-write',
        'clipboard-write']).catch(() => {});
    }
    // Firefox: a blank page first, so nothing of the last page (its file
    // input given files through BiDi) is left to the next.
    if (kind === 'firefox') await page.goto('about:blank').catch(() => {});
    await page.goto(url, { waitUntil: 'load' });
    if (kind === 'firefox') await page.bringToFront().catch(() => {});
    await page.waitForSelector('#canvas');
    return canvasBox();
  },
  async shot() {
    // What the browser shows of the canvas, in the screen's pixels (the
    // caller brings a canvas shown at another size back to 900 x 600).
    const b = await canvasBox();
    const clip = { x: b.x, y: b.y, width: b.width, height: b.height };
    if (kind !== 'firefox') {
      // Straight through the protocol: puppeteer's screenshot runs a page
      // script first, which would count as the player's gesture.
      const shot = await quiet.send('Page.captureScreenshot', { format: 'png', clip: { ...clip, scale: 1 } });
      return { png: shot.data };
    }
    const png = await page.screenshot({ clip, encoding: 'base64', captureBeyondViewport: false });
    return { png };
  },
  async page_shot() { return { png: await page.screenshot({ encoding: 'base64' }) }; },
  async bitmap() {
    const url = await evaluate("document.getElementById('canvas').toDataURL('image/png')");
    return { png: url.slice(url.indexOf(',') + 1) };
  },
  async move({ x, y }) { const p = await at(x, y); await page.mouse.move(p.x, p.y); },
  async click_page({ x, y }) {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
  },
  async viewport({ width, height, dpr, mobile, touch, landscape }) {
    if (kind === 'firefox') {
      // Firefox: a window's size, and a device pixel ratio only when one is asked for.
      await page.setViewport({ width, height, ...(dpr ? { deviceScaleFactor: dpr } : {}) });
    } else {
      await page.setViewport({ width, height, deviceScaleFactor: dpr || 1, isMobile: !!mobile, hasTouch: !!touch,
        isLandscape: !!landscape });
    }
    // The page fits the canvas at its next resize event.
    const until = Date.now() + 10000;
    while (Date.now() < until && !await evaluate(`document.documentElement.clientWidth === ${width}
        && document.documentElement.clientHeight === ${height}`)) {
      await new Promise((r) => setTimeout(r, 50));
    }
    await new Promise((r) => setTimeout(r, 100));
    const canvas = await evaluate("!!document.getElementById('canvas')") ? await canvasBox() : null;
    return { canvas, viewport: await evaluate('[innerWidth, innerHeight]') };
  },
  async touchdown({ x, y }) { const p = await at(x, y); await page.touchscreen.touchStart(p.x, p.y); },
  async touchup() { await page.touchscreen.touchEnd(); },
  async tap({ x, y, hold_ms, css }) {
    const p = css ? { x, y } : await at(x, y);
    await page.touchscreen.touchStart(p.x, p.y);
    await new Promise((r) => setTimeout(r, hold_ms || 60));
    await page.touchscreen.touchEnd();
  },
  async tap_element({ selector, hold_ms }) {
    const b = await (await page.$(selector)).boundingBox();
    await page.touchscreen.touchStart(b.x + b.width / 2, b.y + b.height / 2);
    await new Promise((r) => setTimeout(r, hold_ms || 60));
    await page.touchscreen.touchEnd();
  },
  async insert_text({ text }) { await page.keyboard.sendCharacter(text); },
  async keyspec({ key, modifiers, commands }) {
    for (const m of modifiers || []) await page.keyboard.down(m);
    await page.keyboard.down(key, { commands: commands || [] });
    await page.keyboard.up(key);
    for (const m of [...(modifiers || [])].reverse()) await page.keyboard.up(m);
  },
  async down() { await page.mouse.down(); },
  async up() { await page.mouse.up(); },
  async key({ keys }) {
    for (const k of keys) await page.keyboard.down(k);
    for (const k of [...keys].reverse()) await page.keyboard.up(k);
  },
  async keydown({ key }) { await page.keyboard.down(key); },
  async keyup({ key }) { await page.keyboard.up(key); },
  async type({ text }) { await page.keyboard.type(text, { delay: 20 }); },
  async arm_chooser() {
    if (kind === 'firefox') {
      // Firefox under WebDriver BiDi dismisses a real chooser at once (the page
      // gets its `cancel`): the page's own file input is answered instead, as
      // a player's chooser would, its click made to open nothing.
      await page.evaluate(() => {
        if (window.leapwickChooserHeld) return;
        window.leapwickChooserHeld = true;
        const click = HTMLInputElement.prototype.click;
        HTMLInputElement.prototype.click = function () { if (this.type !== 'file') click.call(this); };
      });
      armed = page.waitForSelector('input[type=file]', { timeout: 0 }).catch(() => null);
      return;
    }
    armed = new Promise((resolve) => {
      page.waitForFileChooser({ timeout: 0 }).then(resolve, () => resolve(null));
    });
  },
  async chooser_opened({ wait_ms }) {
    const c = await Promise.race([armed, new Promise((r) => setTimeout(() => r(null), wait_ms || 5000))]);
    if (c) { chooser = c; armed = null; }
    return { opened: !!c };
  },
  async chooser({ files }) {
    const c = chooser;
    chooser = null;
    if (!c) throw new Error('no file chooser is open');
    if (kind === 'firefox') {
      // The input's files set as BiDi's input.setFiles does (its `change`
      // follows); no file: the `cancel` a closed chooser sends.
      if (files.length) await c.uploadFile(...files);
      else await c.evaluate((input) => input.dispatchEvent(new Event('cancel')));
      await c.dispose();
      return;
    }
    if (files.length) await c.accept(files);
    else await c.cancel();
  },
  async clipboard({ text }) {
    await page.evaluate(async (t) => {
      await navigator.clipboard.write([new ClipboardItem({ 'text/plain': new Blob([t], { type: 'text/plain' }) })]);
    }, text);
  },
  async drop({ path, x, y }) {
    const p = await at(x, y);
    if (kind === 'firefox') {
      // WebDriver BiDi drags no files: the file, from the disk as a drag
      // from outside gives it (an input of the driver's own, given it by
      // BiDi's input.setFiles), dropped by the drag's enter, move and drop
      // made in the page.
      const input = await page.evaluateHandle(() => {
        const i = document.createElement('input');
        i.type = 'file';
        i.style.display = 'none';
        document.documentElement.appendChild(i);
        return i;
      });
      await input.uploadFile(path);
      await page.evaluate((i, px, py) => {
        const transfer = new DataTransfer();
        transfer.items.add(i.files[0]);
        i.remove();
        const target = document.elementFromPoint(px, py) || document.body;
        for (const type of ['dragenter', 'dragover', 'drop']) {
          target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, composed: true,
            clientX: px, clientY: py, dataTransfer: transfer }));
        }
      }, input, p.x, p.y);
      await input.dispose();
      return { name: basename(path), bytes: readFileSync(path).length };
    }
    // A file dragged in from outside the page: the drag's enter, its moves
    // and the drop, through the DevTools protocol.
    const session = await page.createCDPSession();
    const data = { items: [], files: [path], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, x: p.x, y: p.y, data });
    }
    await session.detach();
    return { name: basename(path), bytes: readFileSync(path).length };
  },
  async init_script({ js }) { return { id: (await page.evaluateOnNewDocument(js)).identifier }; },
  async remove_init_script({ id }) { await page.removeScriptToEvaluateOnNewDocument(id); },
  async eval({ js }) { return { value: await evaluate(js) }; },
  async cdp({ method, params }) {
    if (kind !== 'chromium') throw new Error(`${method}: the DevTools protocol is Chromium's`);
    cdp = cdp || await page.createCDPSession();
    return { result: await cdp.send(method, params || {}) };
  },
  async close() {
    await browser.close().catch(() => {});
    browser = null;
    setImmediate(() => process.exit(0));
  },
};

await launch();
process.stdout.write(JSON.stringify({ ok: true, version: await browser.version() }) + '\n');
const lines = createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on('line', (line) => {
  queue = queue.then(async () => {
    let answer;
    try {
      const cmd = JSON.parse(line);
      const op = ops[cmd.op];
      if (!op) throw new Error(`unknown command ${cmd.op}`);
      answer = { ok: true, ...(await op(cmd)) };
    } catch (e) {
      answer = { error: String(e && e.stack || e) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  });
});
lines.on('close', () => { queue.then(() => browser && browser.close()).finally(() => process.exit(0)); });
