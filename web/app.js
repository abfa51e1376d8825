// The run's token arrives once in the address (?t=...); keep it for this tab
// only and take it out of the address bar.
(function () {
  'use strict';
  const url = new URL(location.href);
  const fromUrl = url.searchParams.get('t');
  if (fromUrl) {
    sessionStorage.setItem('token', fromUrl);
    url.searchParams.delete('t');
    history.replaceState(null, '', url.pathname + url.search + url.hash);
  }
  const token = sessionStorage.getItem('token') || '';
  const status = document.getElementById('status');

  fetch('/api/state', { headers: { 'X-Token': token } })
    .then(async (res) => {
      const body = await res.json();
      if (!res.ok) throw new Error(body.error || res.statusText);
      status.textContent = `서버 ${(body.servers || []).length}개`;
    })
    .catch((err) => {
      status.textContent = err.message;
      status.classList.add('error');
    });
})();
