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
#define ZOR_LOAD_TYPE_DATETIME 1014
#define ZOR_LOAD_TYPE_DURATION 1015
#define ZOR_LOAD_TYPE_VARTEXT 1019
// The charset names, then the defaults copied from them.
#define ZOR_LOAD_CHARSET_NAMES 1100
#define ZOR_LOAD_CHARSET_DEFAULTS 1101
// The constants of the date and time classes (earliest, latest, start of Unix time, longest span).
#define ZOR_LOAD_DATETIME_CONSTANTS 1400

// The message types (before the synchronised objects that send them).
#define ZOR_LOAD_MESSAGE_TYPES 1570
// "SyncObject" with the main list and its lock, then the thread and timer types.
#define ZOR_LOAD_SYNC_OBJECT 1700
#define ZOR_LOAD_THREAD_TYPES 1701
