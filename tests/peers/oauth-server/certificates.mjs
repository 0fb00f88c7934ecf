// A certificate authority and a server certificate for "localhost", made with the openssl CLI
// for one test run unless the folder already holds them. The tests trust the CA through the
// service's CA-file setting, so nothing is added to the system's trust store.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export function ensureCertificates(dir) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const file = (name) => path.join(dir, name);
    const result = { key: file('server.key'), cert: file('server.pem'), ca: file('ca.pem') };
    if (fs.existsSync(result.key) && fs.existsSync(result.cert) && fs.existsSync(result.ca))
        return result;
    const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    // P-256 keys: made in milliseconds, so every test may start a fresh peer.
    const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1'];
    openssl('req', '-x509', ...key, '-nodes', '-days', '2', '-subj', '/CN=OAuth Test CA',
        '-keyout', file('ca.key'), '-out', file('ca.pem'),
        '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
    openssl('req', ...key, '-nodes', '-subj', '/CN=localhost', '-keyout', file('server.key'),
        '-out', file('server.csr'));
    fs.writeFileSync(file('server.ext'),
        'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
    openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
        '-CAcreateserial', '-days', '2', '-extfile', file('server.ext'), '-out', file('server.pem'));
    return result;
}

// Listens on the port of 127.0.0.1 (0: a free one) and, where the machine has it, on the same
// port of ::1, since "localhost" may resolve there first. Resolves to the port.
export async function listenOnLoopback(servers, port) {
    const listen = (server, p, host) => new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(p, host, () => resolve(server.address().port));
    });
    const chosen = await listen(servers[0], port, '127.0.0.1');
    try {
        await listen(servers[1], chosen, '::1');
    } catch {
        servers.pop(); // no IPv6 loopback
    }
    return chosen;
}

// Standard input commands and the end of the run: each JSON line is handed to the handler,
// whose result is written back as one line; the process ends on SIGTERM, SIGINT and, when asked,
// when its standard input closes.
export function serveCommands(readline, handler, { exitOnStdinClose, onStop }) {
    const stop = () => {
        onStop();
        process.exit(0);
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
    const lines = readline.createInterface({ input: process.stdin });
    lines.on('line', (line) => {
        if (!line.trim())
            return;
        try {
            process.stdout.write(JSON.stringify({ ok: true, ...handler(JSON.parse(line)) }) + '\n');
        } catch (error) {
            process.stdout.write(JSON.stringify({ ok: false, error: String(error) }) + '\n');
        }
    });
    if (exitOnStdinClose)
        lines.on('close', stop);
}
