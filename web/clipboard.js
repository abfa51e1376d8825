// Copying a text for the user, also where the clipboard API is refused.
import { h } from './dom.js';
import { toast } from './widgets.js';

export async function copyText(text) {
  if (!text) return toast('주소를 아직 알아내지 못했습니다', 'error');
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = h('textarea', { style: { position: 'fixed', opacity: '0' } }, text);
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  toast(`복사했습니다: ${text}`);
}
