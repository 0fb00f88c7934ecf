'use strict';
// A scripted replay server for the tests: a secure websocket at /ws on HTTPS (certificates from
// a test CA; client certificates are requested and checked against that CA) speaking binary
// frames of the byte 'd', the message id twice (uint32 little-endian) and compact JSON, and
// "/download/" on the same server.
//
// node server.js [--port 0] [--tls-dir DIR] [--scenario FILE.json] [--exit-on-stdin-close]
//
// Prints one JSON line when ready: {"port", "ca", "clientCert", "clientKey", "otherCert", "otherKey"}.
// Then one JSON line per event ("connection", "message", "download", "closed"). A line
// {"scenario": {...}} on stdin replaces the scenario and is answered with {"ok": true}.
//
// Scenario members (all optional):
//   requireClientCert: refuse the websocket unless the client presented a certificate of the CA
//   login: "ok" | "refuse" | "silent" | "twice" (RC_OK two times) | "changed" (RC_OK_DATA_CHANGED) |
//          "unknown" (a result code of no name known) | "close" (an orderly close, no answer) |
//          "short" (a 5-byte frame, then silence)
//   load: a list, one entry per load command in order (the last one repeats): "ok" | "error" |
//         "drop" | "silent" | "late" | "malformed" | "text" | "nofile" | "nohead" |
//         "endless" (a message in fragments that do not end until hostileBytes are sent) |
//         "oversize" (one frame of hostileBytes, its payload sent as the client reads it)
//   checksumBytes: an "ok" result carries a "checksums" member of about this many bytes
//   hostileBytes: how much "endless" and "oversize" send at most (default 256 MiB)
//   error: {errorCode, errorId, errorMessage, retry, additionalMessage} for "error"
//   dropAfterLogin: close the connection right after the login result, this many times
//   download: a list, one entry per download in order (the last one repeats): "file" (the
//         default: a text naming the file) | "page" (200 with a text/html login page)
//   fileNames: conversation id -> the name of its exported file (default "<id>.zip")
const fs = require('fs');
const path = require('path');
const https = require('https');
const readline = require('readline');
const { execFileSync } = require('child_process');
const { WebSocketServer } = require('ws');

function parseArgs(argv) {
    const options = { port: 0, host: '127.0.0.1' };
    for (let i = 0; i < argv.length; ++i) {
        const value = () => argv[++i];
        switch (argv[i]) {
        case '--port': options.port = Number(value()); break;
        case '--tls-dir': options.tlsDir = value(); break;
        case '--scenario': options.scenario = JSON.parse(fs.readFileSync(value(), 'utf8')); break;
        case '--exit-on-stdin-close': options.exitOnStdinClose = true; break;
        default: throw new Error(`unknown argument ${argv[i]}`);
        }
    }
    return options;
}

// A CA, a server certificate for localhost and 127.0.0.1, a client certificate of the CA and
// one of a second, unknown CA; made with the openssl CLI unless the folder holds them.
function ensureCertificates(dir) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const file = (name) => path.join(dir, name);
    const result = {
        ca: file('ca.pem'), key: file('server.key'), cert: file('server.pem'),
        clientCert: file('client.pem'), clientKey: file('client.key'),
        otherCert: file('other.pem'), otherKey: file('other.key'),
    };
    if (fs.existsSync(result.otherKey))
        return result;
    const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1'];
    const rsa = ['-newkey', 'rsa:2048'];
    const caArgs = ['-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'];
    openssl('req', '-x509', ...ec, '-nodes', '-days', '2', '-subj', '/CN=Replay Server Test CA',
        '-keyout', file('ca.key'), '-out', file('ca.pem'), ...caArgs);
    openssl('req', '-x509', ...ec, '-nodes', '-days', '2', '-subj', '/CN=Unknown Test CA',
        '-keyout', file('otherca.key'), '-out', file('otherca.pem'), ...caArgs);
    const sign = (name, subject, ext, keyArgs, ca) => {
        openssl('req', ...keyArgs, '-nodes', '-subj', subject, '-keyout', file(`${name}.key`), '-out', file(`${name}.csr`));
        // The client's key goes out as PKCS #1, as the service keeps it.
        if (keyArgs === rsa)
            openssl('rsa', '-in', file(`${name}.key`), '-traditional', '-out', file(`${name}.key`));
        fs.writeFileSync(file(`${name}.ext`), ext);
        openssl('x509', '-req', '-in', file(`${name}.csr`), '-CA', file(`${ca}.pem`), '-CAkey', file(`${ca}.key`),
            '-CAcreateserial', '-days', '2', '-extfile', file(`${name}.ext`), '-out', file(`${name}.pem`));
    };
    sign('server', '/CN=localhost', 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n', ec, 'ca');
    sign('client', '/CN=Replay Client', 'basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n', rsa, 'ca');
    sign('other', '/CN=Other Client', 'basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n', rsa, 'otherca');
    return result;
}

function frame(id, object) {
    const prefix = Buffer.alloc(9);
    prefix[0] = 0x64;
    prefix.writeUInt32LE(id >>> 0, 1);
    prefix.writeUInt32LE(id >>> 0, 5);
    return Buffer.concat([prefix, Buffer.from(JSON.stringify(object), 'utf8')]);
}

function emit(event) {
    process.stdout.write(JSON.stringify(event) + '\n');
}

async function main() {
    const options = parseArgs(process.argv.slice(2));
    let scenario = options.scenario || {};
    const tls = ensureCertificates(options.tlsDir || path.join(__dirname, '.tls'));
    const server = https.createServer({
        key: fs.readFileSync(tls.key), cert: fs.readFileSync(tls.cert), ca: fs.readFileSync(tls.ca),
        requestCert: true, rejectUnauthorized: false,
    });
    let connectionCount = 0;
    let loadCount = 0;
    let drops = 0;
    let downloadCount = 0;
    let held = null; // a load command left unanswered, answered late by "late" (on any connection)

    server.on('request', (req, res) => {
        const url = new URL(req.url, 'https://localhost');
        if (url.pathname !== '/download/') {
            res.writeHead(404).end();
            return;
        }
        const sessionId = url.searchParams.get('sessionId');
        const file = url.searchParams.get('file');
        emit({ event: 'download', sessionId, file, deleteOnSuccess: url.searchParams.get('deleteOnSuccess') });
        const answers = scenario.download || ['file'];
        const answer = answers[Math.min(downloadCount++, answers.length - 1)];
        if (answer === 'page') {
            res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
            res.end('<!DOCTYPE html><html><head><title>Session expired</title></head><body>Log in again.</body></html>');
            return;
        }
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(`replay-file:${sessionId}/${file}`);
    });

    const wss = new WebSocketServer({ noServer: true });
    server.on('upgrade', (req, socket, head) => {
        const url = new URL(req.url, 'https://localhost');
        const authorized = req.socket.authorized === true;
        if (url.pathname !== '/ws' || (scenario.requireClientCert && !authorized)) {
            emit({ event: 'refused', path: url.pathname, clientCert: authorized });
            socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n');
            return;
        }
        wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req, authorized));
    });

    wss.on('connection', (ws, req, authorized) => {
        const connection = ++connectionCount;
        let outId = 0;
        emit({ event: 'connection', connection, clientCert: authorized });
        const send = (object) => ws.send(frame(outId++, object), { binary: true });
        const loadResult = (request, resultCode, extra) => ({
            header: { messageType: 'LoadConversationCommandResultEvent', resultCode, ...(extra.header || {}) },
            message: { replaySessionId: request.replaySessionId, ...(extra.message || {}) },
        });
        const okResult = (request) => {
            const sessionId = String(request.replaySessionId).slice(0, 8);
            const id = (request.conversationIds || ['x'])[0];
            const file = (scenario.fileNames || {})[id] || `${id}.zip`;
            const checksums = scenario.checksumBytes ? { checksums: ['c'.repeat(scenario.checksumBytes)] } : {};
            return loadResult(request, 'RC_OK', { message: { export: { filename: `/exports/${sessionId}/${file}`, startTime: 1000, endTime: 2000 }, ...checksums } });
        };
        ws.on('close', (code, reason) => emit({ event: 'closed', connection, code, reason: String(reason) }));
        // A message that grows in continuation frames, each sent once the last one is out, until
        // the client gives up or `total` bytes are sent; then it is finished.
        const sendEndless = (total) => {
            const start = Buffer.concat([frame(outId++, {}).subarray(0, 9), Buffer.from('{"header":{"messageType":"ExportProgressEvent"},"message":{"pad":"')]);
            const chunk = Buffer.alloc(64 * 1024, 0x61);
            let sent = 0;
            const next = (error) => {
                if (error || ws.readyState !== ws.OPEN) {
                    emit({ event: 'hostile', sent });
                    return;
                }
                if (sent >= total) {
                    ws.send(Buffer.from('"}}'), { binary: true, fin: true });
                    emit({ event: 'hostile', sent });
                    return;
                }
                sent += chunk.length;
                ws.send(chunk, { binary: true, fin: false }, next);
            };
            ws.send(start, { binary: true, fin: false }, next);
        };
        // One frame announced with `total` bytes of payload, written straight to the connection in
        // chunks, each once the last one is out, until the client gives up or all are sent.
        const sendOversize = (total) => {
            const header = Buffer.alloc(10);
            header[0] = 0x82; // final, binary
            header[1] = 127;
            header.writeBigUInt64BE(BigInt(total), 2);
            const socket = ws._socket;
            const chunk = Buffer.alloc(64 * 1024, 0x61);
            let sent = 0;
            const next = (error) => {
                if (error || socket.destroyed || ws.readyState !== ws.OPEN || sent >= total) {
                    emit({ event: 'hostile', sent });
                    return;
                }
                const part = sent === 0
                    ? Buffer.concat([frame(outId++, {}).subarray(0, 9), chunk.subarray(9)])
                    : chunk.subarray(0, Math.min(chunk.length, total - sent));
                sent += part.length;
                socket.write(part, next);
            };
            socket.write(header, next);
        };
        ws.on('message', (data, isBinary) => {
            const bytes = Buffer.from(data);
            const id = bytes.length >= 9 ? bytes.readUInt32LE(1) : -1;
            let json = null;
            try {
                json = JSON.parse(bytes.subarray(9).toString('utf8'));
            } catch (e) { /* reported below as null */ }
            emit({ event: 'message', connection, binary: isBinary, marker: bytes[0], id, id2: bytes.length >= 9 ? bytes.readUInt32LE(5) : -1, json });
            if (!json || !json.header)
                return;
            const message = json.message || {};
            switch (json.header.messageType) {
            case 'VersionControlCommand':
                send({ header: { messageType: 'VersionControlCommand', resultCode: 'RC_OK' }, message: { versionHigh: 80, versionLow: 5 } });
                break;
            case 'LoginCommand': {
                const login = scenario.login || 'ok';
                if (login === 'silent')
                    break;
                if (login === 'close') {
                    ws.close(1000, 'bye');
                    break;
                }
                if (login === 'short') {
                    ws.send(Buffer.from([0x64, 0, 0, 0, 0]), { binary: true });
                    break;
                }
                const codes = { ok: 'RC_OK', twice: 'RC_OK', changed: 'RC_OK_DATA_CHANGED', unknown: 'RC_MAYBE' };
                const result = { header: { messageType: 'LoginCommandResultEvent', resultCode: codes[login] || 'RC_FAILED' }, message: {} };
                send(result);
                if (login === 'twice')
                    send(result);
                if (login === 'ok' && drops < (scenario.dropAfterLogin || 0)) {
                    ++drops;
                    setTimeout(() => ws.terminate(), 50);
                }
                break;
            }
            case 'LogoutCommand':
                send({ header: { messageType: 'LogoutCommandResultEvent', resultCode: 'RC_OK' }, message: {} });
                break;
            case 'LoadConversationCommand': {
                const plan = scenario.load || ['ok'];
                const step = plan[Math.min(loadCount, plan.length - 1)];
                ++loadCount;
                send({ header: { messageType: 'ExportProgressEvent' }, message: { progress: 50 } });
                switch (step) {
                case 'ok': send(okResult(message)); break;
                case 'nofile': send(loadResult(message, 'RC_OK', {})); break;
                case 'error': {
                    const e = scenario.error || {};
                    send(loadResult(message, 'RC_FAILED', {
                        header: e.additionalMessage !== undefined ? { additionalMessage: e.additionalMessage } : {},
                        message: { error: { errorCode: e.errorCode ?? 0, errorId: e.errorId ?? '', errorMessage: e.errorMessage ?? '', retry: e.retry ?? true } },
                    }));
                    break;
                }
                case 'drop': ws.terminate(); break;
                case 'silent': held = message; break;
                case 'late':
                    // First the answer to the request left unanswered before, then this one's.
                    if (held)
                        send(okResult(held));
                    held = null;
                    send(okResult(message));
                    break;
                case 'malformed': ws.send(Buffer.concat([frame(outId++, {}).subarray(0, 9), Buffer.from('{"header":')]), { binary: true }); break;
                case 'nohead': send({ message: {} }); break;
                case 'text': ws.send(JSON.stringify(okResult(message))); break;
                case 'endless': sendEndless(scenario.hostileBytes || 256 * 1024 * 1024); break;
                case 'oversize': sendOversize(scenario.hostileBytes || 256 * 1024 * 1024); break;
                default: break;
                }
                break;
            }
            default:
                break;
            }
        });
    });

    await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(options.port, options.host, resolve);
    });
    const stop = () => {
        for (const client of wss.clients)
            client.terminate();
        server.close();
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
            if (command.scenario) {
                scenario = command.scenario;
                loadCount = 0;
                drops = 0;
            }
            emit({ ok: true });
        } catch (error) {
            emit({ ok: false, error: String(error) });
        }
    });
    if (options.exitOnStdinClose)
        lines.on('close', stop);
    emit({ port: server.address().port, ca: tls.ca, clientCert: tls.clientCert, clientKey: tls.clientKey, otherCert: tls.otherCert, otherKey: tls.otherKey });
}

main().catch((error) => {
    process.stderr.write(`replay-server: ${error.stack || error}\n`);
    process.exit(1);
});
