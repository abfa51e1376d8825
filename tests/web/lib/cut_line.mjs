// A TCP relay on 127.0.0.1 in front of the program: the page talks to the
// program through it, and the test can cut the line (every open connection
// dropped, new ones refused) and mend it, while the test itself still talks
// to the program directly.
import net from 'node:net';

export async function cutLine(targetPort) {
  const sockets = new Set();
  let down = false;
  const server = net.createServer((client) => {
    if (down) return client.destroy();
    const upstream = net.connect(targetPort, '127.0.0.1');
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => {});
    }
    client.pipe(upstream);
    upstream.pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  await new Promise((resolve, reject) => server.listen(0, '127.0.0.1', resolve).on('error', reject));
  return {
    port: server.address().port,
    cut() {
      down = true;
      for (const s of sockets) s.destroy();
    },
    mend() { down = false; },
    close() {
      this.cut();
      server.close();
    },
  };
}
