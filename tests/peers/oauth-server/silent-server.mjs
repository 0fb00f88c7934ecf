#!/usr/bin/env node
// An HTTPS server on a loopback port that takes every request and never answers it: the peer of
// the time-out tests. It reports each request and each connection that the client closes.
//
//   node silent-server.mjs [--port 0] [--tls-dir DIR] [--exit-on-stdin-close]
//
// Standard output: the ready line {"port", "url", "ca"}, then {"event": "request", "method",
// "path"} per request and {"event": "closed"} per connection closed by the client.
import https from 'node:https';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { ensureCertificates, listenOnLoopback, serveCommands } from './certificates.mjs';

const options = { port: 0 };
for (let i = 2; i < process.argv.length; ++i) {
    const name = process.argv[i];
    if (name === '--port')
        options.port = Number(process.argv[++i]);
    else if (name === '--tls-dir')
        options.tlsDir = process.argv[++i];
    else if (name === '--exit-on-stdin-close')
        options.exitOnStdinClose = true;
    else
        throw new Error(`unknown argument ${name}`);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const tls = ensureCertificates(options.tlsDir || path.join(here, '.tls'));
const credentials = { key: fs.readFileSync(tls.key), cert: fs.readFileSync(tls.cert) };
const emit = (event) => process.stdout.write(JSON.stringify(event) + '\n');
const handler = (req) => {
    emit({ event: 'request', method: req.method, path: req.url });
    req.socket.once('close', () => emit({ event: 'closed' }));
    req.resume(); // read the body, answer nothing
};
const servers = [https.createServer(credentials, handler), https.createServer(credentials, handler)];
for (const server of servers) {
    server.requestTimeout = 0;
    server.headersTimeout = 0;
    server.timeout = 0;
}

const port = await listenOnLoopback(servers, options.port);
serveCommands(readline, () => ({}), {
    exitOnStdinClose: options.exitOnStdinClose,
    onStop: () => servers.forEach((server) => server.closeAllConnections?.()),
});
emit({ port, url: `https://localhost:${port}`, ca: tls.ca });
