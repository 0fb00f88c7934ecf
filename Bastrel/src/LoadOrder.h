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
// The charset names, then the defaults copied from them.
#define ZOR_LOAD_CHARSET_NAMES 1100
#define ZOR_LOAD_CHARSET_DEFAULTS 1101

// The message types (before the synchronised objects that send them).
#define ZOR_LOAD_MESSAGE_TYPES 1570
// "SyncObject" with the main list and its lock, then the thread and timer types.
#define ZOR_LOAD_SYNC_OBJECT 1700
#define ZOR_LOAD_THREAD_TYPES 1701
