// A tiny local proxy for the conformance run: its client sends no token, so
// every request is passed on to the server with the Authorization header
// added. Usage: node proxy.mjs TARGET_PORT TOKEN; prints its own port.
import http from "node:http";

const [targetPort, token] = [Number(process.argv[2]), process.argv[3]];

const server = http.createServer((req, res) => {
  const headers = { ...req.headers, authorization: `Bearer ${token}` };
  const up = http.request(
    { host: "127.0.0.1", port: targetPort, method: req.method, path: req.url, headers },
    (upRes) => {
      res.writeHead(upRes.statusCode, upRes.headers);
      upRes.pipe(res);
    });
  up.on("error", (e) => {
    res.writeHead(502, { "content-type": "text/plain" });
    res.end(`proxy: ${e.message}\n`);
  });
  req.pipe(up);
  // A client that leaves ends the forwarded request too.
  res.on("close", () => up.destroy());
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
