// The recording system's web service as both programs call it: input of soapcpp2, which makes
// the serializers, one client call per operation, the WSDL and the schema from it at build time.
// Records and elements stand in the order the service expects them; optional elements are
// pointers (left out when null), elements that are always sent are plain values, repeated
// elements are vectors. A single underscore of an enumeration symbol is written "_USCORE".

//gsoap zor schema namespace: http://zor.vyr/webservice/
//gsoap zor schema elementForm: unqualified
//gsoap zor schema attributeForm: unqualified

//gsoap zor service name: ZorWebService
//gsoap zor service type: ZorWebService
//gsoap zor service namespace: http://zor.vyr/webservice/
//gsoap zor service port: https://localhost/ZorWebService/ZorWebServiceService
//gsoap zor service transport: http://schemas.xmlsoap.org/soap/http

//gsoap zor service method-style: getUserConfiguration document
//gsoap zor service method-encoding: getUserConfiguration literal
//gsoap zor service method-action: getUserConfiguration http://zor.vyr/webservice/ZorWebService/getUserConfigurationRequest
//gsoap zor service method-style: searchConversations document
//gsoap zor service method-encoding: searchConversations literal
//gsoap zor service method-action: searchConversations http://zor.vyr/webservice/ZorWebService/searchConversationsRequest
//gsoap zor service method-style: setTTLforConversation document
//gsoap zor service method-encoding: setTTLforConversation literal
//gsoap zor service method-action: setTTLforConversation http://zor.vyr/webservice/ZorWebService/setTTLforConversationRequest
//gsoap zor service method-style: exportConversation document
//gsoap zor service method-encoding: exportConversation literal
//gsoap zor service method-action: exportConversation http://zor.vyr/webservice/ZorWebService/exportConversationRequest
//gsoap zor service method-style: exportTranscriptions document
//gsoap zor service method-encoding: exportTranscriptions literal
//gsoap zor service method-action: exportTranscriptions http://zor.vyr/webservice/ZorWebService/exportTranscriptionsRequest
//gsoap zor service method-style: testWebService document
//gsoap zor service method-encoding: testWebService literal
//gsoap zor service method-action: testWebService http://zor.vyr/webservice/ZorWebService/testWebServiceRequest

#import "stlvector.h"

// ---------------------------------------------------------------------------------------------
// Enumerations (the symbols travel as text)

enum class zor__webServiceResultCode
{
    OPERATION_USCORESUCCESSFUL = 0,
    OPERATION_USCOREUNSUCCESSFUL = 1,
    BAD_USCOREINPUT_USCOREDATA = 2,
    LOGIN_USCOREOK = 3,
    LOGIN_USCOREINVALID_USCORECREDENTIALS = 4,
    LOGIN_USCORELICENSE_USCOREINVALID = 5,
    LOGIN_USCOREFAILED = 6,
    LOGIN_USCOREACCOUNT_USCORELOCKED = 7,
    PERMISSION_USCORENO_USCORESUPERUSER = 8,
    PERMISSION_USCOREFUNCTION_USCORENOT_USCOREALLOWED = 9,
    PERMISSION_USCOREOK = 10,
    MARSHALL_USCOREERROR = 11,
    MARSHALL_USCOREOK = 12,
    UNMARSHALL_USCOREERROR = 13,
    NO_USCOREEXPORTER_USCOREOUTPUT = 14,
    OAUTH_USCOREEXPIRED = 15,
    OAUTH_USCOREINVALID = 16
};

enum class zor__comparisonMode
{
    None = 0,
    IsEqual = 1,
    IsNotEqual = 2,
    IsGreaterOrEqual = 3,
    IsGreaterThan = 4,
    IsLesserOrEqual = 5,
    IsLesserThan = 6,
    IsInList = 7,
    IsNotInList = 8,
    LiesBetweenMinAndMax = 9,
    BeginsWith = 10,
    BeginsNotWith = 11,
    EndsWith = 12,
    EndsNotWith = 13,
    Contains = 14,
    ContainsNot = 15,
    DayRanges = 16
};

enum class zor__dayRange
{
    LastHalfHour = 0,
    LastHour = 1,
    HOURS_USCORE12 = 2,
    Today = 3,
    HOURS_USCORE24 = 4,
    Yesterday = 5,
    LastWeek = 6,
    LastMonth = 7,
    HOURS_USCORE2 = 8,
    HOURS_USCORE6 = 9,
    WEEKS_USCORE2 = 10,
    DAYS_USCORE180 = 11
};

enum class zor__conversationDirection
{
    CD_USCOREINBOUND = 0,
    CD_USCOREOUTBOUND = 1,
    CD_USCOREINTERNAL = 2,
    CD_USCOREUNKNOWN = 3
};

enum class zor__participantDirection
{
    PD_USCOREINCOMING = 0,
    PD_USCOREOUTGOING = 1,
    PD_USCORETRANSFERRED = 2,
    PD_USCOREUNKNOWN = 3
};

enum class zor__conversationType
{
    CT_USCOREPHONE = 0,
    CT_USCOREWORKITEM = 1,
    CT_USCORETEXT = 2,
    CT_USCOREEMAIL = 3,
    CT_USCORECHAT = 4
};

enum class zor__recordingType
{
    RT_USCOREVOICE = 0,
    RT_USCORESCREEN = 1,
    RT_USCORETEXT = 2,
    RT_USCOREEMAIL = 3,
    RT_USCORECHAT = 4,
    RT_USCOREVIDEO = 5,
    RT_USCORECONVERSATION_USCOREDATA = 6
};

enum class zor__participantType
{
    PT_USCOREINTERNAL = 0,
    PT_USCOREEXTERNAL = 1,
    PT_USCOREUNKNOWN = 2
};

enum class zor__sectionType
{
    ST_USCORERINGING = 0,
    ST_USCORECONNECTED = 1,
    ST_USCOREHOLD = 2,
    ST_USCOREWRAPUP = 3,
    ST_USCOREQUEUED = 4,
    ST_USCORETEXT = 5
};

enum class zor__recordingAvailability
{
    RECORDINGS_USCOREAVAILABLE = 0,
    LICENSE_USCOREMISSING = 1,
    LICENSE_USCOREPARTIALLY_USCOREMISSING = 2,
    NOTHING_USCORERECORDED = 3
};

enum class zor__conversationOrigin
{
    CO_USCOREZEF = 0,
    CO_USCOREWAV_USCOREXML = 1,
    CO_USCOREWAV_USCORECSV = 2,
    CO_USCORELEGACY_USCORESTORAGE = 3,
    CO_USCORELEGACY_USCOREINTEGRATION = 4,
    CO_USCORELEGACY_USCOREMEDIUM = 5,
    CO_USCORESMS_USCOREINI = 6,
    CO_USCORESMS_USCOREXML = 7,
    CO_USCORESMS_USCORECSV = 8,
    CO_USCOREMP3_USCOREXML = 9,
    CO_USCOREMP3_USCORECSV = 10,
    CO_USCOREFLV_USCOREXML = 11,
    CO_USCOREFLV_USCORECSV = 12,
    CO_USCOREAVI_USCOREXML = 13,
    CO_USCOREAVI_USCORECSV = 14,
    CO_USCOREMP4_USCOREXML = 15,
    CO_USCOREMP4_USCORECSV = 16,
    CO_USCORECLOUD_USCORERECORDING = 17,
    CO_USCOREWEBEX = 18
};

enum class zor__exportFormat
{
    WAVE = 0,
    MP3 = 1,
    MP4 = 2
};

enum class zor__codecType
{
    PCM16 = 0,
    ALAW = 1,
    MLAW = 2,
    G729 = 3,
    H264_USCOREFLV = 4,
    KEEP_USCOREORIGINAL = 5
};

enum class zor__conversationExportState
{
    REQUESTED = 0,
    EXPORTING = 1,
    FINISHED = 2,
    ERROR = 3
};

enum class zor__conversationExportErrorCode
{
    PACKAGE_USCORENOT_USCOREFOUND = 0,
    UNKNOWN = 1,
    NO_USCORERECORDINGS = 2,
    CONVERSATION_USCORENOT_USCOREFOUND = 3
};

enum class zor__comparisonResult
{
    UNKNOWN = 0,
    NOT_USCORESUPPORTED_USCOREALGORITHM = 1,
    MISMATCH = 2,
    NO_USCORECHECKSUM = 3,
    MATCH = 4
};

enum class zor__sortingMode
{
    Ascending = 0,
    Descending = 1
};

enum class zor__sortingField
{
    ConversationIDField = 0,
    ConversationDirectionField = 1,
    ParticipantDirectionField = 2,
    StartTimeField = 3,
    EndTimeField = 4,
    DurationField = 5,
    PBXIDCallerField = 6,
    PhoneCallerField = 7,
    FirstNameCallerField = 8,
    LastNameCallerField = 9,
    PNumberCallerField = 10,
    PBXIDCalledField = 11,
    PhoneCalledField = 12,
    FirstNameCalledField = 13,
    LastNameCalledField = 14,
    PNumberCalledField = 15,
    PBXIDFirstField = 16,
    PhoneFirstField = 17,
    FirstNameFirstField = 18,
    LastNameFirstField = 19,
    PNumberFirstField = 20,
    PBXIDViewerField = 21,
    PhoneViewerField = 22,
    FirstNameViewerField = 23,
    LastNameViewerField = 24,
    PNumberViewerField = 25,
    TextField = 26,
    ConversationTypeField = 27,
    ItemIDField = 28,
    CommentField = 29,
    CreationDateField = 30,
    LastUpdatedField = 31,
    ArchivedField = 32,
    CustomerIdField = 33,
    TransactionIdField = 34,
    DeleteTimeField = 35,
    ExpandedField = 36
};

// ---------------------------------------------------------------------------------------------
// Records of the search request

// A participant role's criteria: five text families.
class zor__participantFilter
{
public:
    std::string* firstNameCompare;
    std::vector<std::string> firstNameCompareList;
    zor__comparisonMode* firstNameMode;
    std::string* lastNameCompare;
    std::vector<std::string> lastNameCompareList;
    zor__comparisonMode* lastNameMode;
    std::string* PBXIDCompare;
    std::vector<std::string> PBXIDCompareList;
    zor__comparisonMode* PBXIDMode;
    std::string* PNumberCompare;
    std::vector<std::string> PNumberCompareList;
    zor__comparisonMode* PNumberMode;
    std::string* phoneCompare;
    std::vector<std::string> phoneCompareList;
    zor__comparisonMode* phoneMode;
};

// A custom parameter's criterion.
class zor__parameterFilter
{
public:
    std::string* parameterId;
    zor__comparisonMode* parameterMode;
    std::string* parameterValue;
    std::vector<std::string> parameterValues;
};

// The search criteria, paging and count switch of searchConversations.
class zor__searchOptions
{
public:
    bool archivedCompare;
    zor__comparisonMode* archivedMode;
    zor__participantFilter* called;
    zor__participantFilter* caller;
    // comment: text family
    std::string* commentCompare;
    std::vector<std::string> commentCompareList;
    zor__comparisonMode* commentMode;
    // connectedConsultationCount: int family
    int connectedConsultationCountCompare;
    std::vector<int> connectedConsultationCountCompareList;
    int connectedConsultationCountMax;
    int connectedConsultationCountMin;
    zor__comparisonMode* connectedConsultationCountMode;
    // connectedCount: int family
    int connectedCountCompare;
    std::vector<int> connectedCountCompareList;
    int connectedCountMax;
    int connectedCountMin;
    zor__comparisonMode* connectedCountMode;
    // connectedDuration: long family
    LONG64 connectedDurationCompare;
    std::vector<LONG64> connectedDurationCompareList;
    LONG64 connectedDurationMax;
    LONG64 connectedDurationMin;
    zor__comparisonMode* connectedDurationMode;
    // consultationRequestConversationId: text family
    std::string* consultationRequestConversationIdCompare;
    std::vector<std::string> consultationRequestConversationIdCompareList;
    zor__comparisonMode* consultationRequestConversationIdMode;
    zor__conversationType* conversationType;
    zor__comparisonMode* conversationTypeMode;
    // creationDate: time family
    LONG64 creationDateCompare;
    std::vector<LONG64> creationDateCompareList;
    LONG64 creationDateMax;
    LONG64 creationDateMin;
    zor__comparisonMode* creationDateMode;
    zor__dayRange* creationDateRange;
    // customerId: text family
    std::string* customerIdCompare;
    std::vector<std::string> customerIdCompareList;
    zor__comparisonMode* customerIdMode;
    // decryptionErrorCount: int family
    int decryptionErrorCountCompare;
    std::vector<int> decryptionErrorCountCompareList;
    int decryptionErrorCountMax;
    int decryptionErrorCountMin;
    zor__comparisonMode* decryptionErrorCountMode;
    // decryptionErrorDuration: long family
    LONG64 decryptionErrorDurationCompare;
    std::vector<LONG64> decryptionErrorDurationCompareList;
    LONG64 decryptionErrorDurationMax;
    LONG64 decryptionErrorDurationMin;
    zor__comparisonMode* decryptionErrorDurationMode;
    // deleteTime: time family
    LONG64 deleteTimeCompare;
    std::vector<LONG64> deleteTimeCompareList;
    LONG64 deleteTimeMax;
    LONG64 deleteTimeMin;
    zor__comparisonMode* deleteTimeMode;
    zor__dayRange* deleteTimeRange;
    zor__conversationDirection* direction;
    zor__comparisonMode* directionMode;
    // duration: int family
    int durationCompare;
    std::vector<int> durationCompareList;
    int durationMax;
    int durationMin;
    zor__comparisonMode* durationMode;
    // endTime: time family
    LONG64 endTimeCompare;
    std::vector<LONG64> endTimeCompareList;
    LONG64 endTimeMax;
    LONG64 endTimeMin;
    zor__comparisonMode* endTimeMode;
    zor__dayRange* endTimeRange;
    // failedConsultationCount: int family
    int failedConsultationCountCompare;
    std::vector<int> failedConsultationCountCompareList;
    int failedConsultationCountMax;
    int failedConsultationCountMin;
    zor__comparisonMode* failedConsultationCountMode;
    zor__participantFilter* first;
    // holdCount: int family
    int holdCountCompare;
    std::vector<int> holdCountCompareList;
    int holdCountMax;
    int holdCountMin;
    zor__comparisonMode* holdCountMode;
    // holdDuration: long family
    LONG64 holdDurationCompare;
    std::vector<LONG64> holdDurationCompareList;
    LONG64 holdDurationMax;
    LONG64 holdDurationMin;
    zor__comparisonMode* holdDurationMode;
    // itemID: text family
    std::string* itemIDCompare;
    std::vector<std::string> itemIDCompareList;
    zor__comparisonMode* itemIDMode;
    // lastUpdated: time family
    LONG64 lastUpdatedCompare;
    std::vector<LONG64> lastUpdatedCompareList;
    LONG64 lastUpdatedMax;
    LONG64 lastUpdatedMin;
    zor__comparisonMode* lastUpdatedMode;
    zor__dayRange* lastUpdatedRange;
    // litigation: text family
    std::string* litigationCompare;
    std::vector<std::string> litigationCompareList;
    zor__comparisonMode* litigationMode;
    bool onlyGetCount;
    // packetLossCount: int family
    int packetLossCountCompare;
    std::vector<int> packetLossCountCompareList;
    int packetLossCountMax;
    int packetLossCountMin;
    zor__comparisonMode* packetLossCountMode;
    // packetLossDuration: long family
    LONG64 packetLossDurationCompare;
    std::vector<LONG64> packetLossDurationCompareList;
    LONG64 packetLossDurationMax;
    LONG64 packetLossDurationMin;
    zor__comparisonMode* packetLossDurationMode;
    std::vector<zor__parameterFilter*> parameters;
    zor__participantDirection* participantDirection;
    zor__comparisonMode* participantDirectionMode;
    int resultMaximum;
    int resultOffset;
    // ringingCount: int family
    int ringingCountCompare;
    std::vector<int> ringingCountCompareList;
    int ringingCountMax;
    int ringingCountMin;
    zor__comparisonMode* ringingCountMode;
    // ringingDuration: long family
    LONG64 ringingDurationCompare;
    std::vector<LONG64> ringingDurationCompareList;
    LONG64 ringingDurationMax;
    LONG64 ringingDurationMin;
    zor__comparisonMode* ringingDurationMode;
    bool searchAll;
    // silenceCount: int family
    int silenceCountCompare;
    std::vector<int> silenceCountCompareList;
    int silenceCountMax;
    int silenceCountMin;
    zor__comparisonMode* silenceCountMode;
    // silenceDuration: long family
    LONG64 silenceDurationCompare;
    std::vector<LONG64> silenceDurationCompareList;
    LONG64 silenceDurationMax;
    LONG64 silenceDurationMin;
    zor__comparisonMode* silenceDurationMode;
    zor__sortingField* sortField;
    zor__sortingMode* sortMode;
    // startTime: time family
    LONG64 startTimeCompare;
    std::vector<LONG64> startTimeCompareList;
    LONG64 startTimeMax;
    LONG64 startTimeMin;
    zor__comparisonMode* startTimeMode;
    zor__dayRange* startTimeRange;
    // streamMissingCount: int family
    int streamMissingCountCompare;
    std::vector<int> streamMissingCountCompareList;
    int streamMissingCountMax;
    int streamMissingCountMin;
    zor__comparisonMode* streamMissingCountMode;
    // streamMissingDuration: long family
    LONG64 streamMissingDurationCompare;
    std::vector<LONG64> streamMissingDurationCompareList;
    LONG64 streamMissingDurationMax;
    LONG64 streamMissingDurationMin;
    zor__comparisonMode* streamMissingDurationMode;
    // text: text family
    std::string* textCompare;
    std::vector<std::string> textCompareList;
    zor__comparisonMode* textMode;
    // transactionId: text family
    std::string* transactionIdCompare;
    std::vector<std::string> transactionIdCompareList;
    zor__comparisonMode* transactionIdMode;
    zor__participantFilter* viewer;
    bool* withLinkedInfo;
    bool* withPackageInfo;
};

// ---------------------------------------------------------------------------------------------
// Records of the conversation

class zor__pbxInfo
{
public:
    std::string* extension;
    std::string* pbxAgentId;
    std::string* pbxId;
    std::string* pbxName;
    std::string* pbxPhoneId;
    std::string* phoneId;
};

class zor__participant
{
public:
    std::string* employeeId;
    std::string* ipAddress;
    std::string* macAddress;
    std::string* participantId;
    std::string* participantName;
    zor__participantType* participantType;
    zor__pbxInfo* pbxInfo;
    std::string* pcHostname;
    std::string* phoneNumber;
    std::string* timeslotId;
};

class zor__recordingpackageVolume
{
public:
    time_t* deleteTime;
    time_t* endTime;
    std::string* recordingpackageId;
    std::string* recordingpackageVolumeId;
    time_t* startTime;
    std::string* volumeId;
};

class zor__recording
{
public:
    std::vector<std::string> activeParticipants;
    time_t* deleteTime;
    time_t* endTime;
    std::string* recordingId;
    zor__recordingType* recordingType;
    std::vector<zor__recordingpackageVolume*> recordingpackageVolumes;
    time_t* startTime;
};

class zor__conversationParticipantView
{
public:
    std::string* comment;
    std::string* conversationParticipantId;
    LONG64 duration;
    time_t* endTime;
    zor__participantDirection* participantDirection;
    std::string* participantViewId;
    time_t* startTime;
};

class zor__conversationSection
{
public:
    std::string* conversationSectionId;
    LONG64 duration;
    time_t* endTime;
    std::vector<std::string> participantIds;
    std::vector<std::string> recordingIds;
    zor__sectionType* sectionType;
    time_t* startTime;
};

// Counters and durations (milliseconds) of a conversation.
class zor__conversationStatistics
{
public:
    int connectedConsultationCount;
    int connectedCount;
    LONG64 connectedDuration;
    std::string* consultationRequestConversationId;
    int decryptionErrorCount;
    LONG64 decryptionErrorDuration;
    int failedConsultationCount;
    int holdCount;
    LONG64 holdDuration;
    int packetLossCount;
    LONG64 packetLossDuration;
    int requestedConsultationCount;
    int ringingCount;
    LONG64 ringingDuration;
    int silenceCount;
    LONG64 silenceDuration;
    int streamMissingCount;
    LONG64 streamMissingDuration;
};

class zor__linkedInfo
{
public:
    std::vector<std::string> conversationIDs;
    std::string* recordingId;
};

class zor__conversationParameter
{
public:
    std::string* name;
    std::string* value;
};

class zor__agentSession
{
public:
    std::string* agentParticipantId;
    std::vector<std::string> agentSessionCategoryID;
    std::string* agentSessionId;
    std::string* comment;
    LONG64 duration;
    time_t* endTime;
    LONG64 holdTime;
    bool isCoaching;
    int numberOfTransfers;
    zor__participantDirection* participantDirection;
    time_t* startTime;
    LONG64 wrapUpTime;
};

// One recorded conversation as the search returns it.
class zor__conversation
{
public:
    std::vector<zor__agentSession*> agentSessions;
    bool archived;
    std::string* calledId;
    zor__conversationDirection* conversationDirection;
    std::string* conversationId;
    zor__conversationOrigin* conversationOrigin;
    std::vector<zor__conversationParameter*> conversationParameters;
    std::vector<zor__conversationSection*> conversationSections;
    zor__conversationStatistics* conversationStatistics;
    zor__conversationType* conversationType;
    time_t* creationDate;
    std::string* customerID;
    std::string* DTMFSequence;
    time_t* dataStart;
    time_t* deleteTime;
    LONG64 duration;
    time_t* endTime;
    std::string* firstConnectedId;
    std::string* initiatorId;
    time_t* lastUpdated;
    std::vector<zor__linkedInfo*> linkedInfos;
    std::string* litigation;
    std::vector<zor__conversationParticipantView*> participantViews;
    std::vector<zor__participant*> participants;
    zor__recordingAvailability* recordingAvailability;
    std::vector<zor__recording*> recordings;
    time_t* startTime;
    std::string* tenantId;
    std::string* transactionID;
};

class zor__conversations
{
public:
    int* conversationCount;
    std::vector<zor__conversation*> conversation;
};

// ---------------------------------------------------------------------------------------------
// Records of the other results

// The user configuration of the logged-in user.
class zor__configurationResult
{
public:
    std::string* ImportKey;
    std::string* FirstName;
    std::string* LastName;
    bool* Superuser;
    bool* Superadmin;
    bool* HasAccessToData;
    bool* ReplayAllowed;
    bool* PalavinZefUser;
    bool* FerrowUser;
    bool* WebCommandUser;
    bool* InactiveUser;
    bool* DeleteAllowed;
    std::string* timeZoneID;
    std::string* sessionId;
    std::string* licenseId;
};

// One checksum that the service compared for an exported package.
class zor__checksumComparison
{
public:
    std::string* calculatedChecksum;
    std::string* checksumAlgorithm;
    zor__comparisonResult* comparisonResult;
    std::string* originalChecksum;
    std::string* packageID;
};

class zor__zefConversation
{
public:
    std::string id;
    std::string starttime;
    std::string endtime;
    std::string* fullText;
    std::string* textOnly;
};

class zor__participantData
{
public:
    std::string* participantExtension;
    std::string participantName;
};

// One transcribed item: its text and where it lies in the conversation.
class zor__transcriptionContent
{
public:
    std::string __item;
    @int* accuracy;
    @LONG64* endTime;
    @std::string* ph;
    @LONG64* startTime;
    @std::string* type;
    @LONG64* absoluteStartTime;
    @LONG64* absoluteEndTime;
};

class zor__transcription
{
public:
    std::vector<zor__transcriptionContent*> content;
};

class zor__participantTranscriptionResult
{
public:
    zor__participantData* participantData;
    std::vector<zor__transcription*> transcription;
};

class zor__zefTranscriptionResult
{
public:
    std::string zefSessionId;
    zor__zefConversation* zefConversation;
    std::string creationDate;
    std::vector<zor__participantTranscriptionResult*> participantTranscriptionResult;
    _XML dialog;
};

// ---------------------------------------------------------------------------------------------
// Result records: each begins with the outcome and the service's log text

class zor__thirdPartyConnectorResult
{
public:
    zor__webServiceResultCode* resultCode;
    std::string* resultLog;
};

class zor__userConfigurationResult : public zor__thirdPartyConnectorResult
{
public:
    zor__configurationResult* userConfiguration;
};

class zor__conversationSearchWebServiceResult : public zor__thirdPartyConnectorResult
{
public:
    zor__conversations* conversations;
};

class zor__trevaloWebServiceResult : public zor__thirdPartyConnectorResult
{
public:
    std::vector<zor__checksumComparison*> checksumComparison;
    std::string* downloadURL;
    zor__conversationExportErrorCode* errorCode;
    zor__conversationExportState* exportState;
};

class zor__zefTranscriptionWebServiceResult : public zor__thirdPartyConnectorResult
{
public:
    zor__zefTranscriptionResult* zefTranscriptionResult;
};

class zor__testWebServiceResult : public zor__thirdPartyConnectorResult
{
public:
    std::vector<std::string> testResult;
};

// ---------------------------------------------------------------------------------------------
// Responses ("return" is optional in each)

class zor__getUserConfigurationResponse
{
public:
    zor__userConfigurationResult* return_;
};

class zor__searchConversationsResponse
{
public:
    zor__conversationSearchWebServiceResult* return_;
};

class zor__setTTLforConversationResponse
{
public:
    zor__thirdPartyConnectorResult* return_;
};

class zor__exportConversationResponse
{
public:
    zor__trevaloWebServiceResult* return_;
};

class zor__exportTranscriptionsResponse
{
public:
    zor__zefTranscriptionWebServiceResult* return_;
};

class zor__testWebServiceResponse
{
public:
    zor__testWebServiceResult* return_;
};

// ---------------------------------------------------------------------------------------------
// Operations: every request begins with username and password

//gsoap zor service method-documentation: getUserConfiguration the user's configuration (session and licence ids)
int zor__getUserConfiguration(std::string* username, std::string* password,
                              zor__getUserConfigurationResponse& response);

//gsoap zor service method-documentation: searchConversations counts or lists the matching conversations
int zor__searchConversations(std::string* username, std::string* password,
                             zor__searchOptions* searchOptions,
                             zor__searchConversationsResponse& response);

//gsoap zor service method-documentation: setTTLforConversation sets the delete time (ms since 1970 UTC)
int zor__setTTLforConversation(std::string* username, std::string* password,
                               std::string* conversationId, LONG64 TTL,
                               zor__setTTLforConversationResponse& response);

//gsoap zor service method-documentation: exportConversation builds (or reports on) the package of a conversation
int zor__exportConversation(std::string* username, std::string* password,
                            std::string* conversationId, bool* forceRedownload,
                            zor__codecType* codec, bool* forceMono,
                            zor__exportFormat* exportFormat, bool* withAudio,
                            std::string* videoRecordingId,
                            zor__exportConversationResponse& response);

//gsoap zor service method-documentation: exportTranscriptions the transcription of a conversation
int zor__exportTranscriptions(std::string* username, std::string* password,
                              std::string* conversationId,
                              zor__exportTranscriptionsResponse& response);

//gsoap zor service method-documentation: testWebService checks a login
int zor__testWebService(std::string* username, std::string* password,
                        zor__testWebServiceResponse& response);
