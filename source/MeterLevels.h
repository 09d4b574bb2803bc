#pragma once

#include <atomic>

// Peak levels that the audio thread publishes once per block and the editor's meters poll.
// Each field is read and written whole with relaxed ordering: a meter only needs some recent value,
// never a consistent pair.
struct MeterLevels
{
    std::atomic<float> input { 0.0f };  // linear peak of the block before processing
    std::atomic<float> output { 0.0f }; // linear peak of the block after processing
    std::atomic<float> extra { 0.0f };  // reserved; never written
};

static_assert (sizeof (MeterLevels) == 3 * sizeof (float), "MeterLevels must stay three plain floats");
