// An HTTPS proxy in front of Azurite that answers the first requests with a failure that a
// client should try again (503 ServerBusy, 500, or 429 with Retry-After), then passes every
// request on unchanged (the signature covers only the path, so it stays valid).
//
//   node flaky-proxy.js CERT KEY CA TARGET_PORT FAILURES
// Prints "PORT <n>" when it listens, and "FAILED <n>" after each refused request.
'use strict';

const fs = require('fs');
const https = require('https');

const [certFile, keyFile, caFile, targetPort, failuresText] = process.argv.slice(2);
let failures = Number(failuresText);
const answers = [
    [503, 'ServerBusy', {}],
    [500, 'InternalError', {}],
    [429, 'ServerBusy', { 'Retry-After': '0' }],
];
let refused = 0;

const server = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) }, (req, res) => {
    if (failures > 0) {
        failures -= 1;
        const [status, code, extra] = answers[refused % answers.length];
        refused += 1;
        req.resume();
        req.on('end', () => {
            const body = `<?xml version="1.0" encoding="utf-8"?><Error><Code>${code}</Code><Message>Try again later.\nRequestId:x</Message></Error>`;
            res.writeHead(status, { 'x-ms-error-code': code, 'Content-Type': 'application/xml', ...extra });
            res.end(body);
            process.stdout.write(`FAILED ${refused}\n`);
        });
        return;
    }
    const forward = https.request(
        {
            host: '127.0.0.1',
            port: Number(targetPort),
            method: req.method,
            path: req.url,
            headers: req.headers,
            ca: fs.readFileSync(caFile),
            servername: 'localhost',
        },
        (answer) => {
            res.writeHead(answer.statusCode, answer.headers);
            answer.pipe(res);
        },
    );
    forward.on('error', (error) => {
        res.writeHead(502);
        res.end(String(error));
    });
    req.pipe(forward);
});
server.listen(0, '127.0.0.1', () => {
    process.stdout.write(`PORT ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
