// The site's page: every text from the gateway goes into the page as text (textContent), never
// as markup. The devices table shows one page of rows; a status change updates only its row.
'use strict';

const PAGE_ROWS = 100;
const LAST_EVENTS = 100;

const devices = new Map();  // id -> the device's last document
let order = [];             // ids as filtered and sorted
let rows = new Map();       // id -> its row, for the rows on the page
let page = 0;
let sortKey = 'id';
let sortUp = true;
let lastSeq = 0;            // the newest event on the page
let searchBefore = null;

function el(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

async function getJson(url) {
  const res = await fetch(url, {credentials: 'same-origin', cache: 'no-store'});
  if (res.status === 401) {
    // The login is on and this browser's session is gone (or never was).
    location.assign('/login');
    throw new Error('logged out');
  }
  const body = await res.json();
  if (!res.ok) throw new Error((body.parameter ? body.parameter + ': ' : '') + body.error);
  return body;
}

function shortTime(text) { return text ? text.replace('T', ' ').replace(/\.\d+Z$/, '') : ''; }

// The site summary.
async function loadSite() {
  const s = await getJson('/api/site');
  document.title = s.site + ' - ' + s.gateway;
  document.getElementById('title').textContent = 'Site ' + s.site + ' (gateway ' + s.gateway + ')';
  const dl = document.getElementById('summary');
  const items = [
    ['devices', s.online + ' online of ' + s.devices], ['channels', s.channels],
    ['broker', s.broker === null ? 'not used' : s.broker], ['backlog', s.backlog],
    ['events in the last minute', s.events_last_minute], ['last event', s.last_seq],
    ['up', Math.floor(s.uptime_s / 60) + ' min'], ['gateway version', s.gateway_version],
  ];
  document.getElementById('logout').hidden = !s.login;
  dl.replaceChildren();
  for (const [k, v] of items) {
    const d = el('div');
    d.append(el('dt', k), el('dd', v));
    dl.append(d);
  }
}

// A status change moves the summary's count of devices online: read again, at most once a second
// however many devices change at once.
let siteReload = null;
function loadSiteSoon() {
  if (siteReload === null) siteReload = setTimeout(() => { siteReload = null; loadSite(); }, 1000);
}

// Devices: filtered, grouped by channel, sorted within it, one page shown.
function matches(d, words, state) {
  if (state && d.state !== state) return false;
  const hay = [d.id, d.name, d.family, d.channel, d.status_name, d.state].concat(d.tags).join(' ').toLowerCase();
  return words.every(w => hay.includes(w));
}

function compare(a, b) {
  if (a.channel !== b.channel) return a.channel < b.channel ? -1 : 1;
  let x = a[sortKey], y = b[sortKey];
  if (x === null || x === undefined) x = '';
  if (y === null || y === undefined) y = '';
  // A plain comparison: a locale's collation costs too much over 10,000 rows.
  const r = typeof x === 'number' && typeof y === 'number' ? x - y : (x = String(x)) < (y = String(y)) ? -1 : x > y ? 1 : 0;
  return sortUp ? r : -r;
}

function refilter() {
  const words = document.getElementById('device-filter').value.toLowerCase().split(/\s+/).filter(w => w);
  const state = document.getElementById('state-filter').value;
  order = [...devices.values()].filter(d => matches(d, words, state)).sort(compare).map(d => d.id);
  const pages = Math.max(1, Math.ceil(order.length / PAGE_ROWS));
  page = Math.min(page, pages - 1);
  renderPage();
}

// A card list's sync state in a few words: its version, how far it is written, what is left.
function cardsText(c) {
  if (!c) return '';
  const parts = ['v' + c.version + (c.done ? ' done' : ' syncing'), c.written + ' written of ' + c.wanted];
  if (c.pending) parts.push(c.pending + ' pending');
  if (c.failed.length) parts.push(c.failed.length + ' failed');
  if (c.left) parts.push(c.left + ' not the gateway\'s');
  return parts.join(', ');
}

function fillRow(tr, d) {
  const cells = [
    [d.id], [d.name, 'name'], [d.family], [d.address], [d.tags.join(', ')],
    [d.state, 'state-' + d.state], [d.status_name + ' (' + d.status_class + ')'],
    [shortTime(d.since)], [shortTime(d.last_event)], [d.failures],
    [cardsText(d.cards), d.cards && d.cards.failed.length ? 'cards-failed' : undefined],
  ];
  tr.replaceChildren(...cells.map(([t, c]) => el('td', t, c)));
  tr.dataset.state = d.state;
}

function renderPage() {
  const body = document.querySelector('#devices tbody');
  const start = page * PAGE_ROWS;
  const ids = order.slice(start, start + PAGE_ROWS);
  rows = new Map();
  const out = [];
  let channel = null;
  for (const id of ids) {
    const d = devices.get(id);
    if (d.channel !== channel) {
      channel = d.channel;
      const tr = el('tr', null, 'channel');
      const td = el('td', 'channel ' + channel);
      td.colSpan = 11;
      tr.append(td);
      out.push(tr);
    }
    const tr = el('tr');
    tr.dataset.device = id;
    fillRow(tr, d);
    rows.set(id, tr);
    out.push(tr);
  }
  body.replaceChildren(...out);
  const pages = Math.max(1, Math.ceil(order.length / PAGE_ROWS));
  document.getElementById('page-info').textContent =
      'page ' + (page + 1) + ' of ' + pages + ' (' + order.length + ' of ' + devices.size + ' devices)';
  document.getElementById('page-prev').disabled = page === 0;
  document.getElementById('page-next').disabled = page >= pages - 1;
  for (const b of document.querySelectorAll('#devices th button')) {
    b.classList.toggle('sorted-up', b.dataset.key === sortKey && sortUp);
    b.classList.toggle('sorted-down', b.dataset.key === sortKey && !sortUp);
  }
}

// A status change: the row is updated where it is; the order is left until the next filter or sort.
function statusChanged(d) {
  devices.set(d.id, d);
  const tr = rows.get(d.id);
  if (tr) fillRow(tr, d);
}

async function loadDevices() {
  const answer = await getJson('/api/devices');
  for (const d of answer.devices) devices.set(d.id, d);
  refilter();
}

// Events.
function eventRow(e) {
  const tr = el('tr');
  tr.dataset.seq = e.seq;
  tr.dataset.device = e.device;
  tr.dataset.hostTime = e.host_time;
  for (const t of [e.seq, shortTime(e.host_time), e.device, e.event, e.card, e.door, e.data]) tr.append(el('td', t));
  return tr;
}

function addEvent(e) {
  if (e.seq <= lastSeq) return;  // already shown
  lastSeq = e.seq;
  const body = document.querySelector('#events tbody');
  const tr = eventRow(e);
  tr.className = 'fresh';
  body.prepend(tr);
  while (body.rows.length > LAST_EVENTS) body.lastElementChild.remove();
  const d = devices.get(e.device);
  if (d) {
    d.last_event = e.host_time;
    statusChanged(d);
  }
}

async function loadEvents() {
  const answer = await getJson('/api/events?limit=' + LAST_EVENTS);
  const body = document.querySelector('#events tbody');
  body.replaceChildren(...answer.events.map(eventRow));
  if (answer.events.length) lastSeq = answer.events[0].seq;
}

function setStreamState(text, cls) {
  const p = document.getElementById('stream-state');
  p.textContent = 'stream: ' + text;
  p.className = 'state-' + cls;
}

function openStream() {
  // From the newest event shown; the browser resumes after the last id it saw on its own.
  const source = new EventSource('/api/stream?after=' + lastSeq);
  let opened = 0;
  source.addEventListener('open', () => {
    setStreamState('live', 'online');
    // After a cut, statuses that changed meanwhile are read again (the events come from the stream).
    if (opened++ > 0) loadDevices().then(loadSite);
  });
  source.addEventListener('error', () => setStreamState('reconnecting', 'offline'));
  source.addEventListener('event', m => addEvent(JSON.parse(m.data)));
  source.addEventListener('status', m => {
    statusChanged(JSON.parse(m.data));
    loadSiteSoon();
  });
}

// Search over the store, newest first, older pages on demand.
async function search(more) {
  const card = document.getElementById('search-card').value.trim();
  const device = document.getElementById('search-device').value.trim();
  const info = document.getElementById('search-info');
  const params = new URLSearchParams({limit: '100'});
  if (card) params.set('card', card);
  if (device) params.set('device', device);
  if (more && searchBefore !== null) params.set('before', searchBefore);
  const body = document.querySelector('#results tbody');
  try {
    const answer = await getJson('/api/events?' + params);
    const found = answer.events.map(eventRow);
    if (more) body.append(...found); else body.replaceChildren(...found);
    searchBefore = answer.before;
    document.getElementById('search-more').hidden = !answer.more;
    info.textContent = body.rows.length + ' events' + (answer.more ? ' (more older)' : '');
  } catch (err) {
    info.textContent = 'refused: ' + err.message;
  }
}

async function loadAudit() {
  const answer = await getJson('/api/audit?limit=1000');
  const body = document.querySelector('#audit tbody');
  const out = answer.entries.slice(-100).reverse().map(a => {
    const tr = el('tr');
    const e = a.entry;
    for (const t of [a.seq, shortTime(e.time), e.operator, e.device, e.command, e.outcome]) tr.append(el('td', t));
    return tr;
  });
  body.replaceChildren(...out);
}

function wire() {
  document.getElementById('device-filter').addEventListener('input', () => { page = 0; refilter(); });
  document.getElementById('state-filter').addEventListener('change', () => { page = 0; refilter(); });
  document.getElementById('page-prev').addEventListener('click', () => { page--; renderPage(); });
  document.getElementById('page-next').addEventListener('click', () => { page++; renderPage(); });
  for (const b of document.querySelectorAll('#devices th button')) {
    b.addEventListener('click', () => {
      if (sortKey === b.dataset.key) sortUp = !sortUp; else { sortKey = b.dataset.key; sortUp = true; }
      refilter();
    });
  }
  document.getElementById('search').addEventListener('submit', ev => { ev.preventDefault(); search(false); });
  document.getElementById('search-more').addEventListener('click', () => search(true));
  document.getElementById('logout').addEventListener('click', async () => {
    await fetch('/logout', {method: 'POST', credentials: 'same-origin'});
    location.assign('/login');
  });
}

async function start() {
  wire();
  await Promise.all([loadSite(), loadDevices(), loadEvents(), loadAudit()]);
  openStream();
  document.body.dataset.ready = 'true';
  document.body.dataset.readyMs = Math.round(performance.now());
  setInterval(loadSite, 10000);
}

start().catch(err => setStreamState('failed: ' + err.message, 'offline'));
