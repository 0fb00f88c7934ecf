#pragma once

#include <Zor/String.h>

namespace Zor
{

// Constant texts shared by the library and its users: result codes, alarm and command names,
// and the keys of Sections. Built while the library loads and never changed.
class SectionExt
{
public:
    // --- Result-code names (the value is the name). ---
    // "RC_CLOSING".
    static const String RC_CLOSING;
    // "RC_CONN_FAILURE".
    static const String RC_CONN_FAILURE;
    // "RC_ERROR".
    static const String RC_ERROR;
    // "RC_FAILED".
    static const String RC_FAILED;
    // "RC_FOUND".
    static const String RC_FOUND;
    // "RC_KMS_MISSING".
    static const String RC_KMS_MISSING;
    // "RC_NOT_ALLOWED".
    static const String RC_NOT_ALLOWED;
    // "RC_NOT_FOUND".
    static const String RC_NOT_FOUND;
    // "RC_NO_LOGIN".
    static const String RC_NO_LOGIN;
    // "RC_NO_REQUEST_ID".
    static const String RC_NO_REQUEST_ID;
    // "RC_OK".
    static const String RC_OK;
    // "RC_OK_CONTINUE".
    static const String RC_OK_CONTINUE;
    // "RC_OTHER_CMD_ACTIVE".
    static const String RC_OTHER_CMD_ACTIVE;
    // "RC_RECEIVER_NOT_ATTACHED".
    static const String RC_RECEIVER_NOT_ATTACHED;
    // "RC_RECEIVER_NOT_FOUND".
    static const String RC_RECEIVER_NOT_FOUND;
    // "RC_REQUESTING".
    static const String RC_REQUESTING;
    // "RC_TIMEOUT".
    static const String RC_TIMEOUT;
    // "RC_VALUE_NOT_FOUND".
    static const String RC_VALUE_NOT_FOUND;
    // --- Alarm names (the value is the name). ---
    // "ALARMLOGOFF".
    static const String ALARMLOGOFF;
    // "ALARMLOGON".
    static const String ALARMLOGON;
    // "ALARM_MODULE_ATTACHED".
    static const String ALARM_MODULE_ATTACHED;
    // "ALARM_MODULE_NOT_ATTACHED".
    static const String ALARM_MODULE_NOT_ATTACHED;
    // "ALARM_TIME_SKIP_DETECTED".
    static const String ALARM_TIME_SKIP_DETECTED;
    // "ALARM_TIME_ZONE_CHANGED".
    static const String ALARM_TIME_ZONE_CHANGED;
    // --- System-configuration command names (the value is the name). ---
    // "CANCEL_SYSTEM_CONFIG".
    static const String CANCEL_SYSTEM_CONFIG;
    // "GET_SYSTEM_CONFIG".
    static const String GET_SYSTEM_CONFIG;
    // "SET_SYSTEM_CONFIG".
    static const String SET_SYSTEM_CONFIG;
    // "UPDATE_SYSTEM_CONFIG".
    static const String UPDATE_SYSTEM_CONFIG;
    // --- Section keys ---
    // "CmdID".
    static const String sCmdID;
    // "Command".
    static const String sCommand;
    // "Configuration".
    static const String sConfiguration;
    // "ContextID".
    static const String sContextID;
    // "CustomerKeyStore".
    static const String sCustomerKeyStore;
    // "ErrValue".
    static const String sErrValue;
    // "Event".
    static const String sEvent;
    // "FileTransfer".
    static const String sFileTransfer;
    // "IDCode".
    static const String sIDCode;
    // "IPAddress".
    static const String sIPAddress;
    // "IsCurrentKey".
    static const String sIsCurrentKey;
    // "KMSID".
    static const String sKMSID;
    // "Key".
    static const String sKey;
    // "KeyStore".
    static const String sKeyStore;
    // "KeyStoreConnected".
    static const String sKeyStoreConnected;
    // "LoggerID".
    static const String sLoggerID;
    // "LoggerType".
    static const String sLoggerType;
    // "MODULE".
    static const String sMODULE;
    // "MachineID".
    static const String sMachineID;
    // "MessageOffset".
    static const String sMessageOffset;
    // "NewTime".
    static const String sNewTime;
    // "NewTimeOffset".
    static const String sNewTimeOffset;
    // "NonConf".
    static const String sNonConf;
    // "NotAfter".
    static const String sNotAfter;
    // "OldTime".
    static const String sOldTime;
    // "OldTimeOffset".
    static const String sOldTimeOffset;
    // "Receiver".
    static const String sReceiver;
    // "ReceiverAllList".
    static const String sReceiverAllList;
    // "ReceiverID".
    static const String sReceiverID;
    // "ReceiverIDList".
    static const String sReceiverIDList;
    // "ReceiverList".
    static const String sReceiverList;
    // "ReceiverModule".
    static const String sReceiverModule;
    // "ReconnectWait".
    static const String sReconnectWait;
    // "RequestID".
    static const String sRequestID;
    // "Result".
    static const String sResult;
    // "ResultCode".
    static const String sResultCode;
    // "ResultInfo".
    static const String sResultInfo;
    // "S16".
    static const String sS16;
    // "S32".
    static const String sS32;
    // "S64".
    static const String sS64;
    // "S8".
    static const String sS8;
    // "Sender".
    static const String sSender;
    // "SenderID".
    static const String sSenderID;
    // "SenderModule".
    static const String sSenderModule;
    // "State".
    static const String sState;
    // "SysConf".
    static const String sSysConf;
    // "Text".
    static const String sText;
    // "TimeZone".
    static const String sTimeZone;
    // "U16".
    static const String sU16;
    // "U32".
    static const String sU32;
    // "U64".
    static const String sU64;
    // "U8".
    static const String sU8;
    // "UID".
    static const String sUID;
    // "WDogSend".
    static const String sWDogSend;
    // "WDogWait".
    static const String sWDogWait;
    // "anyOf".
    static const String sAnyOf;
    // "bool".
    static const String sBool;
    // "canEmpty".
    static const String sCanEmpty;
    // "cmd".
    static const String sCmd;
    // "count".
    static const String sCount;
    // "date".
    static const String sDate;
    // "desc".
    static const String sDesc;
    // "duration".
    static const String sDuration;
    // "editable".
    static const String sEditable;
    // "factor".
    static const String sFactor;
    // "items".
    static const String sItems;
    // "max".
    static const String sMax;
    // "min".
    static const String sMin;
    // "numeric".
    static const String sNumeric;
    // "oneOf".
    static const String sOneOf;
    // "port".
    static const String sPort;
    // "step".
    static const String sStep;
    // "string".
    static const String sString;
    // "time".
    static const String sTime;
    // "triggerFor".
    static const String sTriggerFor;
    // "triggerID".
    static const String sTriggerID;
    // "triggerOnValues".
    static const String sTriggerOnValues;
    // "type".
    static const String sType;
    // "validation".
    static const String sValidation;
    // "value".
    static const String sValue;
    // "version".
    static const String sVersion;
    // "versionU32".
    static const String sVersionU32;
    // "versionU32R".
    static const String sVersionU32R;
    // "visibility".
    static const String sVisibility;
    // "QUORMELT".
    static const String sAPIServer;
    // "datetime".
    static const String sDateTime;
    // "ipaddress".
    static const String sIPAddressType;
    // "loglevel".
    static const String sLogLevel;
    // "SN".
    static const String sSequenceNumber;
    // "System".
    static const String sSystemSection;
    // "tmpl".
    static const String sTemplateID;
};

} // namespace Zor
