#pragma once

// Construction order of the library's process-wide objects at load (lower values first, and
// all of them before objects without a priority, so before any code of the program runs).
// Destruction runs in the opposite order, so the type objects and their default data outlive
// every constant built from them. Every object built at load takes its place here, by step:
//
//   step  1  990-999    the UUID generator's lock (digest descriptors are looked up on first use, after OpenSSL starts)
//   step  2  (first use) the global object lock, never destroyed
//   step  3  1001-1029  the type objects, "String" first, "LogObject" last
//   step  4  1030-1049  Section::NotFound, Section::Value::NotFound, the five null values
//   step  5  1050-1059  the XML texts and the XML head
//   step  6  1060-1069  the entity pairs and map, the XML writer's escape tables
//   step  7  1100-1101  the charset names, then the defaults copied from them
//   step  8  1200-1299  the named-logger registry, the version record, the key-store types
//   step  9  1300-1399  the SectionExt constants
//   step 10  1400-1499  the finishing step (objects of steps 1 to 9 get data of their own)
//   step 11  1500-1599  String format lock, connection, date, file, cipher, logging, message statics
//   step 12  1600-1699  XML delimiters, serial, socket and SSL types, the BIO method, OpenSSL start-up
//   step 13  1700-1799  synchronised objects, threads, TCP and UDP connections, listeners, the XML protocol's texts
//   entry    1900       the library's entry point (reads the version record)
#define ZOR_LOAD_ORDER(n) __attribute__((init_priority(n)))

// Step 3: the type objects, "String" first: every later String copies its default data.
#define ZOR_LOAD_TYPE_STRING 1001
#define ZOR_LOAD_TYPE_INTERNAL 1002
#define ZOR_LOAD_TYPE_REFOBJECT 1003
#define ZOR_LOAD_TYPE_OBJECT 1004
// The container types in their fixed place after "Object"; the number types and the Section
// types take the places between them and "VarText".
#define ZOR_LOAD_TYPE_VECTOR 1005
#define ZOR_LOAD_TYPE_MAP 1006
#define ZOR_LOAD_TYPE_PAIR 1007
#define ZOR_LOAD_TYPE_SET 1008
#define ZOR_LOAD_TYPE_MAPITERATOR 1009
#define ZOR_LOAD_TYPE_SETITERATOR 1010
#define ZOR_LOAD_TYPE_INT32 1011
#define ZOR_LOAD_TYPE_INT64 1012
#define ZOR_LOAD_TYPE_BITFIELDBASE 1013
#define ZOR_LOAD_TYPE_DATETIME 1014
#define ZOR_LOAD_TYPE_DURATION 1015
#define ZOR_LOAD_TYPE_DOUBLE 1016
#define ZOR_LOAD_TYPE_SECTION 1017
#define ZOR_LOAD_TYPE_VALUE 1018
#define ZOR_LOAD_TYPE_VARTEXT 1019
#define ZOR_LOAD_TYPE_VARIANTSTRING 1020
#define ZOR_LOAD_TYPE_BYTEBUFFER 1021
#define ZOR_LOAD_TYPE_TIMEZONEINFO 1022
#define ZOR_LOAD_TYPE_BYTEBUFFERSTREAM 1023
// The null text of the identifier class, then its type (whose default data keeps that text).
#define ZOR_LOAD_UUID_NULL_TEXT 1024
#define ZOR_LOAD_TYPE_UUID 1025
#define ZOR_LOAD_TYPE_LOGOBJECT 1029

// Step 4: the null values of the variant string's getters, after every type they use.
#define ZOR_LOAD_VARIANT_NULL_VALUES 1030
// The invalid Section and Section value.
#define ZOR_LOAD_SECTION_NOT_FOUND 1040

// Step 5: the XML head.
#define ZOR_LOAD_SECTION_XML_HEAD 1050

// Step 7: the charset names, then the defaults copied from them.
#define ZOR_LOAD_CHARSET_NAMES 1100
#define ZOR_LOAD_CHARSET_DEFAULTS 1101

// Step 8: the named-logger registry and its lock, then the library's version record.
#define ZOR_LOAD_LOGGER_REGISTRY 1200
#define ZOR_LOAD_VERSION_RECORD 1210
#define ZOR_LOAD_KEYSTORE_TYPES 1220

// Step 9: the SectionExt constants.
#define ZOR_LOAD_SECTIONEXT 1300

// Step 10: the finishing step.
#define ZOR_LOAD_FINISH_LOGGER_REGISTRY 1410
#define ZOR_LOAD_FINISH_KEYSTORE 1420

// Step 11: the byte-stream, connection and file type objects, the constants of the date and
// time classes (earliest, latest, start of Unix time, longest span), then the logging front
// end's statics (the sink list before the state that uses it).
#define ZOR_LOAD_TYPE_BYTESTREAM 1501
#define ZOR_LOAD_TYPE_CONNECTION 1502
#define ZOR_LOAD_TYPE_CONNECTIONHELPER 1503
#define ZOR_LOAD_TYPE_CONNECTIONLISTENER 1504
#define ZOR_LOAD_TYPE_IOBYTESTREAM 1510
#define ZOR_LOAD_TYPE_FILE 1511
#define ZOR_LOAD_TYPE_FILEHELPER 1512
#define ZOR_LOAD_DATETIME_CONSTANTS 1530
#define ZOR_LOAD_LOG_SINK_LIST 1560
#define ZOR_LOAD_LOG_FRONT_END 1561
// The message type objects ("Message", "NotifyMessage", "DedicatedMessage", "MessageQueue",
// "MessageStream", "ObjectQueue", "Receiver"), and those of the message registry, the message
// protocols, the object byte formats and the object messages.
#define ZOR_LOAD_MESSAGE_TYPES 1570

// Step 12: the serial and socket types with the loopback address texts, the socket BIO method
// "socket", then the OpenSSL start-up.
#define ZOR_LOAD_TYPE_SERIALCONNECTION 1610
#define ZOR_LOAD_TYPE_SERIALHELPER 1611
#define ZOR_LOAD_TYPE_SOCKETADDRESS 1620
#define ZOR_LOAD_TYPE_UDPCONNECTIONHELPER 1621
#define ZOR_LOAD_TYPE_SOCKETCONNECTION 1622
#define ZOR_LOAD_SOCKET_CONSTANTS 1625
// The SSL context and stream types.
#define ZOR_LOAD_TYPE_CTX_INSTANCE 1630
#define ZOR_LOAD_TYPE_SSLBYTESTREAM 1631
#define ZOR_LOAD_SSL_BIO_METHOD 1680
#define ZOR_LOAD_OPENSSL_STARTUP 1681

// Step 13: "SyncObject" with the main list and its lock, then "Thread", "ServiceItem" and
// "TimerService".
#define ZOR_LOAD_SYNC_OBJECT 1700
#define ZOR_LOAD_THREAD_TYPES 1701
// "MessengerPool", after "Thread" and the message types it builds on.
#define ZOR_LOAD_TYPE_MESSENGERPOOL 1702
// The TCP connection and listener and the UDP connection.
#define ZOR_LOAD_TYPE_TCPCONNECTION 1705
#define ZOR_LOAD_TYPE_TCPLISTENER 1706
#define ZOR_LOAD_TYPE_UDPCONNECTION 1707
// The threaded listeners (base first) and their hand-over message.
#define ZOR_LOAD_TYPE_THREADEDLISTENER 1708
#define ZOR_LOAD_TYPE_MULTIPROTOCOLLISTENER 1709
// "XMLProtocol" and its two start texts.
#define ZOR_LOAD_XML_PROTOCOL 1710
// The I/O task, the I/O wait thread and the threaded connection.
#define ZOR_LOAD_TYPE_IOTASK 1720
#define ZOR_LOAD_TYPE_IOWAITTHREAD 1721
#define ZOR_LOAD_TYPE_THREADEDCONNECTION 1722

// The entry point, after every step.
#define ZOR_LOAD_ENTRY_POINT 1900
