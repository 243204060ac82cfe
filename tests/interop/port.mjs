// What the interop clients share: a free loopback port for the server.
import net from "node:net";

// Bind to port 0, note the port the system gave, let it go.
export async function freePort() {
  const srv = net.createServer();
  await new Promise((ok) => srv.listen(0, "127.0.0.1", ok));
  const { port } = srv.address();
  await new Promise((ok) => srv.close(ok));
  return port;
}
