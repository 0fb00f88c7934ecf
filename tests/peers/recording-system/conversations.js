'use strict';
// Generated conversations of the fake recording system: deterministic for a seed, so that a
// test can compute which ids a search returns.

const crypto = require('crypto');

const KINDS = ['phone', 'chat', 'text', 'video', 'email'];
const BASE_TIME = Date.UTC(2024, 0, 15, 8, 0, 0);

function uuidFor(seed, index, salt = '') {
    const hex = crypto.createHash('sha1').update(`${seed}/${index}/${salt}`).digest('hex');
    // Version 4 layout, so that every parser takes it for a UUID.
    const variant = ((parseInt(hex[16], 16) & 0x3) | 0x8).toString(16);
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-${variant}${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

function dateTime(ms) {
    return new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

function recording(id, type, start, end, volumeSeed) {
    return {
        activeParticipants: ['p1', 'p2'],
        endTime: dateTime(end),
        recordingId: id,
        recordingType: type,
        recordingpackageVolumes: [
            {
                recordingpackageId: uuidFor(volumeSeed, 1, 'package'),
                recordingpackageVolumeId: uuidFor(volumeSeed, 2, 'volume'),
                startTime: dateTime(start),
                volumeId: 'VOL1',
            },
        ],
        startTime: dateTime(start),
    };
}

// One conversation record, its elements in the order of the service's description.
function makeConversation(seed, index, kind) {
    const id = uuidFor(seed, index);
    const start = BASE_TIME + index * 60000;
    const durationMs = 30000 + (index % 7) * 1000;
    const end = start + durationMs;
    const types = { phone: 'CT_PHONE', chat: 'CT_CHAT', text: 'CT_TEXT', video: 'CT_PHONE', email: 'CT_EMAIL' };
    const recordings = [];
    if (kind === 'phone' || kind === 'video')
        recordings.push(recording(uuidFor(seed, index, 'voice'), 'RT_VOICE', start, end, `${seed}/${index}/v`));
    if (kind === 'video')
        recordings.push(recording(uuidFor(seed, index, 'screen'), 'RT_SCREEN', start, end, `${seed}/${index}/s`));
    if (kind === 'chat')
        recordings.push(recording(uuidFor(seed, index, 'chat'), 'RT_CHAT', start, end, `${seed}/${index}/c`));
    if (kind === 'text')
        recordings.push(recording(uuidFor(seed, index, 'text'), 'RT_TEXT', start, end, `${seed}/${index}/t`));
    return {
        agentSessions: [
            {
                agentParticipantId: 'p1',
                agentSessionCategoryID: ['Sales'],
                agentSessionId: uuidFor(seed, index, 'agent'),
                comment: 'agent session',
                duration: durationMs,
                endTime: dateTime(end),
                holdTime: 0,
                isCoaching: false,
                numberOfTransfers: 0,
                participantDirection: 'PD_INCOMING',
                startTime: dateTime(start),
                wrapUpTime: 5000,
            },
        ],
        archived: index % 5 === 0,
        calledId: `+4930${1000 + index}`,
        conversationDirection: index % 2 ? 'CD_OUTBOUND' : 'CD_INBOUND',
        conversationId: id,
        conversationOrigin: 'CO_ZEF',
        conversationParameters: [
            { name: 'CustomCP01', value: `value ${index}` },
            { name: 'CustomCP02', value: 'Müller & Söhne <GmbH>' },
        ],
        conversationSections: [
            {
                conversationSectionId: uuidFor(seed, index, 'section'),
                duration: durationMs,
                endTime: dateTime(end),
                participantIds: ['p1', 'p2'],
                recordingIds: recordings.map((r) => r.recordingId),
                sectionType: kind === 'phone' || kind === 'video' ? 'ST_CONNECTED' : 'ST_TEXT',
                startTime: dateTime(start),
            },
        ],
        conversationStatistics: {
            connectedConsultationCount: 0,
            connectedCount: 1,
            connectedDuration: durationMs,
            decryptionErrorCount: 0,
            decryptionErrorDuration: 0,
            failedConsultationCount: 0,
            holdCount: index % 3,
            holdDuration: (index % 3) * 2000,
            packetLossCount: 0,
            packetLossDuration: 0,
            requestedConsultationCount: 0,
            ringingCount: 1,
            ringingDuration: 4000,
            silenceCount: 2,
            silenceDuration: 3000,
            streamMissingCount: 0,
            streamMissingDuration: 0,
        },
        conversationType: types[kind],
        creationDate: dateTime(start),
        customerID: `C-${index}`,
        DTMFSequence: '12#',
        dataStart: dateTime(start),
        duration: durationMs,
        endTime: dateTime(end),
        firstConnectedId: 'p1',
        initiatorId: 'p2',
        lastUpdated: dateTime(end + 1000),
        participantViews: [
            {
                conversationParticipantId: 'p1',
                duration: durationMs,
                endTime: dateTime(end),
                participantDirection: 'PD_INCOMING',
                participantViewId: uuidFor(seed, index, 'view'),
                startTime: dateTime(start),
            },
        ],
        participants: [
            {
                employeeId: 'E100',
                participantId: 'p1',
                participantName: 'Anna Agent',
                participantType: 'PT_INTERNAL',
                pbxInfo: { extension: '100', pbxAgentId: 'A100', pbxId: 'PBX1', pbxName: 'Main PBX' },
                phoneNumber: '100',
            },
            {
                participantId: 'p2',
                participantName: 'Carl Customer',
                participantType: 'PT_EXTERNAL',
                phoneNumber: `+4930${1000 + index}`,
            },
        ],
        recordingAvailability: 'RECORDINGS_AVAILABLE',
        recordings,
        startTime: dateTime(start),
        tenantId: 'tenant-1',
        transactionID: `T-${index}`,
    };
}

function makeConversations(scenario) {
    const kinds = scenario.kinds && scenario.kinds.length ? scenario.kinds : ['phone'];
    for (const kind of kinds)
        if (!KINDS.includes(kind))
            throw new Error(`unknown conversation kind "${kind}" (known: ${KINDS.join(', ')})`);
    const list = [];
    for (let i = 0; i < scenario.conversations; ++i) {
        const conversation = makeConversation(scenario.seed, i, kinds[i % kinds.length]);
        // Elements of single conversations replaced (null: left out), for records the service
        // must cope with: no id, no type, odd recordings.
        const override = (scenario.conversationOverrides || {})[String(i)];
        if (override) {
            for (const [key, value] of Object.entries(override)) {
                if (value === null)
                    delete conversation[key];
                else
                    conversation[key] = value;
            }
        }
        list.push(conversation);
    }
    return list;
}

// A small mono 16-bit PCM wave file (a short tone), the package of an exported conversation. A
// chat or text conversation's package carries its messages as XML in a "meta" chunk.
function waveFile(seconds = 0.25, rate = 8000, metaXml = null) {
    const samples = Math.round(seconds * rate);
    const data = Buffer.alloc(samples * 2);
    for (let i = 0; i < samples; ++i)
        data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
    const header = Buffer.alloc(44);
    header.write('RIFF', 0, 'ascii');
    header.writeUInt32LE(36 + data.length, 4);
    header.write('WAVEfmt ', 8, 'ascii');
    header.writeUInt32LE(16, 16);
    header.writeUInt16LE(1, 20);
    header.writeUInt16LE(1, 22);
    header.writeUInt32LE(rate, 24);
    header.writeUInt32LE(rate * 2, 28);
    header.writeUInt16LE(2, 32);
    header.writeUInt16LE(16, 34);
    header.write('data', 36, 'ascii');
    header.writeUInt32LE(data.length, 40);
    if (!metaXml)
        return Buffer.concat([header, data]);
    let meta = Buffer.from(metaXml, 'utf8');
    const chunk = Buffer.alloc(8);
    chunk.write('meta', 0, 'ascii');
    chunk.writeUInt32LE(meta.length, 4);
    if (meta.length % 2)
        meta = Buffer.concat([meta, Buffer.alloc(1)]);
    const whole = Buffer.concat([header, data, chunk, meta]);
    whole.writeUInt32LE(whole.length - 8, 4);
    return whole;
}

// The "meta" chunk XML of a chat or text conversation; null for other kinds.
function messagesXml(conversation) {
    const chat = conversation.conversationType === 'CT_CHAT' ||
        (conversation.recordings || []).some((r) => r.recordingType === 'RT_CHAT');
    if (!chat && conversation.conversationType !== 'CT_TEXT')
        return null;
    return `<messages conversationId="${conversation.conversationId}">` +
        '<message from="Anna Agent" time="2024-01-15T08:00:05Z">Hello, how can I help?</message>' +
        '<message from="Carl Caller" time="2024-01-15T08:00:09Z">My order did not arrive.</message></messages>';
}

module.exports = { makeConversations, uuidFor, dateTime, waveFile, messagesXml };
