// The console's command suggestions: command prefixes with a Korean
// description; `p` marks commands whose next word is a player name.

// One table for both editions; `only` marks the rows of one edition.
const COMMANDS = [
  { c: 'list', d: '접속자 목록' },
  { c: 'say', d: '전체 공지 보내기' },
  { c: 'tell', d: '귓속말 보내기', p: true },
  { c: 'op', d: '관리자(OP) 권한 주기', p: true },
  { c: 'deop', d: '관리자(OP) 권한 빼기', p: true },
  { c: 'kick', d: '서버에서 내보내기', p: true },
  { c: 'ban', d: '차단하기', p: true, only: 'java' },
  { c: 'pardon', d: '차단 풀기', p: true, only: 'java' },
  { c: 'ban-ip', d: 'IP 주소 차단', only: 'java' },
  { c: 'pardon-ip', d: 'IP 주소 차단 풀기', only: 'java' },
  { c: 'banlist', d: '차단 목록 보기', only: 'java' },
  { c: 'whitelist on', d: '화이트리스트 켜기', only: 'java' },
  { c: 'whitelist off', d: '화이트리스트 끄기', only: 'java' },
  { c: 'whitelist add', d: '화이트리스트에 추가', p: true, only: 'java' },
  { c: 'whitelist remove', d: '화이트리스트에서 빼기', p: true, only: 'java' },
  { c: 'whitelist list', d: '화이트리스트 보기', only: 'java' },
  { c: 'whitelist reload', d: '화이트리스트 다시 읽기', only: 'java' },
  { c: 'allowlist on', d: '허용 목록 켜기', only: 'bedrock' },
  { c: 'allowlist off', d: '허용 목록 끄기', only: 'bedrock' },
  { c: 'allowlist add', d: '허용 목록에 추가', p: true, only: 'bedrock' },
  { c: 'allowlist remove', d: '허용 목록에서 빼기', p: true, only: 'bedrock' },
  { c: 'allowlist list', d: '허용 목록 보기', only: 'bedrock' },
  { c: 'allowlist reload', d: '허용 목록 다시 읽기', only: 'bedrock' },
  { c: 'permission list', d: '권한 목록 보기', only: 'bedrock' },
  { c: 'permission reload', d: '권한 파일 다시 읽기', only: 'bedrock' },
  { c: 'changesetting allow-cheats true', d: '치트 허용', only: 'bedrock' },
  { c: 'changesetting allow-cheats false', d: '치트 금지', only: 'bedrock' },
  { c: 'changesetting difficulty', d: '난이도 바꾸기', only: 'bedrock' },
  { c: 'gamemode survival', d: '서바이벌 모드로 바꾸기', p: true },
  { c: 'gamemode creative', d: '크리에이티브 모드로 바꾸기', p: true },
  { c: 'gamemode adventure', d: '모험 모드로 바꾸기', p: true },
  { c: 'gamemode spectator', d: '관전 모드로 바꾸기', p: true },
  { c: 'tp', d: '순간이동', p: true },
  { c: 'give', d: '아이템 주기', p: true },
  { c: 'clear', d: '인벤토리 비우기', p: true },
  { c: 'effect give', d: '효과 주기', p: true, only: 'java' },
  { c: 'effect', d: '효과 주기', p: true, only: 'bedrock' },
  { c: 'kill', d: '죽이기', p: true },
  { c: 'xp add', d: '경험치 주기', p: true, only: 'java' },
  { c: 'time set day', d: '낮으로 바꾸기' },
  { c: 'time set night', d: '밤으로 바꾸기' },
  { c: 'weather clear', d: '날씨 맑게' },
  { c: 'weather rain', d: '비 내리게' },
  { c: 'difficulty', d: '난이도 바꾸기' },
  { c: 'defaultgamemode', d: '기본 게임 모드 바꾸기', only: 'java' },
  { c: 'gamerule', d: '게임 규칙 바꾸기' },
  { c: 'gamerule showcoordinates true', d: '좌표 표시 켜기', only: 'bedrock' },
  { c: 'setworldspawn', d: '월드 스폰 지점 정하기' },
  { c: 'worldborder set', d: '월드 경계 크기 정하기', only: 'java' },
  { c: 'seed', d: '월드 시드 보기', only: 'java' },
  { c: 'save-all', d: '월드 저장', only: 'java' },
  { c: 'reload', d: '데이터팩 다시 읽기', only: 'java' },
  { c: 'save hold', d: '월드 저장 준비', only: 'bedrock' },
  { c: 'save resume', d: '월드 저장 다시 시작', only: 'bedrock' },
  { c: 'stop', d: '서버 종료' },
];

export const JAVA_COMMANDS = COMMANDS.filter((e) => e.only !== 'bedrock');
export const BEDROCK_COMMANDS = COMMANDS.filter((e) => e.only !== 'java');

const MAX_SUGGESTIONS = 10;

// What the command box offers for `text`: a list of {label, desc, value}
// where value replaces the whole text when picked.
export function suggest(text, { bedrock = false, players = [] } = {}) {
  const list = bedrock ? BEDROCK_COMMANDS : JAVA_COMMANDS;
  const lower = text.toLowerCase();
  const playerCommand = list.find((e) => e.p && lower.startsWith(`${e.c} `) && !text.slice(e.c.length + 1).includes(' '));
  if (playerCommand) {
    const head = text.slice(0, playerCommand.c.length + 1);
    const typed = text.slice(head.length).replace(/^"/, '').toLowerCase();
    return players.filter((n) => n.toLowerCase().startsWith(typed)).slice(0, MAX_SUGGESTIONS)
      .map((n) => ({ label: n, desc: '접속 중', value: `${head}${bedrock ? `"${n}"` : n} ` }))
      .filter((x) => x.value.trimEnd() !== text.trimEnd());
  }
  if (!lower.trim()) return [];
  return list.filter((e) => e.c.startsWith(lower) && e.c !== lower).slice(0, MAX_SUGGESTIONS)
    .map((e) => ({ label: e.c, desc: e.d, value: e.p ? `${e.c} ` : e.c }));
}

// The keep-inventory rule was renamed in Java 1.21.11; Bedrock spells it in lower case.
export function keepInventoryRule(bedrock, mcVersion, cmpVer) {
  if (bedrock) return 'keepinventory';
  return cmpVer(mcVersion || '0', '1.21.11') >= 0 ? 'keep_inventory' : 'keepInventory';
}
