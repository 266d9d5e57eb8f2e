/*
 * Fetches the installed engine and reads its game name through a zeroed buffer, empty if nothing
 * is written.
 */
#include "platform/engine/Engine.h"

#include "platform/Platform.h"

namespace plat {

IEngine& Engine()
{
    return InstalledBackend(&Platform::engine, "engine");
}

std::string EngineGameName(IEngine& engine)
{
    char name[ENGINE_GAME_NAME_SIZE] = {};
    engine.EngineGetGameName(name, sizeof name);
    return name;
}

} // namespace plat
