#pragma once
// The slots of the program's bundles (core/ProgramServices.h, and the
// settings hooks of core/Settings.h). Each slot is one of two kinds:
//   RequiredSlot<T>  the shipped program cannot run without it. Reading an
//                    empty one (Get) names the slot on stderr and aborts.
//   OptionalSlot<T>  may stay empty; the text beside it says what happens
//                    then, and readers test it (Installed) before they call.
// A slot enters the list of its bundle when it is made, so the start-up
// check (CheckProgramWiring) sees every one of them.

#include <atomic>
#include <utility>
#include <vector>

enum class SlotNeed { Required, Optional };

class ServiceSlotBase;
// The slots of one bundle in declaration order (they add themselves).
using ServiceSlotList = std::vector<ServiceSlotBase*>;

class ServiceSlotBase {
public:
    ServiceSlotBase(ServiceSlotList& list, const char* name, SlotNeed need, const char* fallBack)
        : m_name(name), m_need(need), m_fallBack(fallBack)
    {
        list.push_back(this);
    }
    virtual ~ServiceSlotBase() = default;
    ServiceSlotBase(const ServiceSlotBase&) = delete;
    ServiceSlotBase& operator=(const ServiceSlotBase&) = delete;

    const char* Name() const { return m_name; }
    SlotNeed Need() const { return m_need; }
    // What the program does while the slot is empty ("" for a required one).
    const char* FallBack() const { return m_fallBack; }
    virtual bool Installed() const = 0;
    virtual void Clear() = 0;

private:
    const char* m_name;
    SlotNeed m_need;
    const char* m_fallBack;
};

// Says on stderr which service was used before it was installed, and aborts.
[[noreturn]] void MissingService(const char* name);

// T is a std::function or a pointer: empty means not installed.
template <class T>
class ServiceSlot : public ServiceSlotBase {
public:
    using ServiceSlotBase::ServiceSlotBase;
    ServiceSlot& operator=(T value)
    {
        m_value = std::move(value);
        return *this;
    }
    bool Installed() const override { return static_cast<bool>(m_value); }
    void Clear() override { m_value = T{}; }

protected:
    T m_value{};
};

template <class T>
class RequiredSlot : public ServiceSlot<T> {
public:
    RequiredSlot(ServiceSlotList& list, const char* name) : ServiceSlot<T>(list, name, SlotNeed::Required, "") {}
    using ServiceSlot<T>::operator=;
    // The service; aborts, naming the slot, when it is empty.
    const T& Get() const
    {
        if (!this->Installed())
            MissingService(this->Name());
        return this->m_value;
    }
};

template <class T>
class OptionalSlot : public ServiceSlot<T> {
public:
    OptionalSlot(ServiceSlotList& list, const char* name, const char* fallBack)
        : ServiceSlot<T>(list, name, SlotNeed::Optional, fallBack)
    {
    }
    using ServiceSlot<T>::operator=;
    // The service, empty when none is installed (the fall-back applies).
    const T& Get() const { return this->m_value; }
};

// An optional pointer that worker threads read while the user-interface
// thread may set or clear it (the main window's services).
template <class T>
class OptionalAtomicSlot : public ServiceSlotBase {
public:
    OptionalAtomicSlot(ServiceSlotList& list, const char* name, const char* fallBack)
        : ServiceSlotBase(list, name, SlotNeed::Optional, fallBack)
    {
    }
    OptionalAtomicSlot& operator=(T* value)
    {
        m_value.store(value);
        return *this;
    }
    bool Installed() const override { return m_value.load() != nullptr; }
    void Clear() override { m_value.store(nullptr); }
    // Null while none is installed (the fall-back applies).
    T* Get() const { return m_value.load(); }

private:
    std::atomic<T*> m_value{nullptr};
};
