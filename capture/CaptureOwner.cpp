/*
 * Guards one pointer to the current capture with a lock and settles when a capture object dies. A
 * replaced or deleted object is unlinked first, then either left to its holder or shut down and
 * freed, and the lock is not held during that shutdown.
 */
#include "capture/CaptureOwner.h"

#include "capture/CapTypeRootClass.h"
#include "core/ProgramServices.h"

TCaptureOwner::~TCaptureOwner() { DeleteCurrent(); }

TCapTypeRootClass* TCaptureOwner::Current() const
{
    plat::MutexLock lock(m_lock);
    return m_current;
}

void TCaptureOwner::Install(TCapTypeRootClass* object)
{
    TCapTypeRootClass* before = nullptr;
    {
        plat::MutexLock lock(m_lock);
        before = m_current;
        m_current = object;
    }
    // Runs after the lock is let go because Delete takes it again through Release. Installing the
    // object that is already current must not destroy it.
    if (before != object)
        Delete(before);
}

bool TCaptureOwner::Release(TCapTypeRootClass* object)
{
    plat::MutexLock lock(m_lock);
    if (m_current != object)
        return false;
    m_current = nullptr;
    return true;
}

void TCaptureOwner::Delete(TCapTypeRootClass* object)
{
    if (!object)
        return;
    // Out of reach of Find before anything of it goes.
    Release(object);
    if (object->Held()) {
        object->DeleteWhenReleased();
        return;
    }
    object->Shutdown();
    delete object;
}

TCapTypeRootClass* TCaptureOwner::Find(uintptr_t cookie) const
{
    plat::MutexLock lock(m_lock);
    return m_current && m_current->CaptureCookie == cookie ? m_current : nullptr;
}

TCaptureOwner& Captures() { return *ProgramServicesBundle().captures.Get(); }

TCapTypeRootClass* CurrentCapType() { return Captures().Current(); }
