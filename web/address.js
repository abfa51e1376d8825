// The addresses friends type in: fetched per server at most once a minute,
// one request at a time.
import { api, serverPath } from './api.js';
import { store, isBedrock } from './store.js';

const REFRESH_MS = 60 * 1000;

// Asks for a server's address info unless a fresh one is known; calls
// `done` when a fetch ends (successfully or not).
export function loadAddress(id, { force = false, done = null } = {}) {
  const entry = store.addr[id] || (store.addr[id] = {});
  if (entry.loading) return;
  if (!force && entry.at && Date.now() - entry.at < REFRESH_MS) return;
  entry.loading = true;
  api(serverPath(id, '/address'))
    .then((info) => { entry.data = info; entry.failed = false; })
    .catch(() => { entry.failed = true; })
    .finally(() => {
      entry.loading = false;
      entry.at = Date.now();
      if (done) done();
    });
}

// Host and port as a player types them: the port only when it is not the
// edition's default; IPv6 hosts in brackets.
export function hostPort(host, port, defaultPort) {
  if (!host) return '';
  if (!port || port === defaultPort) return host;
  const v6 = host.split(':').length > 2 && !host.includes(']');
  return v6 ? `[${host}]:${port}` : `${host}:${port}`;
}

// Bedrock players type host and port into separate boxes.
export function bedrockAddress(host, port) {
  if (!host) return '';
  return port && port !== 19132 ? `${host} (포트 ${port})` : host;
}

// {share, bedrock, state}: state is 'loading', 'failed' or 'ok'.
export function shareAddresses(s) {
  const entry = store.addr[s.id];
  if (!entry || (!entry.data && !entry.failed)) return { state: 'loading' };
  if (!entry.data) return { state: 'failed' };
  const info = entry.data;
  const tunnel = (s.tunnelAddress || '').trim();
  const share = isBedrock(s)
    ? bedrockAddress(tunnel || info.publicIP, tunnel ? 0 : s.port)
    : tunnel || hostPort(info.publicIP, s.port, 25565);
  const beTunnel = (s.tunnelBedrock || '').trim();
  const bedrock = beTunnel || bedrockAddress(info.publicIP, s.bedrockPort || 19132);
  return { state: 'ok', share, bedrock };
}

export function localAddress(s) {
  return isBedrock(s) ? bedrockAddress('127.0.0.1', s.port) : hostPort('localhost', s.port, 25565);
}
