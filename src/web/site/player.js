// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the engine: files, buttons, keys (keyboard, touch and gamepad), scaling,
// full screen, sound through Web Audio, and the drive loop on animation frames.
// index.html?virtual=1&... renders on the virtual clock instead and puts the result into
// <pre id="velm-result">. embed.html (or ?embed=1) shows the picture alone, for frames.
// One file on purpose, though long: the page gets it in one request, the service worker caches
// it as one entry, and the single-file page inlines it without a module loader.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const context2d = canvas.getContext('2d');
const params = new URLSearchParams(location.search);
const deterministic = params.get('virtual') === '1';
if (params.get('embed') === '1') document.documentElement.classList.add('embed');
const embedded = document.documentElement.classList.contains('embed');

// --- options -------------------------------------------------------------------------------

// Reduce, Multitask, 4:3, Scale and the volume are kept in the browser between visits. The
// deterministic mode takes its options from the address alone.
const kOptionsKey = 'winvelm.options';
const checkboxOptions = ['reduce', 'multitask', 'aspect'];

function readStoredOptions() {
  try {
    return JSON.parse(localStorage.getItem(kOptionsKey)) || {};
  } catch (e) {
    return {};  // no storage (a sandboxed frame) or something else under our key
  }
}

function restoreOptions() {
  const stored = readStoredOptions();
  for (const id of checkboxOptions) {
    if (typeof stored[id] === 'boolean') $(id).checked = stored[id];
  }
  if (stored.scale === 'whole' || stored.scale === 'fill') $('scale').value = stored.scale;
  if (Number.isFinite(stored.volume)) $('volume').value = String(stored.volume);
  if (typeof stored.muted === 'boolean') setPressed($('mute'), stored.muted);
}

function storeOptions() {
  const options = { scale: $('scale').value, volume: Number($('volume').value),
                    muted: isPressed($('mute')) };
  for (const id of checkboxOptions) options[id] = $(id).checked;
  try {
    localStorage.setItem(kOptionsKey, JSON.stringify(options));
  } catch (e) {
    // Options are a convenience: without storage they last as long as the page.
  }
}

const isPressed = (button) => button.getAttribute('aria-pressed') === 'true';
const setPressed = (button, on) => button.setAttribute('aria-pressed', on ? 'true' : 'false');

// --- the page clock ------------------------------------------------------------------------

// The engine's clock: real time without the time spent paused. It stands still while the
// page is paused, and so do the scenario's waits.
const pageClock = {
  pausedAt: null,
  pausedTotal: 0,
  nowMs() {
    return (this.pausedAt ?? performance.now()) - this.pausedTotal;
  },
  pause() {
    if (this.pausedAt === null) this.pausedAt = performance.now();
  },
  resume() {
    if (this.pausedAt === null) return;
    this.pausedTotal += performance.now() - this.pausedAt;
    this.pausedAt = null;
  },
};

// --- sound ---------------------------------------------------------------------------------

// The wave device's clock and output. Its clock is AudioContext.currentTime while sound
// runs and real time before (and whenever the browser holds sound back), continuous across
// the changes and standing still while the page is paused; what plays is scheduled on it
// from the moments the device works out.
const kLongestClipSeconds = 600;

class AudioOut {
  constructor(onStateChange) {
    this.onStateChange = onStateChange;
    this.running = false;
    this.paused = false;
    this.pausedAt = 0;
    this.base = 0;    // clock at ctxAt
    this.ctxAt = 0;
    this.offset = 0;  // clock minus performance.now() while not running
    this.items = [];  // {samples, key, rate, startMs, endMs, loop, node}
    this.buffers = new Map();
    this.ctx = null;
    this.output = null;  // the gain node that every sound goes through
    this.volume = 1;
    onStateChange(!deterministic);  // silent until the page may start sound
  }

  // Creating the context takes a while the first time, so the page does it at the first
  // gesture or once the first picture is shown; what plays before is scheduled then.
  open() {
    if (this.ctx || deterministic) return;
    if (window.AudioContext) {
      this.ctx = new AudioContext();
      this.output = this.ctx.createGain();
      this.output.gain.value = this.volume;
      this.output.connect(this.ctx.destination);
      this.ctx.onstatechange = () => this.stateChanged();
    }
    this.stateChanged();
  }

  clockMs() {
    if (this.paused) return this.pausedAt;
    return this.running ? this.base + (this.ctx.currentTime - this.ctxAt) * 1000
                        : performance.now() + this.offset;
  }

  // Browsers let sound start only from a user's gesture.
  resume() {
    this.open();
    if (this.ctx && this.ctx.state !== 'running') this.ctx.resume().catch(() => {});
  }

  // 0 (silent) to 1.
  setVolume(volume) {
    this.volume = volume;
    if (this.output) this.output.gain.value = volume;
  }

  // The clock goes on from where it stood.
  restartClockAt(now) {
    if (this.running) {
      this.base = now;
      this.ctxAt = this.ctx.currentTime;
      for (const item of this.items) this.start(item);
    } else {
      this.offset = now - performance.now();
    }
  }

  setPaused(paused) {
    if (paused === this.paused) return;
    if (paused) {
      this.pausedAt = this.clockMs();
      for (const item of this.items) this.silence(item);
      this.paused = true;
    } else {
      this.paused = false;
      this.restartClockAt(this.pausedAt);
    }
  }

  stateChanged() {
    const running = this.ctx !== null && this.ctx.state === 'running';
    if (running !== this.running) {
      const now = this.clockMs();
      for (const item of this.items) this.silence(item);
      this.running = running;
      if (!this.paused) this.restartClockAt(now);
    }
    this.onStateChange(!running);
  }

  // `samples`: unsigned 8-bit mono at `rate`, played `count` times from `startMs` on.
  play(samples, key, rate, count, startMs) {
    const now = this.clockMs();
    this.items = this.items.filter((item) => item.endMs > now);
    const item = {
      samples: samples.slice(), key, rate, startMs,
      endMs: startMs + (count * samples.length * 1000) / rate, loop: count > 1, node: null,
    };
    this.items.push(item);
    if (this.running && !this.paused) this.start(item);
  }

  start(item) {
    const now = this.clockMs();
    if (item.endMs <= now) return;
    const when = Math.max(item.startMs, now);
    const toContext = (ms) => this.ctxAt + (ms - this.base) / 1000;
    const buffer = this.bufferFor(item.samples, item.key, item.rate);
    if (!buffer) return;
    const node = this.ctx.createBufferSource();
    node.buffer = buffer;
    node.loop = item.loop;
    node.connect(this.output);
    node.start(toContext(when), ((when - item.startMs) / 1000) % node.buffer.duration);
    node.stop(toContext(item.endMs));
    item.node = node;
  }

  silence(item) {
    if (item.node) item.node.stop();
    item.node = null;
  }

  stopAll() {
    for (const item of this.items) this.silence(item);
    this.items = [];
  }

  bufferFor(samples, key, rate) {
    const name = `${key}:${samples.length}:${rate}`;
    let buffer = this.buffers.get(name);
    if (buffer) return buffer;
    let out;
    try {
      buffer = this.ctx.createBuffer(1, samples.length, rate);
      out = buffer.getChannelData(0);
      for (let i = 0; i < samples.length; ++i) out[i] = (samples[i] - 128) / 128;
    } catch (e) {
      // A rate Web Audio does not take: nearest sample at the context's rate. A clip that
      // would last longer than ten minutes so (a script can ask for 1 Hz) stays silent.
      const outRate = this.ctx.sampleRate;
      const length = Math.max(1, Math.round((samples.length * outRate) / rate));
      if (length > outRate * kLongestClipSeconds) return null;
      buffer = this.ctx.createBuffer(1, length, outRate);
      out = buffer.getChannelData(0);
      for (let j = 0; j < length; ++j) {
        out[j] = (samples[Math.min(samples.length - 1, Math.floor((j * rate) / outRate))] - 128) / 128;
      }
    }
    this.buffers.set(name, buffer);
    return buffer;
  }

  forget(key) {
    for (const name of [...this.buffers.keys()]) {
      if (name.startsWith(`${key}:`)) this.buffers.delete(name);
    }
  }

  beep() {
    if (!this.running) return;
    const tone = this.ctx.createOscillator();
    const gain = this.ctx.createGain();
    gain.gain.value = 0.1;
    tone.frequency.value = 880;
    tone.connect(gain).connect(this.output);
    tone.start();
    tone.stop(this.ctx.currentTime + 0.08);
  }
}

// --- touch ---------------------------------------------------------------------------------

// A touch screen shows the bar of keys and speaks of taps: from the start where the main
// pointer is coarse, else from the first touch seen.
let touchSeen = false;

function noteTouch() {
  if (touchSeen) return;
  touchSeen = true;
  document.documentElement.classList.add('touch');
  $('sound').textContent = 'tap to start sound';
  if ($('status').textContent === kPrompt) $('status').textContent = kTouchPrompt;
}

const kPrompt = 'Open a .QRX file or drop one here.';
const kTouchPrompt = 'Open a .QRX file or play the demo.';

const audio = new AudioOut((waiting) => { $('sound').hidden = !waiting; });
// A touch's pointerdown lets no sound start; its touchend and click do.
for (const gesture of ['pointerdown', 'pointerup', 'touchend', 'click', 'keydown']) {
  window.addEventListener(gesture, () => audio.resume(), true);
}
window.addEventListener('pointerdown', (e) => { if (e.pointerType === 'touch') noteTouch(); }, true);
if (matchMedia('(pointer: coarse)').matches) noteTouch();

// --- messages ------------------------------------------------------------------------------

// The loader's message boxes, one after the other as OK closes each: caption and text as they
// are. A load that fails plays nothing, so while a box is open Space, Enter and Escape are its.
// The box holds the focus until the last is closed; the picture has it then.
const messages = [];
const messageOpen = () => messages.length > 0;

function showFirstMessage() {
  $('message').hidden = !messageOpen();
  if (!messageOpen()) return;
  $('message-caption').textContent = messages[0].caption;
  $('message-text').textContent = messages[0].text;
  $('message-ok').focus();
}

function closeMessage() {
  messages.shift();
  showFirstMessage();
  if (!messageOpen()) canvas.focus({ preventScroll: true });
}

function clearMessages() {
  messages.length = 0;
  showFirstMessage();
}

function showMessage(caption, text) {
  messages.push({ caption, text });
  if (messages.length === 1) showFirstMessage();
}

const page = {
  message: showMessage,
  beep() { audio.beep(); },
  nowMs() { return pageClock.nowMs(); },
};
$('message-ok').addEventListener('click', closeMessage);
document.addEventListener('focusin', (e) => {
  if (messageOpen() && e.target !== $('message-ok')) $('message-ok').focus();
});

// --- picture and scaling -------------------------------------------------------------------

// The engine's picture: its size and, for the screenshot and the Fill scale, its pixels.
const picture = { width: canvas.width, height: canvas.height, image: null };
const nativeCanvas = document.createElement('canvas');
nativeCanvas.width = picture.width;
nativeCanvas.height = picture.height;

// Sizes are worked out in device pixels. "Whole pixels" shows each picture pixel as a block
// of the largest whole number of device pixels that fits; "Fill" the largest size that fits,
// drawn sharp: the canvas holds the picture magnified by the largest whole number not above
// that size, and the browser's smoothing does only the last fraction. The reduced 320 x 200
// picture is shown at half the size of the 640 x 400 one. The canvas is placed on whole
// device pixels, so that no edge row is blended.
function pictureLayout() {
  const stage = $('stage').getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const rowScale = $('aspect').checked ? 1.2 : 1;  // 640 x 400 shown as 4:3
  const fullWidth = Math.max(picture.width, 640);
  const fullHeight = Math.max(picture.height, 400);
  const fit = Math.min((stage.width * ratio) / fullWidth,
                       (stage.height * ratio) / (fullHeight * rowScale));
  const fill = $('scale').value === 'fill';
  const scale = fill ? fit : Math.max(1, Math.floor(fit + 1e-9));
  const width = fill ? Math.max(1, Math.floor(picture.width * scale + 1e-6)) : picture.width * scale;
  const height = Math.max(1, Math.round(picture.height * rowScale * scale - (fill ? 0.5 : 0)));
  const left = Math.round(stage.left * ratio + (stage.width * ratio - width) / 2);
  const top = Math.round(stage.top * ratio + (stage.height * ratio - height) / 2);
  return { ratio, stage, width, height, left, top, fill,
           magnify: fill ? Math.max(1, Math.floor(scale + 1e-9)) : 1 };
}

let layout = null;

function fitPicture() {
  layout = pictureLayout();
  const { ratio, stage, width, height, left, top, fill, magnify } = layout;
  canvas.classList.toggle('smooth', fill);
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
  canvas.style.left = `${left / ratio - stage.left}px`;
  canvas.style.top = `${top / ratio - stage.top}px`;
  const canvasWidth = picture.width * magnify;
  const canvasHeight = picture.height * magnify;
  if (canvas.width !== canvasWidth || canvas.height !== canvasHeight) {
    canvas.width = canvasWidth;
    canvas.height = canvasHeight;
    drawPicture();
  }
}

function drawPicture() {
  if (!picture.image) return;
  if (layout.magnify === 1) {
    context2d.putImageData(picture.image, 0, 0);
    return;
  }
  nativeCanvas.getContext('2d').putImageData(picture.image, 0, 0);
  context2d.imageSmoothingEnabled = false;
  context2d.drawImage(nativeCanvas, 0, 0, canvas.width, canvas.height);
}

function showPixels(velm, pointer, width, height) {
  const bytes = new Uint8ClampedArray(velm.HEAPU8.buffer, pointer, width * height * 4);
  // A copy of its own (the module's memory may move), made anew only for another size.
  if (!picture.image || picture.image.width !== width || picture.image.height !== height) {
    picture.image = new ImageData(width, height);
  }
  picture.image.data.set(bytes);
  if (picture.width !== width || picture.height !== height) {
    picture.width = nativeCanvas.width = width;
    picture.height = nativeCanvas.height = height;
    fitPicture();
  }
  drawPicture();
}

function allBlack(velm, pointer) {
  const words = new Uint32Array(velm.HEAPU8.buffer, pointer,
                                velm._velm_player_width() * velm._velm_player_height());
  return words.every((word) => word === 0xff000000);  // R, G, B 0 and alpha 255
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else {
    $('stage').requestFullscreen().catch(() => {});
  }
}

// A window moved to a screen of another pixel ratio need not change its size.
function fitOnPixelRatioChange() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
    fitPicture();
    fitOnPixelRatioChange();
  }, { once: true });
}

new ResizeObserver(fitPicture).observe($('stage'));
window.addEventListener('resize', fitPicture);
fitOnPixelRatioChange();
document.addEventListener('fullscreenchange', fitPicture);
for (const id of ['aspect', 'scale']) $(id).addEventListener('change', fitPicture);
$('fullscreen').addEventListener('click', toggleFullscreen);
$('overlay-fullscreen').addEventListener('click', toggleFullscreen);

// --- files ---------------------------------------------------------------------------------

// A file too large for the page's memory, which the engine also copies, is not read at all.
const kLargestFileBytes = 256 * 1024 * 1024;
const kDemoName = 'demo.QRX';

function sizeInMegabytes(bytes) {
  return `${Math.round(bytes / (1024 * 1024))} MB`;
}

function tooLargeMessage(name, bytes) {
  showMessage('WinVELM', `${name} is too large for this page: it has ${sizeInMegabytes(bytes)}, ` +
              `and at most ${sizeInMegabytes(kLargestFileBytes)} fit in the page's memory.`);
}

// The demo of the page that needs no server comes inside it, as base64.
function embeddedDemo() {
  if (typeof velmEmbeddedDemo !== 'string') return null;
  const bits = atob(velmEmbeddedDemo);
  const bytes = new Uint8Array(bits.length);
  for (let i = 0; i < bits.length; ++i) bytes[i] = bits.charCodeAt(i);
  return bytes;
}

// {bytes} of the file at `url`, or {bytes: null, why}: `why` says what kept it when it is
// something other than the file not being there (another site that does not share it).
async function fetchScenario(url) {
  if (url === kDemoName && typeof velmEmbeddedDemo === 'string') return { bytes: embeddedDemo() };
  let target;
  try {
    target = new URL(url, location.href);
  } catch (e) {
    return { bytes: null };
  }
  const otherSite = target.origin !== location.origin;
  try {
    const response = await fetch(target, otherSite ? { mode: 'cors', credentials: 'omit' } : {});
    if (!response.ok) return { bytes: null };
    const length = Number(response.headers.get('Content-Length'));
    if (length > kLargestFileBytes) return { bytes: null, tooLarge: length };
    return { bytes: new Uint8Array(await response.arrayBuffer()) };
  } catch (e) {
    return { bytes: null, why: otherSite ? `${target.origin} does not let other sites read its files, ` +
                                           `so ${target.href} cannot be opened here.` : null };
  }
}

// Copies `bytes` into the module's memory for the call; null stands for no file.
function withBytes(velm, bytes, call) {
  const length = bytes ? bytes.length : 0;
  const pointer = velm._malloc(Math.max(1, length));
  if (pointer === 0) throw new Error(`no memory for ${length} bytes`);
  if (bytes) velm.HEAPU8.set(bytes, pointer);
  try {
    return call(pointer, length, bytes ? 1 : 0);
  } finally {
    velm._free(pointer);
  }
}

// --- deterministic mode --------------------------------------------------------------------

async function renderVirtual(velm, fileFromAddress) {
  const bytes = fileFromAddress ? (await fileFromAddress).bytes : null;
  const query = JSON.stringify([...params.entries()]);
  const queryBytes = new TextEncoder().encode(`${query}\0`);
  let json;
  try {
    json = withBytes(velm, queryBytes, (queryPointer) =>
      withBytes(velm, bytes, (pointer, length, found) =>
        velm.UTF8ToString(velm._velm_render(queryPointer, pointer, length, found))));
    const width = velm._velm_render_width();
    const height = velm._velm_render_height();
    if (width > 0 && height > 0) showPixels(velm, velm._velm_render_picture(), width, height);
  } catch (e) {
    // Not even the file fitted into memory: a failure of the page, not of the scenario.
    json = JSON.stringify({ state: null, exit: 1, messages: [String(e.message || e)], snapshots: {} });
  }
  const result = document.createElement('pre');
  result.id = 'velm-result';
  result.textContent = json;
  document.body.appendChild(result);
}

// --- keys ----------------------------------------------------------------------------------

// The scenario's keys: 0 Space, 1 Enter, 2 Escape. The keyboard, the key bar, a tap on the
// picture and a gamepad may hold the same key; it is down while any of them holds it.
const kSpace = 0;
const kEnter = 1;
const kEscape = 2;
const scenarioKeys = { ' ': kSpace, Enter: kEnter, Escape: kEscape };

class KeyRouter {
  constructor() {
    this.velm = null;
    this.holders = [new Set(), new Set(), new Set()];
  }

  press(key, holder, repeat = false) {
    const first = this.holders[key].size === 0;
    this.holders[key].add(holder);
    if (this.velm && (first || repeat)) this.velm._velm_player_key(key, 1, repeat ? 1 : 0);
  }

  release(key, holder) {
    if (!this.holders[key].delete(holder) || this.holders[key].size > 0) return;
    if (this.velm) this.velm._velm_player_key(key, 0, 0);
  }

  isHeldBy(key, holder) { return this.holders[key].has(holder); }

  releaseAll() {
    for (const holders of this.holders) holders.clear();
    if (this.velm) this.velm._velm_player_key(-1, 0, 0);
    for (const button of document.querySelectorAll('#keys button')) button.classList.remove('down');
  }
}

const keys = new KeyRouter();

// Space and Enter go to the scenario when the picture or the page itself has the focus; on a
// button or a check box they work it. Escape always goes to the scenario.
function keysGoToScenario(target, key) {
  return key === kEscape || target === canvas || target === document.body ||
         target === document.documentElement || target === document || !target;
}

function onKey(e, down) {
  const key = scenarioKeys[e.key];
  if (messageOpen()) {
    if (key !== undefined && down) closeMessage();
    if (key !== undefined || e.key === 'Tab') e.preventDefault();
    return;
  }
  if (key !== undefined) {
    if (down && keysGoToScenario(e.target, key)) {
      keys.press(key, 'keyboard', e.repeat);
      e.preventDefault();
    } else if (!down && keys.isHeldBy(key, 'keyboard')) {
      keys.release(key, 'keyboard');
      e.preventDefault();
    }
  } else if (down && (e.key === 'f' || e.key === 'F') && !e.ctrlKey && !e.altKey && !e.metaKey &&
             !(e.target instanceof HTMLInputElement && e.target.type === 'text')) {
    toggleFullscreen();
    e.preventDefault();
  }
}
// The picture shows that it has the focus once Tab is used, not when a click or a play gave it.
window.addEventListener('keydown', (e) => {
  if (e.key === 'Tab') document.documentElement.classList.add('tabbing');
}, true);
window.addEventListener('pointerdown', () => document.documentElement.classList.remove('tabbing'), true);
window.addEventListener('keydown', (e) => onKey(e, true), true);
window.addEventListener('keyup', (e) => onKey(e, false), true);
window.addEventListener('blur', () => keys.releaseAll());

// A key of the bar is held while the finger (or the mouse button) is down on it; from the
// keyboard it is a tap.
for (const button of document.querySelectorAll('#keys button')) {
  const key = Number(button.dataset.key);
  const holder = `bar${key}`;
  const up = () => {
    button.classList.remove('down');
    keys.release(key, holder);
  };
  button.addEventListener('pointerdown', (e) => {
    e.preventDefault();  // the picture keeps the focus
    button.setPointerCapture(e.pointerId);
    button.classList.add('down');
    keys.press(key, holder);
  });
  button.addEventListener('pointerup', up);
  button.addEventListener('pointercancel', up);
  button.addEventListener('lostpointercapture', up);
  button.addEventListener('click', (e) => {
    if (e.detail !== 0) return;  // a pointer's click: pressed and let go already
    keys.press(key, holder);
    keys.release(key, holder);
  });
}

// A finger on the picture holds Space; a mouse click gives it the focus.
canvas.addEventListener('pointerdown', (e) => {
  canvas.focus({ preventScroll: true });
  if (e.pointerType !== 'touch') return;
  e.preventDefault();
  canvas.setPointerCapture(e.pointerId);
  keys.press(kSpace, `touch${e.pointerId}`);
});
for (const kind of ['pointerup', 'pointercancel', 'lostpointercapture']) {
  canvas.addEventListener(kind, (e) => keys.release(kSpace, `touch${e.pointerId}`));
}
canvas.addEventListener('contextmenu', (e) => { if (touchSeen) e.preventDefault(); });

// A gamepad: A is Space, B Escape, Start Enter (the standard mapping's buttons 0, 1 and 9),
// while the page has the focus.
const gamepadButtons = [[0, kSpace], [1, kEscape], [9, kEnter]];

function pollGamepads() {
  if (!navigator.getGamepads) return;
  const focused = document.hasFocus();
  for (const pad of navigator.getGamepads()) {
    if (!pad) continue;
    for (const [index, key] of gamepadButtons) {
      const holder = `pad${pad.index}:${index}`;
      const down = focused && !messageOpen() && pad.buttons[index] !== undefined && pad.buttons[index].pressed;
      if (down && !keys.isHeldBy(key, holder)) keys.press(key, holder);
      if (!down && keys.isHeldBy(key, holder)) keys.release(key, holder);
    }
  }
}

// --- the player ----------------------------------------------------------------------------

// What plays: its name and, when it has one, the address the page can fetch it from again.
const current = { name: '', url: null };

function linkFor(url) {
  const link = new URL(location.href);
  link.search = '';
  link.hash = '';
  const target = new URL(url, location.href);
  // Files of this site keep the short form the page was given.
  link.searchParams.set('file', target.origin === location.origin ? url : target.href);
  if (params.get('embed') === '1') link.searchParams.set('embed', '1');
  return link.href;
}

function showInAddress(url) {
  try {
    history.replaceState(null, '', linkFor(url));
  } catch (e) {
    // A page opened from a file may not change its address on every browser.
  }
}

async function copyLink() {
  const link = location.href;
  let copied = false;
  try {
    await navigator.clipboard.writeText(link);
    copied = true;
  } catch (e) {
    const field = document.createElement('textarea');
    field.value = link;
    document.body.appendChild(field);
    field.select();
    copied = document.execCommand('copy');
    field.remove();
    canvas.focus({ preventScroll: true });
  }
  $('status').textContent = copied ? `Link copied: ${link}` : `The link: ${link}`;
}

function saveScreenshot() {
  if (!picture.image) return;
  nativeCanvas.getContext('2d').putImageData(picture.image, 0, 0);
  nativeCanvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${(current.name || 'winvelm').replace(/\.[^.]*$/, '')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }, 'image/png');
}

function startPlayer(velm, fileFromAddress) {
  velm._velm_player_start($('reduce').checked ? 1 : 0, $('multitask').checked ? 1 : 0);
  keys.velm = velm;
  let firstPictureShown = false;
  let paused = false;

  const setPaused = (on) => {
    paused = on;
    velm._velm_player_set_pause(on ? 1 : 0);
    setPressed($('pause'), on);
    $('pause').textContent = on ? 'Resume' : 'Pause';
    if (on) {
      keys.releaseAll();
      pageClock.pause();
    } else {
      pageClock.resume();
    }
    audio.setPaused(on);
  };

  const updateButtons = () => {
    const playing = velm._velm_player_playing() !== 0;
    if (!playing && paused) setPaused(false);
    $('play').disabled = playing || velm._velm_player_loaded() === 0;
    $('stop').disabled = !playing;
    $('pause').disabled = !playing;
    $('screenshot').disabled = picture.image === null;
    $('copy-link').disabled = current.url === null;
    $('overlay-play').hidden = playing;
    const title = playing && current.name ? `${current.name} – WinVELM` : 'WinVELM';
    if (document.title !== title) document.title = title;
  };

  const startedPlaying = () => {
    if (velm._velm_player_playing() && !messageOpen()) canvas.focus({ preventScroll: true });
  };

  // `url`: where the file came from when the page may fetch it again, else null.
  const load = (bytes, name, url) => {
    clearMessages();
    if (paused) setPaused(false);
    try {
      withBytes(velm, bytes, (pointer, length, found) => velm._velm_player_load(pointer, length, found));
      $('status').textContent = velm._velm_player_loaded() ? name : '';
    } catch (e) {
      // The memory could not be had: the page goes on with the scenario it had.
      $('status').textContent = '';
      showMessage('WinVELM', `${name} could not be loaded: ${e.message || e}`);
    }
    current.name = velm._velm_player_loaded() ? name : '';
    current.url = velm._velm_player_loaded() ? url : null;
    if (url !== null) showInAddress(url);
    updateButtons();
    startedPlaying();
  };
  const loadFetched = (fetched, url) => {
    if (fetched.tooLarge) {
      tooLargeMessage(url, fetched.tooLarge);
    } else if (fetched.why) {
      $('status').textContent = fetched.why;
    } else {
      load(fetched.bytes, url, fetched.bytes ? url : null);
    }
  };
  const loadUrl = async (url) => loadFetched(await fetchScenario(url), url);
  const loadFile = async (file) => {
    if (file.size > kLargestFileBytes) {
      tooLargeMessage(file.name, file.size);
      return;
    }
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      showMessage('WinVELM', `${file.name} could not be read: ${e.message || e}`);
      return;
    }
    load(bytes, file.name, null);
  };

  const actions = {
    demo: () => loadUrl(kDemoName),
    play: () => { velm._velm_player_play(); updateButtons(); startedPlaying(); },
    stop: () => { velm._velm_player_stop(); updateButtons(); },
    pause: () => setPaused(!paused),
    screenshot: saveScreenshot,
    'copy-link': copyLink,
  };
  player.actions = actions;
  player.loadFile = loadFile;
  $('reduce').addEventListener('change', () => velm._velm_player_set_reduce($('reduce').checked ? 1 : 0));
  $('multitask').addEventListener('change',
    () => velm._velm_player_set_multitask($('multitask').checked ? 1 : 0));
  $('overlay-play').addEventListener('click', () => {
    if (velm._velm_player_loaded()) actions.play(); else actions.demo();
  });

  const frame = () => {
    pollGamepads();
    velm._velm_player_frame();
    const pointer = velm._velm_player_picture();
    if (pointer !== 0) {
      showPixels(velm, pointer, velm._velm_player_width(), velm._velm_player_height());
      if (!firstPictureShown && velm._velm_player_loaded() && !allBlack(velm, pointer)) {
        firstPictureShown = true;
        // For measuring: milliseconds from the page's start to the first picture of a scenario.
        document.documentElement.dataset.firstPictureMs = performance.now().toFixed(1);
        setTimeout(() => audio.open());
        setTimeout(registerServiceWorker, 500);
      }
    }
    updateButtons();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);

  if (fileFromAddress) {
    fileFromAddress.then((fetched) => loadFetched(fetched, params.get('file')));
  } else if (embedded) {
    actions.demo();
  }
}

// --- the page before and after the engine is there ------------------------------------------

// Until the engine is ready the controls only look disabled: what is clicked meanwhile is
// carried out once it is (the last click of each control, in order).
const player = { ready: false, pending: [], actions: null, loadFile: null };

function whenReady(action) {
  if (player.ready) {
    action();
  } else {
    player.pending = player.pending.filter((waiting) => waiting !== action);
    player.pending.push(action);
  }
}

function wireControls() {
  const clicked = {};
  for (const id of ['demo', 'play', 'stop', 'pause', 'screenshot', 'copy-link']) {
    const action = () => player.actions[id]();
    clicked[id] = () => whenReady(action);
    $(id).addEventListener('click', clicked[id]);
  }
  for (const id of window.velmEarlyClicks || []) if (clicked[id]) clicked[id]();
  window.velmEarlyClicks = null;
  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    const file = $('file').files[0];
    $('file').value = '';
    if (file) whenReady(() => player.loadFile(file));
  });
  for (const id of checkboxOptions) $(id).addEventListener('change', storeOptions);
  $('scale').addEventListener('change', storeOptions);
  const volumeChanged = () => {
    audio.setVolume(isPressed($('mute')) ? 0 : Number($('volume').value) / 100);
    storeOptions();
  };
  $('volume').addEventListener('input', volumeChanged);
  $('mute').addEventListener('click', () => {
    setPressed($('mute'), !isPressed($('mute')));
    $('mute').textContent = isPressed($('mute')) ? 'Unmute' : 'Mute';
    volumeChanged();
  });
  if (isPressed($('mute'))) $('mute').textContent = 'Unmute';
  audio.setVolume(isPressed($('mute')) ? 0 : Number($('volume').value) / 100);

  // A dropped file plays; of several, the first. The page shows where it may be dropped.
  let dragDepth = 0;
  const highlight = (on) => document.documentElement.classList.toggle('dropping', on);
  document.addEventListener('dragenter', (e) => {
    e.preventDefault();
    ++dragDepth;
    highlight(true);
  });
  document.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) highlight(false);
  });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    highlight(false);
    const file = e.dataTransfer.files[0];
    if (file) whenReady(() => player.loadFile(file));
  });
}

function setLoading(loading) {
  $('bar').classList.toggle('loading', loading);
  for (const id of ['open', 'demo']) {
    if (loading) $(id).setAttribute('aria-disabled', 'true'); else $(id).removeAttribute('aria-disabled');
  }
}

function engineReady() {
  player.ready = true;
  // For measuring: milliseconds from the page's start until the engine takes input.
  document.documentElement.dataset.readyMs = performance.now().toFixed(1);
  setLoading(false);
  if ($('status').textContent === 'Loading…') $('status').textContent = touchSeen ? kTouchPrompt : kPrompt;
  for (const action of player.pending.splice(0)) action();
  if (!params.has('file') && !embedded) registerServiceWorker();
}

// Why the engine did not load, with what helps.
function engineFailed(error) {
  setLoading(false);
  const text = location.protocol === 'file:'
    ? 'This page cannot play when it is opened from a file: the browser does not let it load ' +
      'its engine, velm.wasm. Serve its folder and open the address given, e.g. with\n' +
      'python3 -m http.server -d FOLDER\nand http://localhost:8000/, or open winvelm.html, ' +
      'the page that plays without a server (scripts/build-web.sh --single-file).'
    : `The engine could not be loaded: ${error && error.message ? error.message : error}`;
  $('status').textContent = 'The engine could not be loaded.';
  showMessage('WinVELM', text);
}

// velm.js comes beside the page (fetched while the page's own script runs) or inside it.
function loadEngine() {
  const script = $('engine');
  if (typeof createVelm === 'function' || !script) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const failed = () => reject(new Error('velm.js could not be fetched'));
    if (script.dataset.failed) failed();
    script.addEventListener('load', resolve);
    script.addEventListener('error', failed);
  });
}

// The copy for offline use is fetched once the page plays (or has nothing to play), so that
// it does not hold up the first picture.
let serviceWorkerAsked = false;

function registerServiceWorker() {
  if (serviceWorkerAsked || deterministic) return;
  serviceWorkerAsked = true;
  if (!('serviceWorker' in navigator) || !location.protocol.startsWith('http')) return;
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

if (!deterministic) {
  restoreOptions();
  wireControls();
}
fitPicture();
// The file named in the address is fetched while the module compiles.
const fileFromAddress = params.has('file') ? fetchScenario(params.get('file')) : null;
loadEngine()
  .then(() => createVelm({ velmAudio: audio, velmPage: page }))
  .then((velm) => {
    if (deterministic) {
      renderVirtual(velm, fileFromAddress);
    } else {
      startPlayer(velm, fileFromAddress);
      engineReady();
    }
  }, engineFailed);
