#include "platform/engine/Engine.h"

#include "platform/Platform.h"

#include <cstdlib>

namespace plat {

IEngine& Engine()
{
    IEngine* e = CurrentPlatform().engine;
    if (!e)
        std::abort();
    return *e;
}

std::string EngineGameName(IEngine& engine)
{
    char name[ENGINE_GAME_NAME_SIZE] = {};
    engine.EngineGetGameName(name, sizeof name);
    return name;
}

} // namespace plat
