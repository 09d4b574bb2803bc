/*
 * Builds the factory presets as named lists that pair each parameter ID with a value in that
 * parameter's own units.
 */
#include "Presets.h"

#include "Parameters.h"

namespace Presets
{
namespace
{
    // Arguments must come in the order time, feedback, damp, width, pingPong, mix, since each is
    // paired with its ID by position.
    Preset makePreset (const char* name, float time, float feedback, float damp, float width, float pingPong, float mix)
    {
        return { name,
                 { { Params::ids::time, time },
                   { Params::ids::feedback, feedback },
                   { Params::ids::damp, damp },
                   { Params::ids::width, width },
                   { Params::ids::pingPong, pingPong },
                   { Params::ids::mix, mix } } };
    }
} // namespace

const std::vector<Preset>& getFactoryPresets()
{
    // Built once, on the first call, as a function-local static; the order of entries here is the
    // program order.
    static const std::vector<Preset> presets {
        makePreset ("Slap", 110.0f, 12.0f, 40.0f, 100.0f, 0.0f, 22.0f),
        makePreset ("Quarter", 500.0f, 40.0f, 45.0f, 110.0f, 0.0f, 30.0f),
        makePreset ("Ping-Pong", 375.0f, 55.0f, 50.0f, 140.0f, 1.0f, 35.0f),
        makePreset ("Dub Echo", 600.0f, 75.0f, 70.0f, 120.0f, 1.0f, 40.0f),
        makePreset ("Ambient", 900.0f, 60.0f, 35.0f, 150.0f, 0.0f, 45.0f),
    };
    // The reference stays valid for the life of the program.
    return presets;
}
} // namespace Presets
