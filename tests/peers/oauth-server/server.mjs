#!/usr/bin/env node
// An OAuth 2 authorization server for the tests (oauth2-mock-server over HTTPS on a loopback
// port), made strict where the mock is lenient: authorization codes are single-use and tied to
// their redirect URI, refresh tokens must have been issued and are rotated out when used, and the
// client must present its id and secret. Tests start it, read its ready line, steer it with
// command lines on standard input and read one event line per token request.
//
//   node server.mjs [--port 0] [--tls-dir DIR] [--client-id ID] [--client-secret SECRET]
//                   [--exit-on-stdin-close]
//
// Standard output: the ready line {"port", "issuer", "authorizeUrl", "tokenUrl", "ca"}, then per
// token request {"event": "token", "grantType", "status", "refreshToken" (the one presented),
// "clientSecretSent", "scopeSent" (whether the request carried them), "response" (the body sent)},
// per authorization request {"event": "authorize", "clientId", "scopeSent"}, and one {"ok": ...}
// line per command.
//
// Commands (one JSON object per line, keys optional):
//   {"refreshTokens": ["..."]}   refresh tokens to accept (as if issued earlier)
//   {"expiresIn": N}             expires_in of later answers, in seconds (default 3600)
//   {"rotate": false}            keep a used refresh token valid (default: rotate it out)
//   {"tokenErrors": [{"status": 400, "body": {...}}, ...]}
//                                answers for the next token requests, one each, in order
import { OAuth2Server } from 'oauth2-mock-server';
import https from 'node:https';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { ensureCertificates, serveCommands } from './certificates.mjs';

function parseArguments(argv) {
    const options = { port: 0, clientId: 'ferrow-test', clientSecret: 'ferrow-test-secret' };
    for (let i = 2; i < argv.length; ++i) {
        const name = argv[i];
        const value = () => {
            if (i + 1 >= argv.length)
                throw new Error(`${name} needs a value`);
            return argv[++i];
        };
        switch (name) {
        case '--port': options.port = Number(value()); break;
        case '--tls-dir': options.tlsDir = value(); break;
        case '--client-id': options.clientId = value(); break;
        case '--client-secret': options.clientSecret = value(); break;
        case '--exit-on-stdin-close': options.exitOnStdinClose = true; break;
        default: throw new Error(`unknown argument ${name}`);
        }
    }
    return options;
}

// The client as the request names it: HTTP basic authentication or the body's fields.
function clientOf(req) {
    const header = req.headers.authorization || '';
    if (header.startsWith('Basic ')) {
        const [id, secret] = Buffer.from(header.slice(6), 'base64').toString('utf8').split(':');
        return { id: decodeURIComponent(id), secret: decodeURIComponent(secret ?? '') };
    }
    return { id: req.body.client_id, secret: req.body.client_secret };
}

function reject(response, status, error, description) {
    response.statusCode = status;
    response.body = { error, error_description: description };
}

async function main() {
    const options = parseArguments(process.argv);
    const here = path.dirname(fileURLToPath(import.meta.url));
    const tls = ensureCertificates(options.tlsDir || path.join(here, '.tls'));

    const state = {
        codes: new Map(), // code -> redirect_uri
        refreshTokens: new Set(),
        expiresIn: 3600,
        rotate: true,
        tokenErrors: [],
    };

    const server = new OAuth2Server(tls.key, tls.cert);
    await server.issuer.keys.generate('RS256');
    const service = server.service;

    service.on('beforeAuthorizeRedirect', (redirect, req) => {
        const code = redirect.url.searchParams.get('code');
        if (code)
            state.codes.set(code, req.query.redirect_uri);
        process.stdout.write(JSON.stringify({ event: 'authorize', clientId: req.query.client_id ?? null, scopeSent: req.query.scope !== undefined }) + '\n');
    });

    service.on('beforeResponse', (response, req) => {
        const body = req.body;
        const client = clientOf(req);
        const presented = body.refresh_token;
        // --client-secret '': a public client, which sends no secret at all.
        const secretMatches = options.clientSecret === '' ? !client.secret : client.secret === options.clientSecret;
        if (client.id !== options.clientId || !secretMatches) {
            reject(response, 401, 'invalid_client', 'unknown client or wrong secret');
        } else if (body.grant_type === 'authorization_code') {
            const redirectUri = state.codes.get(body.code);
            state.codes.delete(body.code);
            if (redirectUri === undefined)
                reject(response, 400, 'invalid_grant', 'unknown or used authorization code');
            else if (redirectUri !== body.redirect_uri)
                reject(response, 400, 'invalid_grant', 'redirect_uri differs from the authorization request');
        } else if (body.grant_type === 'refresh_token') {
            if (!state.refreshTokens.has(presented))
                reject(response, 400, 'invalid_grant', 'refresh token unknown or rotated out');
            else if (state.rotate)
                state.refreshTokens.delete(presented);
        }
        if (response.statusCode === 200 && state.tokenErrors.length > 0) {
            const planned = state.tokenErrors.shift();
            response.statusCode = planned.status ?? 400;
            response.body = planned.body ?? {};
            if (body.grant_type === 'refresh_token' && state.rotate)
                state.refreshTokens.add(presented); // a refused request uses nothing up
        }
        if (response.statusCode === 200) {
            response.body.expires_in = state.expiresIn;
            if (response.body.refresh_token)
                state.refreshTokens.add(response.body.refresh_token);
        }
        process.stdout.write(JSON.stringify({
            event: 'token',
            grantType: body.grant_type,
            status: response.statusCode,
            refreshToken: presented ?? null,
            clientSecretSent: client.secret !== undefined && client.secret !== '',
            scopeSent: body.scope !== undefined,
            response: response.body,
        }) + '\n');
    });

    await server.start(options.port, '127.0.0.1');
    const port = server.address().port;
    // "localhost" may resolve to ::1 first: answer there too, where the machine has it.
    const credentials = { key: fs.readFileSync(tls.key), cert: fs.readFileSync(tls.cert) };
    let v6 = https.createServer(credentials, service.requestHandler);
    try {
        await new Promise((resolve, reject) => {
            v6.once('error', reject);
            v6.listen(port, '::1', resolve);
        });
    } catch {
        v6 = null;
    }

    serveCommands(readline, (command) => {
        if (command.refreshTokens)
            command.refreshTokens.forEach((token) => state.refreshTokens.add(token));
        if (command.expiresIn !== undefined)
            state.expiresIn = command.expiresIn;
        if (command.rotate !== undefined)
            state.rotate = command.rotate;
        if (command.tokenErrors)
            state.tokenErrors.push(...command.tokenErrors);
        return {};
    }, {
        exitOnStdinClose: options.exitOnStdinClose,
        onStop: () => v6?.close(),
    });

    const issuer = `https://localhost:${port}`;
    process.stdout.write(JSON.stringify({
        port,
        issuer,
        authorizeUrl: `${issuer}/authorize`,
        tokenUrl: `${issuer}/token`,
        ca: tls.ca,
    }) + '\n');
}

main().catch((error) => {
    process.stderr.write(`${error.stack || error}\n`);
    process.exit(1);
});
