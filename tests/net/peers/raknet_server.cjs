// A RakNet responder written by others (jsp-raknet) answering the unconnected
// ping on 127.0.0.1:<port> over UDP. Prints "ready <port>" once it listens.
// Usage: node raknet_server.cjs <port>
const { Server } = require('jsp-raknet');
const ServerName = require('jsp-raknet/js/utils/ServerName').default;

const port = Number(process.argv[2]);
const name = new ServerName();
name.motd = 'peer';
name.name = 'peer';
name.port = port;
const server = new Server('127.0.0.1', port, name);
server.listen().then(() => console.log(`ready ${port}`), (e) => { console.error(String(e)); process.exit(1); });
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
