// A Java game server written by others (minecraft-protocol) answering the
// status ping on 127.0.0.1:<port>. Prints "ready <port>" once it listens.
// Usage: node java_server.cjs <port> <motd> <maxPlayers>
const mc = require('minecraft-protocol');

const port = Number(process.argv[2]);
const server = mc.createServer({
  host: '127.0.0.1',
  port,
  'online-mode': false,
  motd: process.argv[3] || 'peer',
  maxPlayers: Number(process.argv[4] || 20),
  version: '1.20.4',
  beforePing: process.argv[5] === 'nostatus' ? (response, client, answer) => answer(null, false) : null,
});
server.on('listening', () => console.log(`ready ${port}`));
server.on('error', (e) => { console.error(String(e)); process.exit(1); });
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
