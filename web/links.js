// Web addresses open in the user's own browser through the program; when
// that fails, in a new window of this browser.
import { api } from './api.js';

const browserOpen = window.open.bind(window);

export async function openExternal(url) {
  if (!url) return;
  try {
    await api('/api/open-url', { method: 'POST', body: { url } });
  } catch {
    browserOpen(url, '_blank', 'noopener');
  }
}

export function routeLinks() {
  window.open = (url) => { openExternal(String(url)); return null; };
  document.addEventListener('click', (e) => {
    const a = e.target.closest && e.target.closest('a[href]');
    if (!a || !/^https?:\/\//i.test(a.href) || a.origin === location.origin) return;
    e.preventDefault();
    openExternal(a.href);
  });
  // A file dropped outside a drop zone must not make the browser navigate to it.
  for (const type of ['dragover', 'drop']) {
    window.addEventListener(type, (e) => {
      if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) e.preventDefault();
    });
  }
}
