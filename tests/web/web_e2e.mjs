/* web_e2e.mjs - the web viewer's page in headless Chromium, driven through
 * its DevTools protocol by puppeteer-core, served by python3 -m http.server.
 *
 * Every canvas screenshot is compared pixel for pixel with fmprender's
 * picture of the same view, layer, passes and tick (--depth 32); a drag, the
 * arrow keys, a hover, a layer and the passes each change what they should;
 * refused maps show the fault fmpinfo reports for them; the frame of a full
 * 640 x 480 view is timed against webframe_native's. Run by web_e2e.sh,
 * which passes the paths. Prints one line a check and a closing count. */
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

/* ----------------------------------------------------------- arguments */

const opt = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) opt[process.argv[i].slice(2)] = process.argv[i + 1];
const require = createRequire(path.resolve(opt.modules, 'package.json'));
const puppeteer = require('puppeteer-core');
const { PNG } = require('pngjs');

/* The page and the test's maps lie in one folder, which the server shows. */
const root = path.dirname(path.resolve(opt.page));
const urlOf = (file) => '/' + path.relative(root, path.resolve(file)).split(path.sep).join('/');
const pageUrl = urlOf(path.join(opt.page, 'index.html'));
const maps = path.join(opt.out, 'maps');
const shots = path.join(opt.out, 'shots');
fs.mkdirSync(shots, { recursive: true });

/* -------------------------------------------------------------- checks */

let passed = 0, failed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok - ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}: ${e && e.message ? e.message : e}`);
  }
}
function expect(cond, what) {
  if (!cond) throw new Error(what);
}
function expectEq(got, want, what) {
  if (got !== want) throw new Error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

/* ------------------------------------------------------------ pictures */

const decode = (buf) => PNG.sync.read(buf);
let nshot = 0;

/* fmprender's picture of the view of map: {x, y, w, h, ticks, layer, fg}. */
function fmprender(map, v) {
  const out = path.join(shots, `fmprender-${++nshot}.png`);
  const args = [map, '-o', out, '--view', `${v.x},${v.y},${v.w},${v.h}`, '--depth', '32',
    '--ticks', String(v.ticks || 0)];
  if (v.layer !== undefined) args.push('--layer', String(v.layer));
  if (v.fg !== undefined) args.push('--fg', v.fg);
  execFileSync(opt.fmprender, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  return decode(fs.readFileSync(out));
}

/* The number of pixels of a (zoom times the size of b, each pixel of b a
 * zoom x zoom square) whose colour is not b's; throws on another size. */
function differing(a, b, zoom = 1) {
  if (a.width !== b.width * zoom || a.height !== b.height * zoom)
    throw new Error(`the picture is ${a.width}x${a.height}, want ${b.width * zoom}x${b.height * zoom}`);
  let n = 0, first = null;
  for (let y = 0; y < a.height; y++)
    for (let x = 0; x < a.width; x++) {
      const i = (y * a.width + x) * 4, j = (Math.floor(y / zoom) * b.width + Math.floor(x / zoom)) * 4;
      if (a.data[i] !== b.data[j] || a.data[i + 1] !== b.data[j + 1] || a.data[i + 2] !== b.data[j + 2] ||
          a.data[i + 3] !== 255) {
        if (!first) first = `${x},${y}: ${[...a.data.slice(i, i + 4)]} vs ${[...b.data.slice(j, j + 3)]}`;
        n++;
      }
    }
  return { n, first };
}

function expectSame(a, b, what, zoom = 1) {
  const d = differing(a, b, zoom);
  if (d.n) throw new Error(`${what}: ${d.n} pixels differ, the first at ${d.first}`);
}

/* ------------------------------------------------------------- the page */

let server, browser, page;

async function startServer() {
  server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', root, '0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  server.stderr.resume();
  const port = await new Promise((resolve, reject) => {
    let text = '';
    const t = setTimeout(() => reject(new Error('the static server did not start')), 15000);
    server.stdout.on('data', (d) => {
      text += d;
      const m = /port (\d+)/.exec(text);
      if (m) {
        clearTimeout(t);
        resolve(Number(m[1]));
      }
    });
    server.on('exit', (c) => reject(new Error(`the static server ended (${c})`)));
  });
  server.stdout.resume();
  return `http://127.0.0.1:${port}`;
}

async function startBrowser() {
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  /* Chromium's sandbox cannot start as root; users are not. */
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: opt.browser,
    headless: true,
    pipe: true,
    args: flags,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'web-e2e-chromium-')),
    defaultViewport: { width: 1000, height: 700, deviceScaleFactor: 1 },
  });
}

const state = () => page.evaluate(() => window.mapViewer.state);

/* Waits until the page has drawn what it was last told to. */
async function settled() {
  await page.waitForFunction(() => window.mapViewer && !window.mapViewer.state.dirty);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function shown() {
  await page.waitForFunction(() => window.mapViewer && window.mapViewer.state.shown, { timeout: 15000 });
  await settled();
}

async function refused() {
  await page.waitForFunction(() => document.querySelector('#message.fault') &&
    !document.querySelector('#message').hidden, { timeout: 15000 });
}

async function load(query) {
  await page.goto(`${base}${pageUrl}${query}`);
}

async function pause() {
  const s = await state();
  if (!s.paused) await page.click('#pause');
  await settled();
  return state();
}

async function canvasShot(file) {
  const el = await page.$('#view');
  const buf = await el.screenshot({ type: 'png', path: path.join(shots, file) });
  return decode(Buffer.from(buf));
}

async function canvasBox() {
  return page.evaluate(() => {
    const r = document.getElementById('view').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
}

/* The canvas against fmprender's picture of the page's present view. */
async function expectCanvasIsFmprender(map, file, extra = {}) {
  const s = await state();
  const want = fmprender(map, { x: s.scrollx, y: s.scrolly, w: s.w, h: s.h, ticks: s.ticks, ...extra });
  expectSame(await canvasShot(file), want, `${file} at view ${s.scrollx},${s.scrolly} tick ${s.ticks}`,
    s.zoom);
  return s;
}

const statusCell = () => page.$eval('#status-cell', (e) => e.textContent);

async function hover(vx, vy) {
  const b = await canvasBox();
  const s = await state();
  await page.mouse.move(b.x + vx * s.zoom + s.zoom / 2, b.y + vy * s.zoom + s.zoom / 2);
  return statusCell();
}

/* The text the fault box shows in its row named term. */
const faultField = (term) => page.$eval(`#message dd[data-field="${term}"]`, (e) => e.textContent);

/* ----------------------------------------------------------- the checks */

async function sampleLevel() {
  const sample = path.join(opt.assets, 'sample.fmp');
  await load('?map=maps/sample.fmp');
  await check('the sample level, from ?map=, equals fmprender\'s picture', async () => {
    await shown();
    const s = await pause();
    expectEq(s.name, 'sample.fmp', 'name');
    expect(s.w > 600 && s.h > 400, `a view of ${s.w}x${s.h}`);
    await expectCanvasIsFmprender(sample, 'sample-0.png');
  });
  await check('a drag scrolls the map by the distance dragged', async () => {
    const b = await canvasBox();
    await page.mouse.move(b.x + 500, b.y + 300);
    await page.mouse.down();
    await page.mouse.move(b.x + 420, b.y + 260, { steps: 4 });
    await page.mouse.move(b.x + 350, b.y + 230, { steps: 4 });
    await page.mouse.up();
    await settled();
    const s = await state();
    expectEq(`${s.scrollx},${s.scrolly}`, '150,70', 'the scroll position');
    await expectCanvasIsFmprender(sample, 'sample-drag.png');
  });
  await check('the arrow keys scroll by 16 map pixels, with Shift by 64', async () => {
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.down('Shift');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.up('Shift');
    await page.keyboard.press('ArrowUp');
    await settled();
    const s = await state();
    expectEq(`${s.scrollx},${s.scrolly}`, '182,118', 'the scroll position');
    await expectCanvasIsFmprender(sample, 'sample-keys.png');
    for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowUp');
    await settled();
    expectEq((await state()).scrolly, 0, 'the view stops at the top edge');
  });
  await check('Step shows the next tick', async () => {
    const before = await state();
    await page.click('#step');
    await settled();
    const s = await state();
    expectEq(s.ticks, before.ticks + 1, 'ticks');
    expect(s.paused, 'the animations stay paused');
    await expectCanvasIsFmprender(sample, 'sample-step.png');
  });
  await check('zoom 2x shows the view twice the size, and the hover finds its cells', async () => {
    await page.select('#zoom', '2');
    await settled();
    const s = await state();
    expectEq(s.zoom, 2, 'zoom');
    const b = await canvasBox();
    expectEq(`${b.w}x${b.h}`, `${s.w * 2}x${s.h * 2}`, 'the canvas on the page');
    await expectCanvasIsFmprender(sample, 'sample-zoom2.png');
    const text = await hover(100, 50);
    const col = Math.floor((s.scrollx + 100) / 32), row = Math.floor((s.scrolly + 50) / 32);
    expect(text.startsWith(`cell ${col},${row} value `), `the status says "${text}", want cell ${col},${row}`);
    expect(text.includes(`(map pixel ${s.scrollx + 100},${s.scrolly + 50})`), `the status says "${text}"`);
  });
  await check('Save PNG saves the view at its own size', async () => {
    const dir = path.join(opt.out, 'downloads');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    const s = await state();
    await page.click('#save');
    const want = `sample-${s.scrollx}-${s.scrolly}-layer0.png`;
    const file = path.join(dir, want);
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
    expect(fs.existsSync(file), `no ${want} in ${fs.readdirSync(dir).join(', ') || 'the download folder'}`);
    expectSame(decode(fs.readFileSync(file)),
      fmprender(sample, { x: s.scrollx, y: s.scrolly, w: s.w, h: s.h, ticks: s.ticks }), want);
    await page.select('#zoom', '1');
  });
}

async function animatedMap() {
  const anim = path.join(maps, 'anim.fmp');
  await load('');
  await check('a map from the file chooser runs its animations at the rate set', async () => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label.open')]);
    await chooser.accept([anim]);
    await shown();
    await page.$eval('#rate', (e) => {
      e.value = '240';
      e.dispatchEvent(new Event('change'));
    });
    await page.waitForFunction(() => window.mapViewer.state.ticks >= 24, { timeout: 20000 });
    await page.click('#view'); /* the keys go to the map */
    await page.keyboard.press(' ');
    await settled();
    const s = await state();
    expect(s.paused && s.rate === 240, 'paused by Space, at 240 ticks/s');
    const at0 = fmprender(anim, { x: 0, y: 0, w: s.w, h: s.h });
    const shot = await canvasShot('anim-running.png');
    expect(differing(shot, at0).n > 0, 'the picture is the same as at tick 0');
    await expectCanvasIsFmprender(anim, 'anim-paused.png');
    const ticks = s.ticks;
    await new Promise((r) => setTimeout(r, 300));
    expectEq((await state()).ticks, ticks, 'ticks while paused');
  });
  await check('layer 1 chosen shows layer 1', async () => {
    const before = await canvasShot('anim-layer0.png');
    await page.select('#layer', '1');
    await settled();
    const s = await expectCanvasIsFmprender(anim, 'anim-layer1.png', { layer: 1 });
    expectEq(s.layer, 1, 'layer');
    expect(differing(await canvasShot('anim-layer1.png'), before).n > 0, 'layer 1 looks like layer 0');
  });
  await check('the foreground passes follow their boxes', async () => {
    await page.click('#pass-fg1');
    await page.click('#pass-fg2');
    await settled();
    await expectCanvasIsFmprender(anim, 'anim-fg-all.png', { layer: 1, fg: 'all' });
    for (const k of ['fg0', 'fg1', 'fg2']) await page.click(`#pass-${k}`);
    await settled();
    await expectCanvasIsFmprender(anim, 'anim-fg-none.png', { layer: 1, fg: 'none' });
  });
  await check('a refused map replaces the one shown by its fault', async () => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label.open')]);
    await chooser.accept([path.join(maps, 'cut.fmp')]);
    await refused();
    expect(await page.$eval('#view', (e) => e.hidden), 'the canvas is still shown');
    expect(!(await state()).shown, 'the page still holds a map');
    expect((await faultField('error')).startsWith('MAPERR_BADFILE (2)'), 'the fault named');
  });
}

async function staggeredMap() {
  const stagger = path.join(maps, 'stagger.fmp');
  await load('');
  await check('a staggered map dropped on the page equals fmprender\'s picture', async () => {
    await page.waitForFunction(() => window.mapViewer && window.mapViewer.state.ready);
    await page.evaluate(async (url) => {
      const bytes = await (await fetch(url)).arrayBuffer();
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'stagger.fmp'));
      document.getElementById('area').dispatchEvent(
        new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, urlOf(stagger));
    await shown();
    await pause();
    expectEq((await state()).name, 'stagger.fmp', 'name');
    await expectCanvasIsFmprender(stagger, 'stagger-0.png');
  });
  await check('the hover names the cell the click mask gives a point', async () => {
    const rows = [
      [192, 96, 'cell 3,6 value 2 block 2 gfx 4,-,-,- flags solid,collide2 user 4242,0,0,0,0,0,7 '],
      [162, 82, 'cell 2,5 value 0 block 0 gfx 2,-,-,- flags none '],
      [221, 109, 'cell 3,7 value 0 block 0 '],
    ];
    for (const [x, y, want] of rows) {
      const text = await hover(x, y);
      expect(text.startsWith(want), `at ${x},${y} the status says "${text}", want "${want}..."`);
    }
    await page.mouse.move(5, 5); /* off the canvas */
    expectEq(await statusCell(), '\u00a0', 'the status off the canvas');
  });
  await check('layer 1 and the rows pass on a staggered map', async () => {
    await page.select('#layer', '1');
    await settled();
    const text = await hover(224, 112);
    expect(text.startsWith('cell 3,7 value 1 block 1 gfx 3,-,-,- flags solid '), `the status says "${text}"`);
    await page.mouse.move(5, 5);
    await expectCanvasIsFmprender(stagger, 'stagger-layer1.png', { layer: 1 });
    await page.select('#layer', '0');
    const b = await canvasBox();
    await page.mouse.move(b.x + 300, b.y + 300);
    await page.mouse.down();
    await page.mouse.move(b.x + 280, b.y + 220, { steps: 4 });
    await page.mouse.up();
    await page.mouse.move(5, 5);
    await page.click('#pass-rows');
    await settled();
    const s = await state();
    expect(s.scrolly > 0, 'dragged down the map');
    await expectCanvasIsFmprender(stagger, 'stagger-norows.png', { layer: 0, fg: 'none' });
  });
  await check('the isometric example equals fmprender\'s picture', async () => {
    await load('?map=maps/iso.fmp');
    await shown();
    await pause();
    await expectCanvasIsFmprender(path.join(opt.assets, 'iso.fmp'), 'iso.png');
  });
}

/* The module draws with the core's WebAssembly vector kernels; the plain
 * set is their reference. Both draw views of every map, layer and pass
 * set, narrow and wide, on and off the block grid, cut at the map's
 * edges; the frames must be the same to the byte. */
async function vectorKernels() {
  const files = [['sample', 'maps/sample.fmp'], ['isometric', 'maps/iso.fmp'],
    ['animated', urlOf(path.join(maps, 'anim.fmp'))], ['staggered', urlOf(path.join(maps, 'stagger.fmp'))]];
  for (const [what, url] of files) {
    await check(`${what}: the vector kernels draw what the plain ones draw`, async () => {
      await load(`?map=${encodeURIComponent(url)}`);
      await shown();
      await pause();
      const r = await page.evaluate(() => {
        const M = window.mapViewer.module, info = window.mapViewer.state.info;
        const sizes = [[1, 1], [2, 37], [3, 5], [5, 64], [7, 3], [33, 17], [100, 250], [640, 480]];
        let seed = 12345, views = 0;
        const rand = (n) => {
          seed = (seed * 1103515245 + 12345) % 2147483648;
          return seed % Math.max(1, n);
        };
        const names = new Set();
        const draw = (plain) => {
          names.add(M.UTF8ToString(M._wv_kernels(plain)));
          const p = M._wv_draw(), n = M._wv_view_w() * M._wv_view_h() * 4;
          return M.HEAPU8.slice(p, p + n);
        };
        for (const layer of info.layers)
          for (const passes of [31, 1, 2 | 4 | 8 | 16, 14])
            for (const [w, h] of sizes) {
              M._wv_set_layer(layer);
              M._wv_set_passes(passes);
              M._wv_set_area(w, h);
              M._wv_scroll_to(rand(info.fullw - w + 1), rand(info.fullh - h + 1));
              const a = draw(0), b = draw(1);
              views++;
              for (let i = 0; i < a.length; i++)
                if (a[i] !== b[i])
                  return { bad: `layer ${layer} passes ${passes} view ${M._wv_scroll_x()},` +
                    `${M._wv_scroll_y()},${w},${h}: byte ${i} is ${a[i]}, the plain set's ${b[i]}` };
            }
        M._wv_kernels(0);
        return { views, names: [...names] };
      });
      expect(!r.bad, r.bad);
      expectEq(r.names.join(','), 'simd128,plain', 'the kernel sets drawn with');
    });
  }
}

async function refusedMaps() {
  for (const name of ['cut.fmp', 'version.fmp', 'notamap.fmp']) {
    await check(`${name}: the page shows the core's fault, as fmpinfo reports it`, async () => {
      const file = path.join(maps, name);
      /* From standard input fmpinfo reads the map as an image in memory,
       * as the page does, and its words are those of an image. */
      let report;
      try {
        execFileSync(opt.fmpinfo, ['--json', '-'],
          { input: fs.readFileSync(file), stdio: ['pipe', 'pipe', 'ignore'] });
        throw new Error('fmpinfo finds the map valid');
      } catch (e) {
        if (!e.stdout) throw e;
        report = JSON.parse(e.stdout.toString()).verdict;
      }
      await load(`?map=${encodeURIComponent(urlOf(file))}`);
      await refused();
      expect(await page.$eval('#view', (e) => e.hidden), 'the canvas is shown');
      const f = report.fault;
      expectEq(await faultField('error'), `${report.errorname} (${report.error}): ${report.meaning}`, 'error');
      const where = await faultField('where');
      if (f.chunk !== null) expect(where.includes(`chunk ${f.chunk} "${f.tag}"`), `where: "${where}"`);
      if (f.offset !== null) expect(where.includes(`byte ${f.offset}`), `where: "${where}"`);
      expectEq(await faultField('what'), report.message, 'what');
    });
  }
  await check('a map the viewer cannot draw, and one the server lacks, say why', async () => {
    await load(`?map=${encodeURIComponent(urlOf(path.join(maps, 'nolayer.fmp')))}`);
    await refused();
    expectEq(await faultField('what'), 'the map has no layer to show', 'what');
    await load('?map=no-such-map.fmp');
    await refused();
    const what = await faultField('what');
    expect(what.includes('404'), `what: "${what}"`);
    expect(await page.$eval('#view', (e) => e.hidden), 'the canvas is shown');
  });
}

/* The frame of a full 640 x 480 view of the benchmark map at its offsets.
 * Like for like, the module's drawing into its buffer against
 * webframe_native's (the same frame, built natively) is the figure with
 * the target; the page's whole frame adds the copy into the canvas, which a
 * native program's buffer does not pay, and is printed beside it. A shared
 * machine runs faster and slower for seconds at a time, so the two are
 * timed in turns, PAIRS times 400 frames each, and each pair gives a
 * ratio; the medians count. Printed, never failed on: a timing is no test. */
const PAIRS = 15;
async function benchmark() {
  if (!opt.native) {
    console.log('web_e2e: benchmark skipped: webframe_native was not built (bench/)');
    return;
  }
  const map = path.join(maps, 'bench.fmp');
  execFileSync(opt.native, ['--write-map', map]);
  const native = () =>
    JSON.parse(execFileSync(opt.native, [map, '--frames', '400', '--reps', '1']).toString());
  const median = (a) => a.slice().sort((p, q) => p - q)[a.length >> 1];
  await check('benchmark: a full 640x480 view against the native renderer', async () => {
    await load(`?map=${encodeURIComponent(urlOf(map))}`);
    await shown();
    await pause();
    const offsets = native().offsets;
    const webs = [], natives = [];
    for (let k = 0; k < PAIRS; k++) {
      webs.push(await page.evaluate((offs, warm) => window.mapViewer.bench(offs, 400, 1, 640, 480, warm),
        offsets, k ? 0 : 1500));
      natives.push(native());
    }
    expectEq(webs[0].view.join('x'), '640x480', 'the view timed');
    const draw = median(webs.map((w) => w.draw_us)), frame = median(webs.map((w) => w.frame_us));
    const nat = median(natives.map((n) => n.frame_us));
    const plain = median(natives.map((n) => n.frame_plain_us));
    const ratio = median(webs.map((w, k) => w.draw_us / natives[k].frame_us));
    const ratioPage = median(webs.map((w, k) => w.frame_us / natives[k].frame_us));
    const copied = median(natives.map((n) => n.frame_copy_us));
    const ratioShown = median(webs.map((w, k) => w.frame_us / natives[k].frame_copy_us));
    fs.writeFileSync(path.join(opt.out, 'bench.json'),
      JSON.stringify({ draw_us: draw, page_frame_us: frame, native_us: nat, native_plain_us: plain,
        native_copy_us: copied, ratio, ratio_page: ratioPage, ratio_shown: ratioShown, web: webs,
        native: natives }, null, 1) + '\n');
    const us = (t) => `${t.toFixed(1)} us`;
    console.log('web_e2e: benchmark: a full 640x480 view of a plain map of 32x32 blocks ' +
      `(background and first foreground), medians of ${PAIRS} turns of 400 frames each`);
    console.log(`web_e2e:   WebAssembly drawing ${us(draw)}; native ${us(nat)} ` +
      `(${natives[0].kernels} kernels), ${us(plain)} (plain kernels)`);
    console.log(`web_e2e:   ratio ${ratio.toFixed(2)}x, target <= 2x: ${ratio <= 2 ? 'met' : 'NOT met'}`);
    console.log(`web_e2e:   the page's whole frame, with putImageData into the canvas: ${us(frame)}, ` +
      `${ratioPage.toFixed(2)}x the native frame, ${ratioShown.toFixed(2)}x the native frame ` +
      `with one copy of its buffer (${us(copied)})`);
  });
}

/* -------------------------------------------------------------- running */

let base;
try {
  base = await startServer();
  browser = await startBrowser();
  page = await browser.newPage();
  page.on('pageerror', (e) => {
    failed++;
    console.log(`not ok - the page threw: ${e.message}`);
  });
  if (opt.only !== 'bench') {
    await sampleLevel();
    await animatedMap();
    await staggeredMap();
    await vectorKernels();
    await refusedMaps();
  }
  await benchmark();
} catch (e) {
  failed++;
  console.log(`not ok - the test could not go on: ${e && e.stack ? e.stack : e}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server) server.kill();
}
console.log(`web_e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
