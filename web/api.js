// The API client: every call carries the run's token; errors become Korean
// messages that keep the server's answer for callers that look at its flags.

let token = '';

export function setToken(value) { token = value || ''; }

export class ApiError extends Error {
  constructor(message, body, status) {
    super(message);
    this.body = body;
    this.status = status;
  }
}

export const LOST_CONNECTION = '프로그램과 연결이 끊겼습니다';

export async function api(path, { method = 'GET', body } = {}) {
  const init = { method, headers: { 'X-Token': token } };
  if (body instanceof FormData) {
    init.body = body;
  } else if (body !== undefined || method === 'POST') {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body === undefined ? {} : body);
  }
  let res;
  try {
    res = await fetch(path, init);
  } catch {
    throw new ApiError(LOST_CONNECTION, null, 0);
  }
  const data = await readBody(res);
  if (!res.ok) throw new ApiError((data && data.error) || `오류 ${res.status}`, data, res.status);
  return data;
}

async function readBody(res) {
  let text = '';
  try { text = await res.text(); } catch { return null; }
  if (!text) return null;
  try { return JSON.parse(text); } catch { return text; }
}

export const serverPath = (id, rest = '') => `/api/servers/${encodeURIComponent(id)}${rest}`;

// Addresses the browser fetches by itself (event streams, images) cannot
// carry a header, so the token rides in the query.
export function withToken(path) {
  return `${path}${path.includes('?') ? '&' : '?'}t=${encodeURIComponent(token)}`;
}

// A form sent with XMLHttpRequest, which unlike fetch reports how much of the
// body has gone out: onSent(sent, total) while uploading.
export function apiUpload(path, form, onSent) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    xhr.setRequestHeader('X-Token', token);
    xhr.upload.onprogress = (e) => onSent(e.loaded, e.lengthComputable ? e.total : 0);
    xhr.onerror = () => reject(new ApiError(LOST_CONNECTION, null, 0));
    xhr.onload = () => {
      let data = null;
      try { data = JSON.parse(xhr.responseText); } catch { data = xhr.responseText; }
      if (xhr.status >= 200 && xhr.status < 300) resolve(data);
      else reject(new ApiError((data && data.error) || `오류 ${xhr.status}`, data, xhr.status));
    };
    xhr.send(form);
  });
}
