/*
 * Reads and fills the bundle's mainWindowServices slot; no pointer is kept here.
 */
#include "core/MainWindowServices.h"

#include "core/ProgramServices.h"

IMainWindowServices* MainWindowServices() { return ProgramServicesBundle().mainWindowServices.Get(); }
void InstallMainWindowServices(IMainWindowServices* services) { ProgramServicesBundle().mainWindowServices = services; }
