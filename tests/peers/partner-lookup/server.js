'use strict';
// A fake of the partner cloud platform's server lookup for the tests: HTTPS on a loopback port
// with a certificate (from a CA made for the run) naming the platform's hosts, answering
// GET /spabackend/GetZorUrlDC as the scenario says, and beside it a small HTTP CONNECT relay that
// tunnels every CONNECT to the HTTPS port, so that a client can reach "x.partner.example" through
// it as a proxy while checking the real certificate and host name.
//
// node server.js --hosts partner.example,x.partner.example [--tls-dir DIR] [--exit-on-stdin-close]
//
// Prints {"port", "relayPort", "ca"} when ready, then one {"event": "request", "host", "path",
// "authorization"} line per request. A line {"scenario": {...}} on stdin replaces the scenario:
//   answer: "string" ({"ZorAddress": address}) | "number" ({"ZorAddress": 42}) | "nojson" |
//           "redirect" (302 to /elsewhere) | "error" (500) | "silent" (never answers)
//   address: the address of a "string" answer
const fs = require('fs');
const path = require('path');
const https = require('https');
const net = require('net');
const http = require('http');
const readline = require('readline');
const { execFileSync } = require('child_process');

function parseArgs(argv) {
    const options = { hosts: ['partner.example'] };
    for (let i = 0; i < argv.length; ++i) {
        const value = () => argv[++i];
        switch (argv[i]) {
        case '--hosts': options.hosts = value().split(','); break;
        case '--tls-dir': options.tlsDir = value(); break;
        case '--exit-on-stdin-close': options.exitOnStdinClose = true; break;
        default: throw new Error(`unknown argument ${argv[i]}`);
        }
    }
    return options;
}

function ensureCertificates(dir, hosts) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const file = (name) => path.join(dir, name);
    const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1'];
    if (!fs.existsSync(file('server.pem'))) {
        openssl('req', '-x509', ...key, '-nodes', '-days', '2', '-subj', '/CN=Partner Lookup Test CA',
            '-keyout', file('ca.key'), '-out', file('ca.pem'),
            '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
        openssl('req', ...key, '-nodes', '-subj', `/CN=${hosts[0]}`, '-keyout', file('server.key'), '-out', file('server.csr'));
        fs.writeFileSync(file('server.ext'),
            `subjectAltName=${hosts.map((h) => `DNS:${h}`).join(',')}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
        openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
            '-CAcreateserial', '-days', '2', '-extfile', file('server.ext'), '-out', file('server.pem'));
    }
    return { key: file('server.key'), cert: file('server.pem'), ca: file('ca.pem') };
}

function emit(line) {
    process.stdout.write(JSON.stringify(line) + '\n');
}

function listen(server) {
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => resolve(server.address().port));
    });
}

async function main() {
    const options = parseArgs(process.argv.slice(2));
    const tls = ensureCertificates(options.tlsDir || path.join(__dirname, '.tls'), options.hosts);
    let scenario = { answer: 'string', address: 'rec.partner.example' };
    const held = new Set();

    const server = https.createServer({ key: fs.readFileSync(tls.key), cert: fs.readFileSync(tls.cert) }, (req, res) => {
        emit({ event: 'request', host: req.headers.host || '', path: req.url, authorization: req.headers.authorization ?? null });
        if (req.url !== '/spabackend/GetZorUrlDC') {
            res.writeHead(404).end();
            return;
        }
        switch (scenario.answer) {
        case 'number': res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"ZorAddress":42}'); break;
        case 'nojson': res.writeHead(200, { 'Content-Type': 'text/plain' }).end('no json here'); break;
        case 'redirect': res.writeHead(302, { Location: '/elsewhere' }).end(); break;
        case 'error': res.writeHead(500, { 'Content-Type': 'text/plain' }).end('lookup failed'); break;
        case 'silent': held.add(res); res.on('close', () => held.delete(res)); break;
        default:
            res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ ZorAddress: scenario.address }));
        }
    });
    const port = await listen(server);

    // The relay: CONNECT <anything> is tunnelled to the HTTPS port.
    const relay = http.createServer((req, res) => res.writeHead(405).end());
    relay.on('connect', (req, client, head) => {
        const upstream = net.connect(port, '127.0.0.1', () => {
            client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
            if (head && head.length)
                upstream.write(head);
            upstream.pipe(client);
            client.pipe(upstream);
        });
        const end = () => { upstream.destroy(); client.destroy(); };
        upstream.on('error', end);
        client.on('error', end);
    });
    const relayPort = await listen(relay);

    const stop = () => {
        server.close();
        relay.close();
        process.exit(0);
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
    const lines = readline.createInterface({ input: process.stdin });
    lines.on('line', (line) => {
        if (!line.trim())
            return;
        try {
            const command = JSON.parse(line);
            if (command.scenario)
                scenario = { ...scenario, ...command.scenario };
            emit({ ok: true });
        } catch (error) {
            emit({ ok: false, error: String(error) });
        }
    });
    if (options.exitOnStdinClose)
        lines.on('close', stop);
    emit({ port, relayPort, ca: tls.ca });
}

main().catch((error) => {
    process.stderr.write(`partner-lookup: ${error.stack || error}\n`);
    process.exit(1);
});
