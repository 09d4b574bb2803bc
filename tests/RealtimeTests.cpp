// Proves that the audio path neither allocates nor locks: this program replaces the C allocation
// functions and pthread mutex locking with counting versions, armed only around processBlock, or
// the built LV2 bundle's run as a host calls it, on the calling thread.
#include "support/ProcessorHarness.h"
#include "lv2host/Lv2Host.h"

#include <gtest/gtest.h>

#include <limits>

#include <malloc.h>
#include <mutex>
#include <pthread.h>

namespace ids = Params::ids;

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
// glibc's own entry points behind pthread_mutex_lock/trylock, reachable only by symbol version
// (the target's, which the build reads off its libc).
int realMutexLock (pthread_mutex_t*);
int realMutexTrylock (pthread_mutex_t*);
__asm__ (".symver realMutexLock, __pthread_mutex_lock@" ORV_GLIBC_MUTEX_VERSION);
__asm__ (".symver realMutexTrylock, __pthread_mutex_trylock@" ORV_GLIBC_MUTEX_VERSION);
}

namespace
{
thread_local bool armed = false;
thread_local int allocations = 0;
thread_local int locks = 0;

void noteAllocation()
{
    if (armed)
        ++allocations;
}
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* ptr, size_t size)
{
    noteAllocation();
    return __libc_realloc (ptr, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++locks;
    return realMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (armed)
        ++locks;
    return realMutexTrylock (mutex);
}
}

namespace
{
struct Counts
{
    int allocations, locks;
};

template <typename Fn>
Counts countDuring (Fn&& fn)
{
    allocations = locks = 0;
    armed = true;
    fn();
    armed = false;
    return { allocations, locks };
}

TEST (RealtimeSafety, TheCountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    const auto counts = countDuring ([&]
    {
        auto* p = new std::vector<int> (100);
        std::lock_guard<std::mutex> lock (mutex);
        delete p;
    });
    EXPECT_GE (counts.allocations, 2);
    EXPECT_GE (counts.locks, 1);
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    const struct
    {
        const char* what;
        std::initializer_list<std::pair<const char*, float>> settings;
    } rows[] = {
        { "defaults", {} },
        { "ping-pong at full feedback", { { ids::pingPong, 1.0f }, { ids::feedback, 98.0f }, { ids::width, 200.0f } } },
        { "shortest time, wet only", { { ids::time, 10.0f }, { ids::mix, 100.0f }, { ids::damp, 0.0f } } },
        { "longest time", { { ids::time, 2000.0f }, { ids::damp, 100.0f } } },
        { "bypassed", { { ids::bypass, 1.0f } } },
    };

    for (auto blockSize : { 1, 32, 480, 512, 4096 })
        for (const auto& row : rows)
        {
            DelayProcessor p;
            p.prepareToPlay (48000.0, blockSize);
            orv::test::setParams (p, row.settings);
            auto buffer = orv::test::makeNoise (2, blockSize, 0.5f, blockSize);
            juce::MidiBuffer midi;

            const auto counts = countDuring ([&]
            {
                for (int i = 0; i < 20; ++i)
                {
                    p.processBlock (buffer, midi);
                    // A parameter moved by the host between blocks takes the same path.
                    p.apvts.getRawParameterValue (ids::time)->store (10.0f + (float) i * 50.0f);
                }
            });

            EXPECT_EQ (counts.allocations, 0) << row.what << ", block " << blockSize;
            EXPECT_EQ (counts.locks, 0) << row.what << ", block " << blockSize;
        }
}

TEST (RealtimeSafety, OddBlocksNeitherAllocateNorLock)
{
    DelayProcessor unprepared, prepared;
    prepared.prepareToPlay (44100.0, 256);

    auto stereo = orv::test::makeNoise (2, 256, 0.5f, 1);
    auto single = orv::test::makeNoise (1, 256, 0.5f, 2);
    // Non-finite input and parameter values, and input loud enough to overflow the lines, take the
    // repair paths.
    auto damaged = orv::test::makeNoise (2, 256, 0.5f, 3);
    damaged.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    damaged.setSample (1, 20, -std::numeric_limits<float>::infinity());
    auto overflowing = orv::test::makeBuffer (2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (overflowing.getWritePointer (c), 3.0e38f, 256);
    orv::test::setParams (prepared, { { ids::feedback, 98.0f }, { ids::time, 10.0f } });
    juce::MidiBuffer midi;

    const auto counts = countDuring ([&]
    {
        unprepared.processBlock (stereo, midi);
        prepared.processBlock (single, midi);
        prepared.processBlock (damaged, midi);
        for (int i = 0; i < 4; ++i)
            prepared.processBlock (overflowing, midi);
        prepared.apvts.getRawParameterValue (ids::time)->store (std::numeric_limits<float>::quiet_NaN());
        prepared.processBlock (stereo, midi);
    });
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}
// The LV2 entry point on top of the processor: control ports that change every block (NaN among
// them) are taken into the parameters, and runs longer than the prepared block are split, all on
// the audio thread.
TEST (RealtimeSafety, TheLv2BundlesRunNeitherAllocatesNorLocks)
{
    setenv ("LV2_PATH", ORV_TEST_LV2_PATH ":/usr/lib/lv2", 1);
    const orv::lv2::World world;
    const struct
    {
        const char* what;
        orv::lv2::HostFeatures features;
        int maxBlockLength, runLength;
    } rows[] = {
        { "every host feature", {}, 512, 512 },
        { "no host feature, runs split into chunks", orv::lv2::HostFeatures::none(), 512, 10000 },
    };

    for (const auto& row : rows)
    {
        auto instance = world.instantiate ("urn:orv-audio:orv-delay", 48000, row.maxBlockLength, row.features);
        auto buffer = orv::test::makeNoise (2, row.runLength, 0.5f, 7);
        const float* in[] = { buffer.getReadPointer (0), buffer.getReadPointer (1) };
        float* out[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        constexpr uint32_t time = 9, feedback = 10, pingPong = 13, mix = 14;

        const auto counts = countDuring ([&]
        {
            for (int i = 0; i < 20; ++i)
            {
                instance->setControl (time, 10.0f + (float) i * 97.0f);
                instance->setControl (feedback, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 50.0f + (float) i);
                instance->setControl (pingPong, (float) (i % 3));
                instance->setControl (mix, (float) (i * 10 - 50));
                instance->run (in, out, row.runLength);
            }
        });

        EXPECT_EQ (counts.allocations, 0) << row.what;
        EXPECT_EQ (counts.locks, 0) << row.what;
    }
}
} // namespace
