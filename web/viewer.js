/* viewer.js - the map viewer's page: opens a map (file chooser, a file
 * dropped on the page, ?map=URL) in the WebAssembly module (mapview.js, the
 * engine's core and exports.h's calls), draws its frames into the canvas,
 * and turns the controls, the mouse and the keys into calls on the module.
 *
 * Units: "view pixels" are pixels of the frame the module draws (the
 * canvas's own pixels); on the page each is zoom x zoom screen pixels.
 * "Map pixels" are the module's scroll coordinates. */
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('view');
  /* Every pixel the module draws is opaque; an opaque canvas takes them
   * faster. */
  const ctx = canvas.getContext('2d', { alpha: false });
  const SCROLL_STEP = 16; /* map pixels an arrow key scrolls */
  const SCROLL_FAST = 4; /* factor of Shift */
  const MAX_TICKS_FRAME = 30; /* ticks run at most in one frame; the rest is dropped */
  const PASS = { bg: 1, fg0: 2, fg1: 4, fg2: 8, rows: 16 };

  let M = null; /* the module */
  const st = {
    shown: false, /* a map is open and drawn */
    name: '', /* its file name */
    info: null, /* wv_info() */
    zoom: 1,
    rate: 30, /* ticks per second */
    paused: false,
    debt: 0, /* ticks owed, fractions carried to the next frame */
    last: 0, /* time of the last animation frame, ms */
    dirty: false, /* the frame must be drawn again */
    frames: 0, /* frames drawn since the page opened */
    pointer: null, /* {vx, vy}: the view pixel under the mouse, or null */
    drag: null, /* {x, y, sx, sy}: where a drag began (client pixels, scroll) */
    refusal: null, /* the last refusal shown */
  };

  const json = (p) => JSON.parse(M.UTF8ToString(p));

  /* ------------------------------------------------------------ messages */

  /* Replaces the canvas by a message: a heading and rows of term and text,
   * all set as text (a map's words are never markup). */
  function showMessage(heading, rows, fault) {
    canvas.hidden = true;
    const box = $('message');
    box.replaceChildren();
    box.className = fault ? 'fault' : '';
    const h = document.createElement('h2');
    h.textContent = heading;
    box.append(h);
    const dl = document.createElement('dl');
    for (const [term, text] of rows) {
      const dt = document.createElement('dt');
      const dd = document.createElement('dd');
      dt.textContent = term;
      dd.textContent = text;
      dd.dataset.field = term;
      dl.append(dt, dd);
    }
    box.append(dl);
    box.hidden = false;
  }

  /* Where a refused map is at fault, in words: the chunk, the byte, and the
   * layer, cell, record or frame where the core names one. */
  function faultPlace(r) {
    const parts = [];
    if (r.chunk >= 0) parts.push(`chunk ${r.chunk} "${r.tag}"`);
    if (r.offset >= 0) parts.push(`byte ${r.offset}`);
    if (r.layer >= 0) parts.push(`layer ${r.layer}`);
    if (r.cellx >= 0) parts.push(`cell ${r.cellx},${r.celly}`);
    if (r.blockrecord >= 0) parts.push(`block record ${r.blockrecord}`);
    if (r.animrecord >= 0) parts.push(`animation record ${r.animrecord}`);
    if (r.animframe >= 0) parts.push(`frame value ${r.animframe}`);
    return parts.length ? parts.join(', ') : 'the file as a whole';
  }

  function showRefusal(name, r) {
    st.refusal = r;
    const rows = [];
    if (r.by === 'core') {
      rows.push(['error', `${r.name} (${r.code}): ${r.meaning}`]);
      rows.push(['where', faultPlace(r)]);
      rows.push(['what', r.text]);
    } else {
      if (r.code) rows.push(['error', `${r.name} (${r.code}): ${r.meaning}`]);
      rows.push(['what', r.text]);
    }
    showMessage(`${name}: this map cannot be shown`, rows, true);
  }

  /* ------------------------------------------------------------- the map */

  /* Opens the bytes of a map file named name; shows it, or why it cannot be. */
  function openBytes(bytes, name) {
    st.name = name;
    $('name').textContent = name;
    const ptr = M._malloc(bytes.length || 1);
    if (!ptr) {
      close();
      showMessage(`${name}: this map cannot be shown`,
        [['what', `the file's ${bytes.length} bytes do not fit in the page's memory`]], true);
      return false;
    }
    M.HEAPU8.set(bytes, ptr);
    const rc = M._wv_open(ptr, bytes.length);
    M._free(ptr);
    if (rc !== 0) {
      close();
      showRefusal(name, json(M._wv_refusal()));
      return false;
    }
    st.info = json(M._wv_info());
    st.refusal = null;
    st.shown = true;
    st.debt = 0;
    st.pointer = null;
    const layer = $('layer');
    layer.replaceChildren();
    for (const l of st.info.layers) {
      const o = document.createElement('option');
      o.value = String(l);
      o.textContent = `layer ${l}`;
      layer.append(o);
    }
    layer.value = String(M._wv_layer());
    layer.disabled = st.info.layers.length < 2;
    $('passes').disabled = false;
    for (const k of ['fg0', 'fg1', 'fg2']) $(`pass-${k}`).disabled = st.info.staggered;
    $('pass-rows').disabled = !st.info.staggered;
    applyPasses();
    $('save').disabled = false;
    $('message').hidden = true;
    canvas.hidden = false;
    layout();
    return true;
  }

  function close() {
    M._wv_close();
    st.shown = false;
    st.info = null;
    st.pointer = null;
    st.drag = null;
    $('layer').replaceChildren();
    $('layer').disabled = true;
    $('passes').disabled = true;
    $('save').disabled = true;
    $('status-view').textContent = '\u00a0';
    $('status-cell').textContent = '\u00a0';
  }

  async function openFile(file) {
    try {
      openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
    } catch (e) {
      close();
      showMessage(`${file.name}: this file cannot be read`, [['what', String(e)]], true);
    }
  }

  async function openUrl(url) {
    const name = decodeURIComponent(url.split('/').pop().split('?')[0]) || url;
    try {
      const res = await fetch(url);
      if (!res.ok) throw new Error(`the server answered ${res.status} ${res.statusText}`);
      openBytes(new Uint8Array(await res.arrayBuffer()), name);
    } catch (e) {
      close();
      $('name').textContent = name;
      showMessage(`${url}: this map cannot be fetched`, [['what', e.message || String(e)]], true);
    }
  }

  /* ------------------------------------------------------------ the view */

  /* The frame for the area the page gives the map, at the zoom. */
  function layout() {
    if (!st.shown) return;
    const area = $('area');
    /* The canvas starts on a whole device pixel, so that its pixels are
     * shown as they are, never resampled. */
    const r = area.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    const dx = (Math.ceil(r.left * dpr) - r.left * dpr) / dpr;
    const dy = (Math.ceil(r.top * dpr) - r.top * dpr) / dpr;
    canvas.style.left = `${dx}px`;
    canvas.style.top = `${dy}px`;
    const w = Math.max(1, Math.floor((area.clientWidth - dx) / st.zoom));
    const h = Math.max(1, Math.floor((area.clientHeight - dy) / st.zoom));
    M._wv_set_area(w, h);
    const vw = M._wv_view_w(), vh = M._wv_view_h();
    if (canvas.width !== vw || canvas.height !== vh) {
      canvas.width = vw;
      canvas.height = vh;
    }
    canvas.style.width = `${vw * st.zoom}px`;
    canvas.style.height = `${vh * st.zoom}px`;
    st.dirty = true;
  }

  function setZoom(z) {
    z = Math.min(3, Math.max(1, z | 0));
    if (z === st.zoom) return;
    /* The map pixel at the view's centre stays there. */
    const vw = M._wv_view_w(), vh = M._wv_view_h();
    const cx = M._wv_scroll_x() + vw / 2, cy = M._wv_scroll_y() + vh / 2;
    st.zoom = z;
    $('zoom').value = String(z);
    layout();
    M._wv_scroll_to(Math.round(cx - M._wv_view_w() / 2), Math.round(cy - M._wv_view_h() / 2));
    st.pointer = null;
  }

  function scrollTo(x, y) {
    M._wv_scroll_to(Math.round(x), Math.round(y));
    st.dirty = true;
  }

  function applyPasses() {
    let p = 0;
    for (const k of Object.keys(PASS)) if ($(`pass-${k}`).checked) p |= PASS[k];
    M._wv_set_passes(p);
    st.dirty = true;
  }

  function gfxText(g) {
    return g.map((n) => (n < 0 ? '-' : String(n))).join(',');
  }

  function updateStatus() {
    const ticks = M._wv_ticks();
    $('status-view').textContent =
      `view ${M._wv_scroll_x()},${M._wv_scroll_y()} ${M._wv_view_w()}x${M._wv_view_h()}` +
      `  layer ${M._wv_layer()}  zoom ${st.zoom}x  ` +
      (st.paused ? `anim paused at tick ${ticks}` : `anim ${st.rate} ticks/s, tick ${ticks}`);
    let line = '\u00a0';
    if (st.pointer) {
      const c = json(M._wv_cell(st.pointer.vx, st.pointer.vy));
      line = !c.inside
        ? 'off the map'
        : `cell ${c.col},${c.row} value ${c.value} block ${c.block} gfx ${gfxText(c.gfx)}` +
          ` flags ${c.flagwords} user ${c.user.join(',')}  (map pixel ${c.mapx},${c.mapy})`;
    }
    $('status-cell').textContent = line;
  }

  /* Draws the frame into the canvas: the module's pixels straight into an
   * ImageData over its memory (a new view each time, as the memory may
   * have grown). */
  function render() {
    const ptr = M._wv_draw();
    if (!ptr) return;
    const w = M._wv_view_w(), h = M._wv_view_h();
    ctx.putImageData(new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, ptr, w * h * 4), w, h),
      0, 0);
    st.frames++;
    updateStatus();
  }

  function frame(now) {
    const seconds = st.last ? Math.max(0, (now - st.last) / 1000) : 0;
    st.last = now;
    if (st.shown && !st.paused) {
      st.debt += seconds * st.rate;
      let n;
      if (st.debt >= MAX_TICKS_FRAME) {
        /* Behind (a hidden tab): a frame's worth, the rest dropped. */
        n = MAX_TICKS_FRAME;
        st.debt = 0;
      } else {
        n = Math.floor(st.debt);
        st.debt -= n;
      }
      if (n > 0) {
        M._wv_tick(n);
        /* A map without animations looks the same; only the count moves. */
        if (st.info.anims > 0) st.dirty = true;
        else updateStatus();
      }
    }
    if (st.shown && st.dirty) {
      st.dirty = false;
      render();
    }
    requestAnimationFrame(frame);
  }

  function setPaused(p) {
    st.paused = p;
    st.debt = 0;
    $('pause').textContent = p ? 'Resume' : 'Pause';
    if (st.shown) updateStatus();
  }

  function step() {
    if (!st.shown) return;
    setPaused(true);
    M._wv_tick(1);
    st.dirty = true;
  }

  function savePng() {
    if (!st.shown) return;
    const stem = st.name.replace(/\.[^.]*$/, '') || 'map';
    const file = `${stem}-${M._wv_scroll_x()}-${M._wv_scroll_y()}-layer${M._wv_layer()}.png`;
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = file;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
  }

  /* ------------------------------------------------------ mouse and keys */

  function viewPixel(e) {
    const r = canvas.getBoundingClientRect();
    return { vx: Math.floor((e.clientX - r.left) / st.zoom),
      vy: Math.floor((e.clientY - r.top) / st.zoom) };
  }

  canvas.addEventListener('pointerdown', (e) => {
    if (!st.shown || e.button !== 0) return;
    canvas.setPointerCapture(e.pointerId);
    canvas.classList.add('dragging');
    st.drag = { x: e.clientX, y: e.clientY, sx: M._wv_scroll_x(), sy: M._wv_scroll_y() };
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!st.shown) return;
    if (st.drag) {
      scrollTo(st.drag.sx - (e.clientX - st.drag.x) / st.zoom,
        st.drag.sy - (e.clientY - st.drag.y) / st.zoom);
    }
    const p = viewPixel(e);
    const inside = p.vx >= 0 && p.vy >= 0 && p.vx < canvas.width && p.vy < canvas.height;
    st.pointer = inside ? p : null;
    updateStatus();
  });
  const endDrag = () => {
    st.drag = null;
    canvas.classList.remove('dragging');
  };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('pointerleave', () => {
    if (st.drag || !st.shown) return;
    st.pointer = null;
    updateStatus();
  });

  window.addEventListener('keydown', (e) => {
    if (!st.shown || e.ctrlKey || e.metaKey || e.altKey) return;
    /* Keys a control takes are the control's: Space and Enter on any,
     * arrows in a list or a number. */
    const t = e.target;
    const control = t instanceof HTMLInputElement || t instanceof HTMLSelectElement ||
      t instanceof HTMLButtonElement;
    if (control && (e.key === ' ' || e.key === 'Enter')) return;
    if ((t instanceof HTMLSelectElement || (t instanceof HTMLInputElement && t.type === 'number')) &&
        e.key.startsWith('Arrow')) return;
    const d = SCROLL_STEP * (e.shiftKey ? SCROLL_FAST : 1);
    const moves = { ArrowLeft: [-d, 0], ArrowRight: [d, 0], ArrowUp: [0, -d], ArrowDown: [0, d] };
    if (moves[e.key]) {
      scrollTo(M._wv_scroll_x() + moves[e.key][0], M._wv_scroll_y() + moves[e.key][1]);
    } else if (e.key === ' ') {
      setPaused(!st.paused);
    } else if (e.key === '.') {
      step();
    } else {
      return;
    }
    e.preventDefault();
  });

  /* ------------------------------------------------------------ controls */

  $('file').addEventListener('change', (e) => {
    const f = e.target.files[0];
    if (f) openFile(f);
    e.target.value = '';
  });
  $('layer').addEventListener('change', (e) => {
    if (M._wv_set_layer(Number(e.target.value)) === 0) st.dirty = true;
    e.target.value = String(M._wv_layer());
  });
  $('passes').addEventListener('change', applyPasses);
  $('zoom').addEventListener('change', (e) => setZoom(Number(e.target.value)));
  $('rate').addEventListener('change', (e) => {
    const r = Math.round(Number(e.target.value));
    st.rate = Number.isFinite(r) ? Math.min(240, Math.max(1, r)) : 30;
    e.target.value = String(st.rate);
    if (st.shown) updateStatus();
  });
  $('pause').addEventListener('click', () => setPaused(!st.paused));
  $('step').addEventListener('click', step);
  $('save').addEventListener('click', savePng);
  /* A button clicked gives the keys back to the map. */
  for (const id of ['pause', 'step', 'save']) $(id).addEventListener('click', (e) => e.currentTarget.blur());

  const area = $('area');
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    area.classList.add('dropping');
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) area.classList.remove('dropping');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    area.classList.remove('dropping');
    const f = e.dataTransfer && e.dataTransfer.files[0];
    if (f) openFile(f);
  });
  window.addEventListener('resize', layout);

  /* ----------------------------------------------------------- benchmark */

  /* Times frames of a w x h view at each of offsets in turn, reps times
   * frames frames, after a warm-up of warmMs milliseconds: the module's
   * drawing alone, and the drawing with the copy into a canvas that a frame
   * of the page makes. The medians, in microseconds a frame. The view is
   * put back. */
  function bench(offsets, frames, reps, w, h, warmMs = 1500) {
    const saved = { x: M._wv_scroll_x(), y: M._wv_scroll_y() };
    M._wv_set_area(w, h);
    const cw = M._wv_view_w(), ch = M._wv_view_h();
    const off = document.createElement('canvas');
    off.width = cw;
    off.height = ch;
    const octx = off.getContext('2d', { alpha: false });
    const one = (put) => {
      const t0 = performance.now();
      for (let i = 0; i < frames; i++) {
        const [x, y] = offsets[i % offsets.length];
        M._wv_scroll_to(x, y);
        const ptr = M._wv_draw();
        if (put) {
          octx.putImageData(
            new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, ptr, cw * ch * 4), cw, ch), 0, 0);
        }
      }
      if (put) octx.getImageData(0, 0, 1, 1); /* waits for the copies */
      return ((performance.now() - t0) * 1000) / frames;
    };
    const median = (a) => a.slice().sort((p, q) => p - q)[a.length >> 1];
    const draw = [], frame = [];
    /* Warmed up for warmMs (a second and a half): the browser compiles the
     * module quickly first and its hot code again, optimised, while it
     * runs. */
    one(true);
    for (const t0 = performance.now(); performance.now() - t0 < warmMs;) one(true);
    for (let r = 0; r < reps; r++) {
      draw.push(one(false));
      frame.push(one(true));
    }
    layout();
    scrollTo(saved.x, saved.y);
    return { view: [cw, ch], draw_us: median(draw), frame_us: median(frame), draws: draw,
      frames: frame };
  }

  /* What a test or a curious user reads from the console. */
  window.mapViewer = {
    get state() {
      return {
        ready: M !== null, shown: st.shown, name: st.name, info: st.info, refusal: st.refusal,
        zoom: st.zoom, paused: st.paused, rate: st.rate, frames: st.frames, dirty: st.dirty,
        scrollx: st.shown ? M._wv_scroll_x() : 0, scrolly: st.shown ? M._wv_scroll_y() : 0,
        w: st.shown ? M._wv_view_w() : 0, h: st.shown ? M._wv_view_h() : 0,
        layer: st.shown ? M._wv_layer() : -1, passes: st.shown ? M._wv_passes() : 0,
        ticks: st.shown ? M._wv_ticks() : 0,
      };
    },
    bench,
    /* The module itself, for tests that call it directly. */
    get module() {
      return M;
    },
  };

  /* ------------------------------------------------------------ start-up */

  createMapView().then((mod) => {
    M = mod;
    setZoom(Number($('zoom').value));
    st.rate = Number($('rate').value) || 30;
    requestAnimationFrame(frame);
    const url = new URLSearchParams(location.search).get('map');
    if (url) openUrl(url);
  }, (e) => {
    showMessage('The viewer cannot start', [['what', String(e && e.message || e)],
      ['hint', 'serve this folder over HTTP, e.g. python3 -m http.server']], true);
  });
})();
