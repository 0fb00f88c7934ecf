#!/usr/bin/env node
'use strict';
// A fake recording system: the SOAP web service of the export service (served from the WSDL that
// the build generates) and the package downloads, over HTTPS on one loopback port. Tests start it,
// read its ready line, steer it with scenario lines on standard input and stop it; a user can run
// it for a demo.
//
//   node server.js --wsdl build/default/Clients/Shared/soap/ZorWebService.wsdl
//        [--port 0] [--tls-dir DIR] [--capture-dir DIR] [--scenario FILE.json]
//        [--conversations N] [--kinds phone,chat,...] [--exporting N] [--audio FILE.wav]
//        [--exit-on-stdin-close]
//
// Standard output: one ready line {"port", "url", "wsdl", "ca"} and then one {"ok": ...} line per
// command read from standard input. A command is a JSON line: {"scenario": {...}} replaces the
// scenario (unset keys take their defaults, export states start anew); {"closeConnections": true}
// closes every open client connection (as a server ending idle kept-open connections does).
// Captured requests carry the number of the TLS connection they came on ("connection").

const fs = require('fs');
const path = require('path');
const https = require('https');
const readline = require('readline');
const { execFileSync } = require('child_process');
const soap = require('soap');
const { makeConversations, waveFile, messagesXml } = require('./conversations');

const SERVICE_PATH = '/ZorWebService/ZorWebServiceService';

const DEFAULT_SCENARIO = {
    conversations: 10, // how many conversations the search finds
    seed: 1, // seed of the conversation ids
    kinds: ['phone'], // cycle of conversation kinds: phone, chat, text, video, email
    exportingCount: 2, // EXPORTING answers of exportConversation before FINISHED
    credentials: null, // {username, password}: the login every request without a token needs
    bearerToken: null, // the token every request must carry in "Authorization: Bearer"
    oauthExpired: false, // a request with the right token is answered OAUTH_EXPIRED
    exportErrors: {}, // conversation id -> conversationExportErrorCode (exportState ERROR)
    downloadFileItems: {}, // conversation id -> the download URL's "file" item in place of <id>.<ext>
    transcriptions: true, // exportTranscriptions returns a transcription
    downloadDelayMs: 0, // delay before a package download answers
    conversationOverrides: {}, // index -> {element: value}; null leaves the element out
    searchFaults: [], // conversation ids whose lookup by id is answered with a SOAP fault
    neverFinish: [], // conversation ids whose export stays EXPORTING
    packageSeconds: {}, // conversation id -> length in seconds of its wave package (default 0.25)
    downloadStatus: 0, // an HTTP status (e.g. 503) that every package download is answered with
    // An answer without a whole package for every download: "empty" (200, length 0), "noContent"
    // (204), "unannounced" (200 without length or body), "short" (half the stated body), "loop" (a
    // redirect to itself), "errorWithLength" (503 stating 100 GiB, 64 KiB of it sent), "page" (200
    // with a text/html login page, as a proxy before the system answers when its session is gone),
    // "untypedPage" (the same page without Content-Type, after blank lines), "notTheFormat" (200 with
    // bytes that are no package of the format asked for), "notModified" (304) or "multipleChoices"
    // (300 with a body)
    downloadAnswer: '',
    downloadStallMs: 0, // a package download sends half its body, then waits this long for the rest
    metaDepth: {}, // conversation id -> nesting depth of the XML in its wave package's "meta" chunk
    // Per operation: {delayMs, fault: {faultcode, faultstring}, resultCode, resultLog, httpStatus,
    // unknownEnum, omitReturn, dropConnection, dropConnections: N (drop only the next N requests),
    // hostileAnswer: {kind, bytes}}
    operations: {},
};

function parseArguments(argv) {
    const options = { port: 0, host: '127.0.0.1', scenario: {} };
    for (let i = 2; i < argv.length; ++i) {
        const name = argv[i];
        const value = () => {
            if (i + 1 >= argv.length)
                throw new Error(`${name} needs a value`);
            return argv[++i];
        };
        switch (name) {
        case '--wsdl': options.wsdl = value(); break;
        case '--port': options.port = Number(value()); break;
        case '--tls-dir': options.tlsDir = value(); break;
        case '--capture-dir': options.captureDir = value(); break;
        case '--scenario': Object.assign(options.scenario, JSON.parse(fs.readFileSync(value(), 'utf8'))); break;
        case '--conversations': options.scenario.conversations = Number(value()); break;
        case '--kinds': options.scenario.kinds = value().split(','); break;
        case '--exporting': options.scenario.exportingCount = Number(value()); break;
        case '--exit-on-stdin-close': options.exitOnStdinClose = true; break;
        case '--audio': options.audio = value(); break;
        case '--help':
            process.stdout.write(fs.readFileSync(__filename, 'utf8').split('\n').slice(2, 17).join('\n') + '\n');
            process.exit(0);
            break;
        default: throw new Error(`unknown argument ${name}`);
        }
    }
    if (!options.wsdl) {
        const root = path.resolve(__dirname, '../../..');
        for (const preset of ['default', 'release', 'asan']) {
            const candidate = path.join(root, 'build', preset, 'Clients/Shared/soap/ZorWebService.wsdl');
            if (fs.existsSync(candidate)) {
                options.wsdl = candidate;
                break;
            }
        }
        if (!options.wsdl)
            throw new Error('no --wsdl given and no built WSDL found: build the project first');
    }
    return options;
}

// A certificate authority and a server certificate for "localhost", made with the openssl CLI
// unless the folder already holds them.
function ensureCertificates(dir) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    const file = (name) => path.join(dir, name);
    if (fs.existsSync(file('server.pem')) && fs.existsSync(file('server.key')) && fs.existsSync(file('ca.pem')))
        return { key: file('server.key'), cert: file('server.pem'), ca: file('ca.pem') };
    const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    // P-256 keys: made in milliseconds, which matters for tests that start a fresh peer each.
    const key = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1'];
    openssl('req', '-x509', ...key, '-nodes', '-days', '2', '-subj', '/CN=Fake Recording System Test CA',
        '-keyout', file('ca.key'), '-out', file('ca.pem'),
        '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
    openssl('req', ...key, '-nodes', '-subj', '/CN=localhost',
        '-keyout', file('server.key'), '-out', file('server.csr'));
    fs.writeFileSync(file('server.ext'),
        'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
    openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
        '-CAcreateserial', '-days', '2', '-extfile', file('server.ext'), '-out', file('server.pem'));
    return { key: file('server.key'), cert: file('server.pem'), ca: file('ca.pem') };
}

class RecordingSystem {
    constructor(options) {
        this.options = options;
        this.sequence = 0;
        this.pending = new WeakMap();
        this.connectionCount = 0;
        this.sockets = new Set();
        // The wave file every .wav package holds, when one is given.
        this.audio = options.audio ? fs.readFileSync(options.audio) : null;
        this.setScenario(options.scenario);
    }

    setScenario(scenario) {
        this.scenario = { ...DEFAULT_SCENARIO, ...scenario };
        this.conversations = makeConversations(this.scenario);
        this.exportCounts = new Map();
        this.dropped = new Map();
    }

    track(socket) {
        socket.zorConnection = ++this.connectionCount;
        this.sockets.add(socket);
        socket.on('close', () => this.sockets.delete(socket));
    }

    closeConnections() {
        for (const socket of this.sockets)
            socket.end();
    }

    operation(name) {
        return this.scenario.operations[name] || {};
    }

    capture(name, content) {
        if (this.options.captureDir)
            fs.writeFileSync(path.join(this.options.captureDir, name), content);
    }

    // The login check of every request: bearer token first, then the credentials. Returns a
    // result code that ends the request, or null.
    refusal(args, headers) {
        if (this.scenario.bearerToken) {
            if (headers.authorization !== `Bearer ${this.scenario.bearerToken}`)
                return 'OAUTH_INVALID';
            return this.scenario.oauthExpired ? 'OAUTH_EXPIRED' : null;
        }
        const login = this.scenario.credentials;
        if (login && (args.username !== login.username || args.password !== login.password))
            return 'LOGIN_INVALID_CREDENTIALS';
        return null;
    }

    // Common frame of every operation: delay, fault, login check, result overrides.
    handler(name, body) {
        return (args, callback, soapHeaders, req) => {
            const op = this.operation(name);
            const answer = () => {
                if (op.fault)
                    return callback({ Fault: { faultcode: op.fault.faultcode || 'SOAP-ENV:Server', faultstring: op.fault.faultstring || 'fault' } });
                const refused = this.refusal(args, req.headers);
                const lookup = name === 'searchConversations' && args && args.searchOptions &&
                    args.searchOptions.itemIDMode === 'IsEqual' ? args.searchOptions.itemIDCompare : undefined;
                if (!refused && lookup !== undefined && this.scenario.searchFaults.includes(lookup))
                    return callback({ Fault: { faultcode: 'SOAP-ENV:Server', faultstring: `search of ${lookup} failed` } });
                let result = refused ? { resultCode: refused, resultLog: `login refused: ${refused}` } : body(args || {}, op);
                if (op.resultCode)
                    result = { ...result, resultCode: op.resultCode };
                if (op.resultLog !== undefined)
                    result = { ...result, resultLog: op.resultLog };
                // Result records begin with resultCode and resultLog.
                const ordered = { resultCode: result.resultCode, resultLog: result.resultLog };
                for (const [key, value] of Object.entries(result))
                    if (!(key in ordered))
                        ordered[key] = value;
                for (const key of Object.keys(ordered))
                    if (ordered[key] === undefined)
                        delete ordered[key];
                callback(op.omitReturn ? {} : { return: ordered });
            };
            if (op.delayMs)
                setTimeout(answer, op.delayMs);
            else
                answer();
        };
    }

    search(args, op) {
        const options = args.searchOptions || {};
        const truthy = (value) => value === true || value === 'true' || value === '1';
        let found = this.conversations;
        if (options.itemIDMode === 'IsEqual' && options.itemIDCompare !== undefined)
            found = found.filter((c) => c.conversationId === options.itemIDCompare);
        if (options.conversationTypeMode === 'IsEqual' && options.conversationType !== undefined)
            found = found.filter((c) => c.conversationType === options.conversationType);
        if (truthy(options.onlyGetCount))
            return { resultCode: 'OPERATION_SUCCESSFUL', conversations: { conversationCount: found.length } };
        const offset = Number(options.resultOffset || 0);
        const maximum = Number(options.resultMaximum || 0);
        let page = found.slice(offset, maximum > 0 ? offset + maximum : undefined);
        if (op.unknownEnum && page.length)
            page = [{ ...page[0], conversationType: 'CT_HOLOGRAM' }, ...page.slice(1)];
        return { resultCode: 'OPERATION_SUCCESSFUL', conversations: { conversationCount: found.length, conversation: page } };
    }

    exportConversation(args, op, baseUrl) {
        const id = args.conversationId;
        const conversation = this.conversations.find((c) => c.conversationId === id);
        if (!conversation)
            return { resultCode: 'OPERATION_SUCCESSFUL', errorCode: 'CONVERSATION_NOT_FOUND', exportState: 'ERROR' };
        const errorCode = this.scenario.exportErrors[id];
        if (errorCode)
            return { resultCode: 'OPERATION_SUCCESSFUL', resultLog: `export failed: ${errorCode}`, errorCode, exportState: 'ERROR' };
        const force = args.forceRedownload === true || args.forceRedownload === 'true';
        const count = force ? 0 : this.exportCounts.get(id) || 0;
        if (this.scenario.neverFinish.includes(id))
            return { resultCode: 'OPERATION_SUCCESSFUL', exportState: 'EXPORTING' };
        if (count < this.scenario.exportingCount) {
            this.exportCounts.set(id, count + 1);
            return { resultCode: 'OPERATION_SUCCESSFUL', exportState: op.unknownEnum ? 'PAUSED' : count === 0 ? 'REQUESTED' : 'EXPORTING' };
        }
        this.exportCounts.delete(id);
        const extension = { MP3: 'mp3', MP4: 'mp4' }[args.exportFormat] || 'wav';
        return {
            resultCode: 'OPERATION_SUCCESSFUL',
            checksumComparison: [
                { calculatedChecksum: 'abc123', checksumAlgorithm: 'SHA-256', comparisonResult: 'MATCH', originalChecksum: 'abc123', packageID: `${id}-package` },
            ],
            downloadURL: `${baseUrl}/download/${id}.${extension}?conversation=${id}&file=${encodeURIComponent(
                this.scenario.downloadFileItems[id] ?? `${id}.${extension}`)}`,
            exportState: 'FINISHED',
        };
    }

    transcription(args) {
        if (!this.scenario.transcriptions)
            return { resultCode: 'OPERATION_SUCCESSFUL' };
        const item = (text, start) => ({
            attributes: { accuracy: 93, endTime: start + 900, ph: 'x', startTime: start, type: 'word', absoluteStartTime: 1705305600000 + start, absoluteEndTime: 1705305600900 + start },
            $value: text,
        });
        return {
            resultCode: 'OPERATION_SUCCESSFUL',
            zefTranscriptionResult: {
                zefSessionId: 'zef-session-1',
                zefConversation: { id: args.conversationId, starttime: '2024-01-15T08:00:00Z', endtime: '2024-01-15T08:00:30Z', fullText: 'hello world', textOnly: 'hello world' },
                creationDate: '2024-01-15T09:00:00Z',
                participantTranscriptionResult: [
                    {
                        participantData: { participantExtension: '100', participantName: 'Anna Agent' },
                        transcription: [{ content: [item('hello', 0), item('world', 1000)] }],
                    },
                ],
            },
        };
    }

    services(baseUrl) {
        const ok = { resultCode: 'OPERATION_SUCCESSFUL' };
        return {
            ZorWebService: {
                ZorWebService: {
                    getUserConfiguration: this.handler('getUserConfiguration', () => ({
                        resultCode: 'OPERATION_SUCCESSFUL',
                        userConfiguration: {
                            ImportKey: 'import-1', FirstName: 'Fiona', LastName: 'Ferrow', Superuser: false, Superadmin: false,
                            HasAccessToData: true, ReplayAllowed: true, PalavinZefUser: false, FerrowUser: true,
                            WebCommandUser: false, InactiveUser: false, DeleteAllowed: true, timeZoneID: 'Europe/Berlin',
                            sessionId: 'session-0001', licenseId: 'license-0001',
                        },
                    })),
                    searchConversations: this.handler('searchConversations', (args, op) => this.search(args, op)),
                    setTTLforConversation: this.handler('setTTLforConversation', () => ok),
                    exportConversation: this.handler('exportConversation', (args, op) => this.exportConversation(args, op, baseUrl)),
                    exportTranscriptions: this.handler('exportTranscriptions', (args) => this.transcription(args)),
                    testWebService: this.handler('testWebService', (args, op) => ({
                        resultCode: op.unknownEnum ? 'LOGIN_MAYBE' : 'LOGIN_OK', testResult: ['login ok', `user ${args.username || ''}`],
                    })),
                },
            },
        };
    }

    operationOf(req, xml) {
        const action = (req.headers.soapaction || '').replace(/"/g, '');
        const fromAction = action.match(/ZorWebService\/(\w+)Request$/);
        if (fromAction)
            return fromAction[1];
        const fromBody = (xml || '').match(/Body[^>]*>\s*<(?:[\w.-]+:)?(\w+)/);
        return fromBody ? fromBody[1] : 'unknown';
    }

    // Runs before node-soap sees a request of the service path: numbering, HTTP-level scenarios.
    authorize(req, res) {
        const seq = ++this.sequence;
        const operation = this.operationOf(req);
        this.pending.set(req, { seq, operation });
        const op = this.operation(operation);
        const dropped = this.dropped.get(operation) || 0;
        if (req.method === 'POST' && op.dropConnections > dropped) {
            this.dropped.set(operation, dropped + 1);
            req.socket.destroy();
            return false;
        }
        if (req.method === 'POST' && op.dropConnection) {
            req.socket.destroy();
            return false;
        }
        if (req.method === 'POST' && op.hostileAnswer) {
            hostileAnswer(req, res, operation, op.hostileAnswer);
            return false;
        }
        if (req.method === 'POST' && op.httpStatus) {
            res.statusCode = op.httpStatus;
            res.setHeader('Content-Type', 'text/plain');
            res.write(`status ${op.httpStatus}`);
            return false;
        }
        return true;
    }

    log(type, data, req) {
        const entry = req && this.pending.get(req);
        if (!entry)
            return;
        const stem = `${String(entry.seq).padStart(4, '0')}-${entry.operation}`;
        if (type === 'received') {
            this.capture(`${stem}.xml`, data);
            this.capture(`${stem}.json`, JSON.stringify({ method: req.method, url: req.url, headers: req.headers, rawHeaders: req.rawHeaders, connection: req.socket.zorConnection }, null, 1));
        } else if (type === 'replied') {
            this.capture(`${stem}.response.xml`, data);
        }
    }

    // Everything but the service path: package downloads.
    other(req, res) {
        const url = new URL(req.url, 'https://localhost');
        const match = url.pathname.match(/^\/download\/([0-9a-f-]{36})\.(\w+)$/);
        const seq = ++this.sequence;
        this.capture(`${String(seq).padStart(4, '0')}-download.json`, JSON.stringify({ method: req.method, url: req.url, headers: req.headers, connection: req.socket.zorConnection }, null, 1));
        if (req.method !== 'GET' || !match || !this.conversations.some((c) => c.conversationId === match[1])) {
            res.statusCode = 404;
            res.end('not found');
            return;
        }
        const send = () => {
            if (this.scenario.downloadAnswer) {
                brokenDownload(req, res, this.scenario.downloadAnswer);
                return;
            }
            if (this.scenario.downloadStatus) {
                res.statusCode = this.scenario.downloadStatus;
                res.setHeader('Content-Type', 'text/plain');
                res.end(`status ${this.scenario.downloadStatus}`);
                return;
            }
            const seconds = this.scenario.packageSeconds[match[1]];
            const depth = this.scenario.metaDepth[match[1]];
            const meta = depth ? '<a>'.repeat(depth) + '</a>'.repeat(depth)
                : messagesXml(this.conversations.find((c) => c.conversationId === match[1]));
            const body = match[2] !== 'wav' ? mediaPackage(match[2], match[1])
                : meta ? waveFile(seconds || 0.25, 8000, meta)
                : seconds !== undefined ? waveFile(seconds) : this.audio || waveFile();
            res.setHeader('Content-Type', 'application/octet-stream');
            res.setHeader('Content-Length', body.length);
            if (!this.scenario.downloadStallMs) {
                res.end(body);
                return;
            }
            // Half now, the rest later: a download that is in flight for a while.
            const half = Math.floor(body.length / 2);
            res.write(body.subarray(0, half));
            const timer = setTimeout(() => res.end(body.subarray(half)), this.scenario.downloadStallMs);
            res.on('close', () => clearTimeout(timer));
        };
        if (this.scenario.downloadDelayMs)
            setTimeout(send, this.scenario.downloadDelayMs);
        else
            send();
    }
}

// The package of a format other than wave: its format's first bytes, then a text.
function mediaPackage(extension, id) {
    const text = Buffer.from(`package of ${id}\n`);
    if (extension === 'mp3') // an ID3v2.4 tag of no frames, then one MPEG-1 layer III frame header
        return Buffer.concat([Buffer.from([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, 0, 0xff, 0xfb, 0x90, 0x00]), text]);
    if (extension === 'mp4') { // an ftyp box, then an mdat box
        const ftyp = Buffer.concat([Buffer.from([0, 0, 0, 24]), Buffer.from('ftypisom'), Buffer.from([0, 0, 2, 0]),
            Buffer.from('isommp41')]);
        const mdat = Buffer.alloc(8);
        mdat.writeUInt32BE(8 + text.length, 0);
        mdat.write('mdat', 4, 'ascii');
        return Buffer.concat([ftyp, mdat, text]);
    }
    return text;
}

const SESSION_PAGE = '<!DOCTYPE html>\n<html><head><title>Session expired</title></head>' +
    '<body><p>Your session has expired. Please log in again.</p></body></html>\n';

// A package download answered without a whole package (the scenario's downloadAnswer).
function brokenDownload(req, res, kind) {
    const body = Buffer.alloc(65536, 'p');
    switch (kind) {
    case 'page':
        res.setHeader('Content-Type', 'text/html; charset=utf-8');
        res.setHeader('Content-Length', Buffer.byteLength(SESSION_PAGE));
        res.end(SESSION_PAGE);
        break;
    case 'untypedPage': {
        // Written past node's HTTP layer, which adds no type but would chunk the body.
        const page = Buffer.from(`\r\n  \n${SESSION_PAGE.replace('<!DOCTYPE html>\n', '')}`);
        res.socket.end(Buffer.concat([Buffer.from(
            `HTTP/1.1 200 OK\r\nContent-Length: ${page.length}\r\nConnection: close\r\n\r\n`), page]));
        break;
    }
    case 'notTheFormat':
        res.setHeader('Content-Type', 'application/octet-stream');
        res.setHeader('Content-Length', 13);
        res.end('not a package');
        break;
    case 'notModified':
        res.statusCode = 304;
        res.end();
        break;
    case 'multipleChoices':
        res.statusCode = 300;
        res.setHeader('Content-Type', 'text/plain');
        res.end('a.wav\nb.wav\n');
        break;
    case 'empty':
        res.setHeader('Content-Length', 0);
        res.end();
        break;
    case 'noContent':
        res.statusCode = 204;
        res.end();
        break;
    case 'unannounced':
        // Written past node's HTTP layer, which would add a length or chunks.
        res.socket.end('HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n');
        break;
    case 'short':
        res.setHeader('Content-Length', body.length * 2);
        res.write(body, () => req.socket.destroy());
        break;
    case 'loop':
        res.statusCode = 302;
        res.setHeader('Location', req.url);
        res.end('moved');
        break;
    case 'errorWithLength':
        res.statusCode = 503;
        res.setHeader('Content-Length', String(100 * 1024 * 1024 * 1024));
        res.write(body, () => req.socket.destroy());
        break;
    default:
        res.statusCode = 500;
        res.end(`unknown download answer ${kind}`);
    }
}

// Answers a client must survive, written past node-soap: "endless" (a result log that never ends,
// chunked), "oversize" (a complete answer whose result log has `bytes` bytes), "hugeFault" (a SOAP
// Fault whose message has `bytes` bytes), "attributes" (`count` attributes of distinct names,
// `perElement` on each element before the result code), "raw" (the envelope's start and `body`
// as they are), "page" (`body` alone, as `contentType`, default text/html) and
// "cut" (as "raw", but announced `bytes` longer than it is and then dropped).
function hostileAnswer(req, res, operation, hostile) {
    const end = res.end.bind(res);
    // node-soap ends the response after the authorization hook: this one ends it itself.
    res.end = () => {};
    const bytes = Number(hostile.bytes || 0);
    const head = '<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope ' +
        'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:zor="http://zor.vyr/webservice/">' +
        '<SOAP-ENV:Body>';
    const tail = '</SOAP-ENV:Body></SOAP-ENV:Envelope>';
    const result = (log, close) => `${head}<zor:${operation}Response><return><resultCode>LOGIN_OK</resultCode>` +
        `<resultLog>${log}${close ? `</resultLog></return></zor:${operation}Response>${tail}` : ''}`;
    const block = Buffer.alloc(65536, 'x');
    // Writes `count` filler bytes (all when count is Infinity) with back-pressure, then `after`.
    const fill = (count, after) => {
        let left = count;
        let closed = false;
        res.on('close', () => { closed = true; });
        const more = () => {
            while (!closed && left > 0) {
                const piece = left >= block.length ? block : block.subarray(0, left);
                left -= piece.length;
                if (!res.write(piece)) {
                    res.once('drain', more);
                    return;
                }
            }
            if (!closed)
                after();
        };
        more();
    };
    res.setHeader('Content-Type', 'text/xml; charset=utf-8');
    switch (hostile.kind) {
    case 'endless':
        res.statusCode = 200;
        res.write(result('', false));
        fill(Infinity, () => {});
        break;
    case 'oversize': {
        const start = result('', false);
        const finish = `</resultLog></return></zor:${operation}Response>${tail}`;
        res.statusCode = 200;
        res.setHeader('Content-Length', Buffer.byteLength(start) + bytes + Buffer.byteLength(finish));
        res.write(start);
        fill(bytes, () => end(finish));
        break;
    }
    case 'hugeFault': {
        const start = `${head}<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>`;
        const finish = `</faultstring></SOAP-ENV:Fault>${tail}`;
        res.statusCode = 500;
        res.setHeader('Content-Length', Buffer.byteLength(start) + bytes + Buffer.byteLength(finish));
        res.write(start);
        fill(bytes, () => end(finish));
        break;
    }
    case 'attributes': {
        // `count` attributes named `prefix` + a number (each name once), `perElement` of them on
        // each of the empty elements that stand before the result code.
        const count = Number(hostile.count || 0);
        const perElement = Number(hostile.perElement || count) || 1;
        const prefix = hostile.prefix || 'a';
        let elements = '';
        for (let i = 0; i < count; i += perElement) {
            let element = '<x';
            for (let j = i; j < Math.min(count, i + perElement); ++j)
                element += ` ${prefix}${j}="1"`;
            elements += `${element}/>`;
        }
        res.statusCode = 200;
        end(`${head}<zor:${operation}Response><return>${elements}<resultCode>OPERATION_SUCCESSFUL</resultCode>` +
            `</return></zor:${operation}Response>${tail}`);
        break;
    }
    case 'raw':
        res.statusCode = 200;
        end(`${head}${hostile.body}`);
        break;
    case 'page':
        // Something that is no SOAP answer at all (a web page): `body` with `contentType`.
        res.statusCode = 200;
        res.setHeader('Content-Type', hostile.contentType || 'text/html; charset=utf-8');
        end(hostile.body || '');
        break;
    case 'cut': {
        // Announces `bytes` more than it sends, then drops the connection.
        const body = `${head}${hostile.body}`;
        res.statusCode = 200;
        res.setHeader('Content-Length', Buffer.byteLength(body) + bytes);
        res.write(body, () => req.socket.destroy());
        break;
    }
    default:
        res.statusCode = 500;
        end(`unknown hostile answer ${hostile.kind}`);
    }
}

function listen(server, port, host) {
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
            server.removeListener('error', reject);
            resolve(server.address().port);
        });
    });
}

async function main() {
    const options = parseArguments(process.argv);
    const tlsDir = options.tlsDir || path.join(__dirname, '.tls');
    const tls = ensureCertificates(tlsDir);
    if (options.captureDir)
        fs.mkdirSync(options.captureDir, { recursive: true });
    const system = new RecordingSystem(options);
    const credentials = { key: fs.readFileSync(tls.key), cert: fs.readFileSync(tls.cert) };

    const servers = [https.createServer(credentials, (req, res) => system.other(req, res))];
    servers[0].on('secureConnection', (socket) => system.track(socket));
    const port = await listen(servers[0], options.port, options.host);
    // "localhost" may resolve to ::1 first: answer there too, where the machine has IPv6.
    if (options.host === '127.0.0.1') {
        const v6 = https.createServer(credentials, (req, res) => system.other(req, res));
        try {
            await listen(v6, port, '::1');
            v6.on('secureConnection', (socket) => system.track(socket));
            servers.push(v6);
        } catch {
            // no IPv6 loopback
        }
    }
    const baseUrl = `https://localhost:${port}`;
    const wsdlText = fs.readFileSync(options.wsdl, 'utf8').replace(/location="https:\/\/localhost\//g, `location="${baseUrl}/`);
    for (const server of servers) {
        const soapServer = soap.listen(server, {
            path: SERVICE_PATH,
            services: system.services(baseUrl),
            xml: wsdlText,
        });
        soapServer.authorizeConnection = (req, res) => system.authorize(req, res);
        soapServer.log = (type, data, req) => system.log(type, data, req);
    }

    const stop = () => {
        for (const server of servers)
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
            if (command.scenario)
                system.setScenario(command.scenario);
            if (command.closeConnections)
                system.closeConnections();
            process.stdout.write(JSON.stringify({ ok: true }) + '\n');
        } catch (error) {
            process.stdout.write(JSON.stringify({ ok: false, error: String(error) }) + '\n');
        }
    });
    if (options.exitOnStdinClose)
        lines.on('close', stop);

    process.stdout.write(JSON.stringify({ port, url: `${baseUrl}${SERVICE_PATH}`, wsdl: `${baseUrl}${SERVICE_PATH}?wsdl`, ca: tls.ca }) + '\n');
}

main().catch((error) => {
    process.stderr.write(`recording-system: ${error.stack || error}\n`);
    process.exit(1);
});
