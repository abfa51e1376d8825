// The Spigot build tools: the BuildTools working folders and development
// kits a Spigot build leaves behind, listed with their sizes and deleted on
// request.
import { api } from './api.js';
import { toast, toastError } from './widgets.js';

export const toolsTotal = (items) => items.reduce((sum, t) => sum + (Number(t.size) || 0), 0);

// {items, spigotServers}, or null when the list could not be read.
export async function loadSpigotTools() {
  try {
    const tools = await api('/api/spigot-tools');
    return { items: (tools && tools.items) || [], spigotServers: !!(tools && tools.spigotServers) };
  } catch {
    return null;
  }
}

// The items left after deleting, or null when the deletion failed (said in a toast).
export async function deleteSpigotTools() {
  try {
    const res = await api('/api/spigot-tools/delete', { method: 'POST' });
    toast('Spigot 빌드 도구를 지웠습니다', 'success');
    return (res && res.items) || [];
  } catch (err) {
    toastError(err);
    return null;
  }
}
