// Servers set up and watched through the API, for scenarios whose subject
// is not the create dialog. Paper 1.21.4 is what the fake version services
// offer; its jar is the fake game server.
import { api, config, until } from './browser.mjs';

const serverPath = (id) => `/api/servers/${encodeURIComponent(id)}`;

export async function summary(id) {
  return (await api(serverPath(id))).summary;
}

// Waits for one of the given statuses and answers the summary.
export async function waitStatus(id, statuses, timeout = 30_000) {
  const wanted = [statuses].flat();
  let last;
  try {
    return await until(async () => {
      last = await summary(id);
      return wanted.includes(last.status) ? last : false;
    }, `server ${id} status ${wanted.join('/')}`, timeout);
  } catch (error) {
    throw new Error(`${error.message}; last summary: ${JSON.stringify(last)}`);
  }
}

// Creates a Paper server and waits until its installation has finished.
export async function createPaper(name, port = config.gamePort) {
  const created = await api('/api/servers', {
    body: { name, type: 'paper', mcVersion: '1.21.4', eula: true, maxRam: 1024, port },
  });
  const done = await waitStatus(created.id, ['stopped', 'install_failed']);
  if (done.status !== 'stopped') throw new Error(`installing ${name} failed: ${done.lastError}`);
  return created.id;
}

export async function setPort(id, port) {
  await api(`${serverPath(id)}/config`, { method: 'PUT', body: { port } });
}

export async function action(id, name) {
  await api(`${serverPath(id)}/action/${name}`, { method: 'POST' });
}

export async function command(id, text) {
  await api(`${serverPath(id)}/command`, { body: { command: text } });
}

export async function remove(id) {
  await api(serverPath(id), { method: 'DELETE' });
}

export async function order() {
  return (await api('/api/state')).servers.map((s) => s.id);
}
