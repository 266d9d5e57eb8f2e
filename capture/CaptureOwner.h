#pragma once
// The owner of the recordings: the one current capture object
// (CurrentCapType) from its creation by BeginCapture to its deletion by a
// stop, a split, an engine notice or the program's end. The composition root
// makes one and installs it in the program-services bundle (its `captures`
// slot); an object still current when the owner goes is shut down with it.
//
// Threads: the user-interface thread installs, reads and deletes. Find
// reads the pointer and the cookie under the owner's lock, which a deletion
// takes before the object goes, so any thread may ask; the sound path needs
// no lookup, it hands its buffers to the capture it belongs to.

#include "platform/ThreadSafety.h"

#include <cstdint>

class TCapTypeRootClass;

class TCaptureOwner {
public:
    TCaptureOwner() = default;
    ~TCaptureOwner();
    TCaptureOwner(const TCaptureOwner&) = delete;
    TCaptureOwner& operator=(const TCaptureOwner&) = delete;

    // The current object or null. User-interface thread.
    TCapTypeRootClass* Current() const EXCLUDES(m_lock);
    // `object` becomes the current one and the owner's; one still current
    // before it is deleted first.
    void Install(TCapTypeRootClass* object) EXCLUDES(m_lock);
    // Shuts the object down (threads joined, file closed, stop sound) and
    // deletes it; it is no longer current when it was. An object inside a
    // call that holds it (TCapTypeRootClass::Hold) goes when the hold ends.
    // Null does nothing.
    void Delete(TCapTypeRootClass* object) EXCLUDES(m_lock);
    void DeleteCurrent() { Delete(Current()); }
    // Any thread: the current object when its CaptureCookie is `cookie`,
    // else null.
    TCapTypeRootClass* Find(uintptr_t cookie) const EXCLUDES(m_lock);

private:
    // Takes `object` out of the owner; true when it was current.
    bool Release(TCapTypeRootClass* object) EXCLUDES(m_lock);

    mutable plat::Mutex m_lock;
    TCapTypeRootClass* m_current GUARDED_BY(m_lock) = nullptr;
};

// The program's owner, from the program-services bundle.
TCaptureOwner& Captures();
// Captures().Current().
TCapTypeRootClass* CurrentCapType();
