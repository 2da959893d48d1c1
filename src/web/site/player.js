// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the engine: files, buttons, keys, scaling, full screen, sound through Web
// Audio, and the drive loop on animation frames. index.html?virtual=1&... renders on the
// virtual clock instead and puts the result into <pre id="velm-result">.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const context2d = canvas.getContext('2d');
const params = new URLSearchParams(location.search);
const deterministic = params.get('virtual') === '1';

// --- sound ---------------------------------------------------------------------------------

// The wave device's clock and output. Its clock is AudioContext.currentTime while sound
// runs and real time before (and whenever the browser holds sound back), continuous across
// the changes; what plays is scheduled on it from the moments the device works out.
const kLongestClipSeconds = 600;

class AudioOut {
  constructor(onStateChange) {
    this.onStateChange = onStateChange;
    this.running = false;
    this.base = 0;    // clock at ctxAt
    this.ctxAt = 0;
    this.offset = 0;  // clock minus performance.now() while not running
    this.items = [];  // {samples, key, rate, startMs, endMs, loop, node}
    this.buffers = new Map();
    this.ctx = null;
    onStateChange(!deterministic);  // silent until the page may start sound
  }

  // Creating the context takes a while the first time, so the page does it at the first
  // gesture or once the first picture is shown; what plays before is scheduled then.
  open() {
    if (this.ctx || deterministic) return;
    if (window.AudioContext) {
      this.ctx = new AudioContext();
      this.ctx.onstatechange = () => this.stateChanged();
    }
    this.stateChanged();
  }

  clockMs() {
    return this.running ? this.base + (this.ctx.currentTime - this.ctxAt) * 1000
                        : performance.now() + this.offset;
  }

  // Browsers let sound start only from a user's gesture.
  resume() {
    this.open();
    if (this.ctx && this.ctx.state !== 'running') this.ctx.resume().catch(() => {});
  }

  stateChanged() {
    const running = this.ctx !== null && this.ctx.state === 'running';
    if (running !== this.running) {
      const now = this.clockMs();
      for (const item of this.items) this.silence(item);
      this.running = running;
      if (running) {
        this.base = now;
        this.ctxAt = this.ctx.currentTime;
        for (const item of this.items) this.start(item);
      } else {
        this.offset = now - performance.now();
      }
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
    if (this.running) this.start(item);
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
    node.connect(this.ctx.destination);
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
    tone.connect(gain).connect(this.ctx.destination);
    tone.start();
    tone.stop(this.ctx.currentTime + 0.08);
  }
}

const audio = new AudioOut((waiting) => { $('sound').hidden = !waiting; });
for (const gesture of ['pointerdown', 'keydown']) {
  window.addEventListener(gesture, () => audio.resume(), true);
}

// --- messages ------------------------------------------------------------------------------

// The loader's message boxes, one after the other as OK closes each: caption and text as they
// are. A load that fails plays nothing, so while a box is open Space, Enter and Escape are its.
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
}

function clearMessages() {
  messages.length = 0;
  showFirstMessage();
}

const page = {
  message(caption, text) {
    messages.push({ caption, text });
    if (messages.length === 1) showFirstMessage();
  },
  beep() { audio.beep(); },
};
$('message-ok').addEventListener('click', closeMessage);

// --- picture and scaling -------------------------------------------------------------------

// The whole-number scale is one of device pixels, so that every picture pixel is a block of
// the same size on the screen whatever the display's pixel ratio (1.25, 1.5, ...).
function fitPicture() {
  const stage = $('stage');
  const ratio = window.devicePixelRatio || 1;
  const rowScale = $('aspect').checked ? 1.2 : 1;  // 640 x 400 shown as 4:3
  const scale = Math.max(1, Math.floor(Math.min(
    (stage.clientWidth * ratio) / canvas.width, (stage.clientHeight * ratio) / (canvas.height * rowScale))));
  canvas.style.width = `${(canvas.width * scale) / ratio}px`;
  canvas.style.height = `${Math.round(canvas.height * rowScale * scale) / ratio}px`;
}

function showPixels(velm, pointer, width, height) {
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    fitPicture();
  }
  const bytes = new Uint8ClampedArray(velm.HEAPU8.buffer, pointer, width * height * 4);
  context2d.putImageData(new ImageData(bytes, width, height), 0, 0);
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

window.addEventListener('resize', fitPicture);
fitOnPixelRatioChange();
document.addEventListener('fullscreenchange', fitPicture);
$('aspect').addEventListener('change', fitPicture);
$('fullscreen').addEventListener('click', toggleFullscreen);

// --- files ---------------------------------------------------------------------------------

// Only files of this site are fetched; anything else counts as a file not found.
async function fetchSameOrigin(url) {
  const target = new URL(url, location.href);
  if (target.origin !== location.origin) {
    $('status').textContent = `Only files from ${location.origin} can be opened.`;
    return null;
  }
  try {
    const response = await fetch(target);
    return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
  } catch (e) {
    return null;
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
  const bytes = fileFromAddress ? await fileFromAddress : null;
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
    json = JSON.stringify({ state: null, exit: 1, messages: [String(e.message)], snapshots: {} });
  }
  const result = document.createElement('pre');
  result.id = 'velm-result';
  result.textContent = json;
  document.body.appendChild(result);
}

// --- the player ----------------------------------------------------------------------------

function startPlayer(velm, fileFromAddress) {
  velm._velm_player_start($('reduce').checked ? 1 : 0, $('multitask').checked ? 1 : 0);
  let firstPictureShown = false;

  const updateButtons = () => {
    const playing = velm._velm_player_playing() !== 0;
    $('play').disabled = playing || velm._velm_player_loaded() === 0;
    $('stop').disabled = !playing;
  };

  const load = (bytes, name) => {
    clearMessages();
    try {
      withBytes(velm, bytes, (pointer, length, found) => velm._velm_player_load(pointer, length, found));
      $('status').textContent = velm._velm_player_loaded() ? name : '';
    } catch (e) {
      $('status').textContent = `${name} could not be loaded: ${e.message}`;
    }
    updateButtons();
  };
  const loadUrl = async (url) => load(await fetchSameOrigin(url), url);
  const loadFile = async (file) => load(new Uint8Array(await file.arrayBuffer()), file.name);

  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    if ($('file').files.length > 0) loadFile($('file').files[0]);
    $('file').value = '';
  });
  $('demo').addEventListener('click', () => loadUrl('demo.QRX'));
  $('play').addEventListener('click', () => { velm._velm_player_play(); updateButtons(); });
  $('stop').addEventListener('click', () => { velm._velm_player_stop(); updateButtons(); });
  $('reduce').addEventListener('change', () => velm._velm_player_set_reduce($('reduce').checked ? 1 : 0));
  $('multitask').addEventListener('change',
    () => velm._velm_player_set_multitask($('multitask').checked ? 1 : 0));

  // A dropped file plays; of several, the first.
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length > 0) loadFile(e.dataTransfer.files[0]);
  });

  // Space, Enter and Escape belong to the scenario, whatever has the focus; F is full screen.
  const scenarioKeys = { ' ': 0, Enter: 1, Escape: 2 };
  const onKey = (e, down) => {
    const key = scenarioKeys[e.key];
    if (messageOpen()) {
      if (key !== undefined && down) closeMessage();
      if (key !== undefined) e.preventDefault();
    } else if (key !== undefined) {
      velm._velm_player_key(key, down ? 1 : 0, e.repeat ? 1 : 0);
      e.preventDefault();
    } else if (down && (e.key === 'f' || e.key === 'F') && !e.ctrlKey && !e.altKey && !e.metaKey) {
      toggleFullscreen();
      e.preventDefault();
    }
  };
  window.addEventListener('keydown', (e) => onKey(e, true), true);
  window.addEventListener('keyup', (e) => onKey(e, false), true);
  window.addEventListener('blur', () => velm._velm_player_key(-1, 0, 0));

  const frame = () => {
    velm._velm_player_frame();
    const pointer = velm._velm_player_picture();
    if (pointer !== 0) {
      showPixels(velm, pointer, velm._velm_player_width(), velm._velm_player_height());
      if (!firstPictureShown && velm._velm_player_loaded() && !allBlack(velm, pointer)) {
        firstPictureShown = true;
        // For measuring: milliseconds from the page's start to the first picture of a scenario.
        document.documentElement.dataset.firstPictureMs = performance.now().toFixed(1);
        setTimeout(() => audio.open());
      }
    }
    updateButtons();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);

  if (fileFromAddress) fileFromAddress.then((bytes) => load(bytes, params.get('file')));
}

fitPicture();
// The file named in the address is fetched while the module compiles.
const fileFromAddress = params.has('file') ? fetchSameOrigin(params.get('file')) : null;
createVelm({ velmAudio: audio, velmPage: page }).then((velm) => {
  if (deterministic) {
    renderVirtual(velm, fileFromAddress);
  } else {
    startPlayer(velm, fileFromAddress);
  }
});
