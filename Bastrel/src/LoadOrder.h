#pragma once

// Construction order of the library's process-wide objects at load (lower values first, and
// all of them before objects without a priority). Destruction runs in the opposite order, so
// the type objects and their default data outlive every constant built from them.
#define ZOR_LOAD_ORDER(n) __attribute__((init_priority(n)))

// The type objects, "String" first: every later String copies its default data.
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
// The null text of the identifier class, then its type (whose default data keeps that text).
#define ZOR_LOAD_UUID_NULL_TEXT 1024
#define ZOR_LOAD_TYPE_UUID 1025
// The null values of the variant string's getters, after every type they use.
#define ZOR_LOAD_VARIANT_NULL_VALUES 1030
// The invalid Section and Section value, then the XML head.
#define ZOR_LOAD_SECTION_NOT_FOUND 1040
#define ZOR_LOAD_SECTION_XML_HEAD 1050
// The charset names, then the defaults copied from them.
#define ZOR_LOAD_CHARSET_NAMES 1100
#define ZOR_LOAD_CHARSET_DEFAULTS 1101
// The constants of the date and time classes (earliest, latest, start of Unix time, longest span).
#define ZOR_LOAD_DATETIME_CONSTANTS 1400
// The byte-stream and connection types ("ByteStream", "Connection", "ConnectionHelper",
// "ConnectionListener"), then the file types.
#define ZOR_LOAD_TYPE_BYTESTREAM 1501
#define ZOR_LOAD_TYPE_CONNECTIONHELPER 1503
#define ZOR_LOAD_TYPE_IOBYTESTREAM 1510
#define ZOR_LOAD_TYPE_FILE 1511
// The socket types with the loopback address texts.
#define ZOR_LOAD_TYPE_SOCKETADDRESS 1620
#define ZOR_LOAD_SOCKET_CONSTANTS 1625
