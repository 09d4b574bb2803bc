#pragma once

// The host-side objects that a plug-in talks back to: the host application (which on Linux is
// also the run loop that JUCE-style plug-ins drive their message thread from), the component
// handler that receives the controller's edits, and the parameter-change lists given to process().

#include "vst3host/Vst3Host.h"

#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/pluginterfacesupport.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <chrono>
#include <map>
#include <vector>

namespace orv::vst3
{

using namespace Steinberg;

// Reference counting for host objects that plug-ins may hold on to; the object deletes itself
// when the last reference goes.
#define ORV_REFCOUNT_METHODS                                                       \
    uint32 PLUGIN_API addRef() override { return ++refCount; }                     \
    uint32 PLUGIN_API release() override                                           \
    {                                                                              \
        const auto remaining = --refCount;                                         \
        if (remaining == 0)                                                        \
            delete this;                                                           \
        return remaining;                                                          \
    }                                                                              \
    std::atomic<uint32> refCount { 1 };

//==================================================================================================
// Linux run loop: file descriptors watched with poll() and timers, both dispatched on the thread
// that calls pump(). Handlers may register and unregister from inside their own callbacks.
class RunLoop
{
public:
    tresult registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd);
    tresult unregisterEventHandler (Linux::IEventHandler* handler);
    tresult registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds);
    tresult unregisterTimer (Linux::ITimerHandler* handler);

    // Waits at most maxWait for something to happen and dispatches what is ready.
    void pump (std::chrono::milliseconds maxWait);
    void runFor (std::chrono::milliseconds duration);

    // An extra descriptor to wake up for (the host's own X connection); not dispatched.
    void setExtraWakeFd (int fd) noexcept { extraWakeFd = fd; }

private:
    using Clock = std::chrono::steady_clock;

    struct FdEntry
    {
        Linux::IEventHandler* handler;
        int fd;
        uint64_t serial;
    };

    struct TimerEntry
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        uint64_t serial;
    };

    bool fdStillRegistered (uint64_t serial) const;
    bool timerStillRegistered (uint64_t serial) const;

    // Handlers are kept as plain pointers: a plug-in unregisters them before it destroys them,
    // and JUCE's handler is owned by a shared resource rather than by its reference count.
    std::vector<FdEntry> fds;
    std::vector<TimerEntry> timers;
    uint64_t nextSerial = 1;
    int extraWakeFd = -1;
};

//==================================================================================================
class HostApplication final : public Vst::IHostApplication,
                              public Linux::IRunLoop
{
public:
    HostApplication();

    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* h, Linux::FileDescriptor fd) override { return loop.registerEventHandler (h, fd); }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* h) override { return loop.unregisterEventHandler (h); }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* h, Linux::TimerInterval ms) override { return loop.registerTimer (h, ms); }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* h) override { return loop.unregisterTimer (h); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    ORV_REFCOUNT_METHODS

    RunLoop& runLoop() noexcept { return loop; }

private:
    ~HostApplication() = default;

    RunLoop loop;
    IPtr<Vst::PlugInterfaceSupport> interfaceSupport;
};

//==================================================================================================
// One parameter's points for one process() call.
class ParamValueQueue final : public Vst::IParamValueQueue
{
public:
    explicit ParamValueQueue (Vst::ParamID idIn) : id (idIn) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

    // Lives inside a ParameterChanges for the length of one call: no reference counting.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParameterChanges final : public Vst::IParameterChanges
{
public:
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    void clear() { queues.clear(); }

private:
    std::vector<std::unique_ptr<ParamValueQueue>> queues;
};

//==================================================================================================
// Receives the controller's edits. A host forwards each performEdit to the processor with the
// next block; the values wait here until then.
class ComponentHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    ORV_REFCOUNT_METHODS

    // Changes waiting for the processor, one value per parameter, the latest winning.
    std::map<Vst::ParamID, Vst::ParamValue> pending;
    int32 restartFlags = 0;

private:
    ~ComponentHandler() = default;
};

//==================================================================================================
struct ModuleContext
{
    ~ModuleContext();

    VST3::Hosting::Module::Ptr module;
    IPtr<HostApplication> host;
    std::string path;
};

//==================================================================================================
struct Plugin::Impl
{
    ~Impl();

    void connect();
    void disconnect();
    Vst::SpeakerArrangement arrangement (Vst::BusDirection dir, int32 index) const;

    // Declared first so that it goes last: the module stays loaded until the plug-in's objects
    // are gone.
    std::shared_ptr<ModuleContext> context;
    ClassInfo info;

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<ComponentHandler> handler = owned (new ComponentHandler);
    bool controllerIsComponent = false;
    bool connected = false;

    // Processing state.
    bool processing = false;
    Vst::ProcessSetup setup {};
    int64 projectTime = 0;
    std::vector<std::vector<std::vector<float>>> spareInputs, spareOutputs; // buses after the first
    ParameterChanges inputChanges, outputChanges;
};

} // namespace orv::vst3
