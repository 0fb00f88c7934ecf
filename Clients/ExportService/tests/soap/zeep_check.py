#!/usr/bin/env python3
"""A second, independent client of the fake recording system: python3-zeep reads the WSDL that the
fake serves, calls the six operations over HTTPS (certificate checked against the given CA) and
checks the answers, parsing them strictly against the schema. Prints "zeep: N checks passed" and
exits 0, or names the first failed check and exits 1."""
import argparse
import sys

import requests
from zeep import Client, Settings
from zeep.transports import Transport


class Checks:
    def __init__(self):
        self.count = 0

    def equal(self, what, actual, expected):
        self.count += 1
        if actual != expected:
            raise AssertionError("%s: expected %r, got %r" % (what, expected, actual))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wsdl", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--conversations", type=int, required=True)
    args = parser.parse_args()

    session = requests.Session()
    # Only the given CA: a CA bundle named in the environment would otherwise replace it.
    session.trust_env = False
    session.verify = args.ca
    session.headers["Client-Type"] = "ZorFerrow"
    client = Client(args.wsdl, transport=Transport(session=session, timeout=60),
                    settings=Settings(strict=True, xml_huge_tree=True))
    service = client.service
    check = Checks()

    user = service.getUserConfiguration(username="zeep", password="zeep-pw")
    check.equal("user resultCode", user.resultCode, "OPERATION_SUCCESSFUL")
    check.equal("licenseId", user.userConfiguration.licenseId, "license-0001")

    counted = service.searchConversations(username="zeep", password="zeep-pw",
                                          searchOptions=search_options(client, only_count=True))
    check.equal("count", counted.conversations.conversationCount, args.conversations)

    page = service.searchConversations(username="zeep", password="zeep-pw",
                                       searchOptions=search_options(client, maximum=2, offset=0))
    conversations = page.conversations.conversation
    check.equal("page size", len(conversations), min(2, args.conversations))
    first = conversations[0]
    check.equal("conversation type", first.conversationType, "CT_PHONE")
    check.equal("recording type", first.recordings[0].recordingType, "RT_VOICE")
    check.equal("parameter text", first.conversationParameters[1].value, "M\u00fcller & S\u00f6hne <GmbH>")
    conversation_id = first.conversationId

    ttl = service.setTTLforConversation(username="zeep", password="zeep-pw",
                                        conversationId=conversation_id, TTL=1893456000123)
    check.equal("ttl resultCode", ttl.resultCode, "OPERATION_SUCCESSFUL")

    states = []
    for force in (True, False, False):
        exported = service.exportConversation(username="zeep", password="zeep-pw",
                                              conversationId=conversation_id, forceRedownload=force,
                                              codec="PCM16", forceMono=False, exportFormat="WAVE")
        states.append(exported.exportState)
    check.equal("export states", states, ["REQUESTED", "EXPORTING", "FINISHED"])
    check.equal("download path", "/download/%s.wav" % conversation_id in exported.downloadURL, True)
    check.equal("checksum", exported.checksumComparison[0].comparisonResult, "MATCH")

    transcription = service.exportTranscriptions(username="zeep", password="zeep-pw",
                                                 conversationId=conversation_id)
    result = transcription.zefTranscriptionResult
    check.equal("transcription session", result.zefSessionId, "zef-session-1")
    item = result.participantTranscriptionResult[0].transcription[0].content[1]
    check.equal("transcribed word", item._value_1, "world")
    check.equal("word accuracy", item.accuracy, 93)

    tested = service.testWebService(username="zeep", password="zeep-pw")
    check.equal("test resultCode", tested.resultCode, "LOGIN_OK")
    check.equal("test result lines", len(tested.testResult), 2)

    print("zeep: %d checks passed" % check.count)
    return 0


def search_options(client, only_count=False, maximum=0, offset=0):
    factory = client.type_factory("ns0")
    # Every element that is always sent (minOccurs 1 in the WSDL) needs a value.
    options = factory.searchOptions(
        **{name: 0 for name in always_numbers()},
        archivedCompare=False, onlyGetCount=only_count, resultMaximum=maximum, resultOffset=offset,
        searchAll=False)
    return options


def always_numbers():
    families = ["connectedConsultationCount", "connectedCount", "connectedDuration", "creationDate",
                "decryptionErrorCount", "decryptionErrorDuration", "deleteTime", "duration", "endTime",
                "failedConsultationCount", "holdCount", "holdDuration", "lastUpdated", "packetLossCount",
                "packetLossDuration", "ringingCount", "ringingDuration", "silenceCount", "silenceDuration",
                "startTime", "streamMissingCount", "streamMissingDuration"]
    return [family + part for family in families for part in ("Compare", "Max", "Min")]


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # report the failed check, not a stack
        print("zeep: failed: %s: %s" % (type(error).__name__, error))
        sys.exit(1)
