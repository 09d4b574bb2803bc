#pragma once

#include "Parameters.h"

#include <array>
#include <cstdint>

// The LV2 plug-in's ports. Hosts save port values by index as well as by symbol, so every index
// here is fixed from the first release on: a port is never moved, removed or renumbered, and new
// ports are only ever added at the end. Indices 0 to 8 are those of the first release.
namespace Lv2Ports
{
enum Index : uint32_t
{
    audioIn1 = 0,
    audioIn2 = 1,
    audioOut1 = 2,
    audioOut2 = 3,
    // Atom ports the first release used for parameter messages; they stay so that the indices
    // after them keep their meaning, optional to connect and read or written with nothing.
    atomIn = 4,
    atomOut = 5,
    latency = 6,
    freeWheeling = 7,
    enabled = 8,
    // One control input port per parameter, in the parameters' order, its symbol the parameter id.
    firstParameter = 9,
};

inline constexpr std::array<const char*, 7> parameterIds { Params::ids::time,     Params::ids::feedback, Params::ids::damp,
                                                           Params::ids::width,    Params::ids::pingPong, Params::ids::mix,
                                                           Params::ids::bypass };

inline constexpr uint32_t numParameters = (uint32_t) parameterIds.size();
inline constexpr uint32_t numPorts = firstParameter + numParameters;

constexpr uint32_t parameterPort (uint32_t parameter) { return firstParameter + parameter; }
} // namespace Lv2Ports
