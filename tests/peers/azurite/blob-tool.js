// A second client of Azure Blob Storage for the tests and the benchmark, on Microsoft's own
// @azure/storage-blob. The account key comes from the environment (AZURE_ACCOUNT_KEY), never
// from the command line; an emulator's certificate authority from NODE_EXTRA_CA_CERTS.
//
//   node blob-tool.js info     ENDPOINT ACCOUNT CONTAINER BLOB   -> {"exists", "size", "md5", "contentMD5"}
//   node blob-tool.js upload   ENDPOINT ACCOUNT CONTAINER BLOB FILE -> {"ms"} (uploadFile)
//   node blob-tool.js container ENDPOINT ACCOUNT CONTAINER       -> {"exists", "publicAccess"}
'use strict';

const crypto = require('crypto');
const { BlobServiceClient, StorageSharedKeyCredential } = require('@azure/storage-blob');

async function main() {
    const [command, endpoint, account, container, blob, file] = process.argv.slice(2);
    const key = process.env.AZURE_ACCOUNT_KEY;
    if (!command || !endpoint || !account || !container || !key) {
        throw new Error('usage: blob-tool.js info|upload|container ENDPOINT ACCOUNT CONTAINER [BLOB [FILE]]');
    }
    const service = new BlobServiceClient(endpoint, new StorageSharedKeyCredential(account, key));
    const containerClient = service.getContainerClient(container);
    if (command === 'container') {
        const exists = await containerClient.exists();
        let publicAccess = null;
        if (exists) {
            const properties = await containerClient.getProperties();
            publicAccess = properties.blobPublicAccess || null;
        }
        return { exists, publicAccess };
    }
    const blobClient = containerClient.getBlockBlobClient(blob);
    if (command === 'info') {
        if (!(await blobClient.exists())) {
            return { exists: false };
        }
        const properties = await blobClient.getProperties();
        const content = await blobClient.downloadToBuffer();
        return {
            exists: true,
            size: content.length,
            md5: crypto.createHash('md5').update(content).digest('hex'),
            contentMD5: properties.contentMD5 ? Buffer.from(properties.contentMD5).toString('hex') : null,
        };
    }
    if (command === 'upload') {
        const started = process.hrtime.bigint();
        await blobClient.uploadFile(file);
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        return { ms };
    }
    throw new Error(`unknown command ${command}`);
}

main().then(
    (result) => {
        process.stdout.write(JSON.stringify(result) + '\n');
    },
    (error) => {
        process.stderr.write(`blob-tool: ${error.statusCode || ""} ${error.code || ""} ${error.message}\n${error.stack}\n`);
        process.exit(1);
    },
);
