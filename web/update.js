// The notice shown when a newer version of the program exists.
import { h } from './dom.js';
import { api } from './api.js';
import { store } from './store.js';
import { modal, toastError } from './widgets.js';
import { runQuitFlow } from './quit.js';
import { openExternal } from './links.js';

// An illustration of the steps; the notice works without it.
export const UPDATE_IMAGE_URL = '';

export async function checkAppUpdate() {
  let info;
  try {
    info = await api('/api/app-update');
  } catch {
    return;  // an unknown update is no update
  }
  if (info && info.available) showUpdateNotice(info);
}

function showUpdateNotice(info) {
  const image = UPDATE_IMAGE_URL ? h('img', { class: 'update-image', src: UPDATE_IMAGE_URL, alt: '' }) : null;
  if (image) image.addEventListener('error', () => image.remove());
  const m = modal({
    title: '새 버전으로 업데이트해 주세요',
    sticky: true,
    body: [
      h('p', { class: 'update-versions' }, `v${info.current} → v${info.latest}`),
      h('p', null, '새 버전이 나와서 업데이트한 뒤에 쓸 수 있습니다. 서버, 월드, 설정은 그대로 남습니다.'),
      info.notes ? h('pre', { class: 'update-notes' }, info.notes) : null,
      h('ol', { class: 'steps' },
        h('li', null, '홈페이지에서 새 버전 zip 파일을 받습니다.'),
        h('li', null, '서버를 모두 끈 뒤 이 프로그램을 종료합니다.'),
        h('li', null, '받은 zip 안의 "Brightvane.exe"를 지금 폴더의 파일 위에 덮어씁니다. "MCBrightvane_Data" 폴더는 그대로 둡니다.'),
        h('li', null, '"Brightvane.exe"를 다시 실행합니다.')),
      image,
      h('div', { class: 'update-folder' }, h('span', null, '지금 폴더: '), h('code', null, info.folder || store.app.base || ''),
        h('button', { class: 'btn small', onclick: () => api('/api/open-path', { method: 'POST', body: { what: 'program' } }).catch(toastError) }, '폴더 열기')),
    ],
    foot: [
      h('button', { class: 'btn', onclick: () => runQuitFlow() }, '서버 끄고 프로그램 종료'),
      h('button', { class: 'btn primary', onclick: () => openExternal(info.page) }, '홈페이지에서 받기'),
    ],
  });
}
