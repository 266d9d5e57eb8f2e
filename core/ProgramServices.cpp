/*
 * Owns the single bundle of program services and reports which slots are filled. ProgramWiring
 * joins the platform layers, the bundle's own slots and the settings slots into one list;
 * CheckProgramWiring reduces it to the required slots still empty, one name per line, so an empty
 * result means the wiring is complete.
 */
#include "core/ProgramServices.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

void MissingService(const char* name)
{
    std::fprintf(stderr, "the %s was used before it was installed (app/main.cpp installs it)\n", name);
    // Aborting means no caller continues without its service.
    std::abort();
}

void ProgramServices::Clear()
{
    for (ServiceSlotBase* slot : m_slots)
        slot->Clear();
    settings.Clear();
}

ProgramServices& ProgramServicesBundle()
{
    // Built on the first call, so callers do not depend on static initialization order.
    static ProgramServices services;
    return services;
}

std::vector<WiringSlot> ProgramWiring(const plat::Platform& platform, const ProgramServices& services)
{
    std::vector<WiringSlot> wiring;
    size_t count = 0;
    const plat::PlatformSlotInfo* slots = plat::PlatformSlots(count);
    for (size_t i = 0; i < count; ++i)
        wiring.push_back({std::string("platform ") + slots[i].name + " layer",
                          slots[i].required ? SlotNeed::Required : SlotNeed::Optional, slots[i].fallBack,
                          slots[i].installed(platform)});
    for (const ServiceSlotList* list : {&services.Slots(), &services.settings.Slots()})
        for (const ServiceSlotBase* slot : *list)
            wiring.push_back({slot->Name(), slot->Need(), slot->FallBack(), slot->Installed()});
    return wiring;
}

std::string CheckProgramWiring(const plat::Platform& platform, const ProgramServices& services)
{
    std::string missing;
    for (const WiringSlot& slot : ProgramWiring(platform, services))
        if (slot.need == SlotNeed::Required && !slot.installed)
            missing += slot.name + "\n";
    return missing;
}
