#pragma once

namespace Zor
{

class SyncObject;

// The relations of a synchronised object under construction. While it lives it holds the owner's
// lock (the main-list lock without owner), so the owner cannot process, close or walk its
// children while a child is half built.
struct RelationParam
{
    // Stores the relations (processor = owner when null) and takes the lock.
    RelationParam(SyncObject* In_pOwner = nullptr, SyncObject* In_pProcessor = nullptr,
                  SyncObject* In_pMessenger = nullptr, SyncObject* In_pIOPool = nullptr);
    // Copies the relations and takes the lock again.
    RelationParam(const RelationParam& In_Other);
    // Gives back the held lock, copies the relations and takes the new owner's lock.
    RelationParam& operator=(const RelationParam& In_Other);
    // Gives the lock back.
    ~RelationParam();

    // The parent in the tree; null puts the object into the main list.
    SyncObject* owner;
    // The object to which Send delivers.
    SyncObject* processor;
    // The object that lends its thread or pool; usually null.
    SyncObject* messenger;
    // The pool of I/O wait threads (handed on by connections).
    SyncObject* ioPool;
};

} // namespace Zor
