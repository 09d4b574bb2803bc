/*
 * Implements the host side that the plug-in calls back into: a single-threaded run loop for
 * descriptors and timers, the host application object, parameter-change queues for process(), and
 * the component handler that collects edits and restart requests. RunLoop::pump waits in poll
 * until its timeout ends, a timer falls due or a descriptor is ready. It then dispatches
 * descriptor handlers and timers from copies of its lists, using serial numbers to skip entries
 * that an earlier callback unregistered. HostApplication answers IHostApplication and IRunLoop
 * from one object and creates messages and attribute lists for the plug-in.
 */
#include "HostContext.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace orv::vst3
{

//==================================================================================================
tresult RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;

    // Each registration gets a fresh serial, so an entry removed and registered again during
    // dispatch is not mistaken for the one in the snapshot.
    fds.push_back ({ handler, fd, nextSerial++ });
    return kResultTrue;
}

tresult RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    const auto before = fds.size();
    // Removes every entry of that handler, and returns kResultFalse when there was none.
    fds.erase (std::remove_if (fds.begin(), fds.end(), [handler] (const FdEntry& e) { return e.handler == handler; }),
               fds.end());
    return fds.size() != before ? kResultTrue : kResultFalse;
}

tresult RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval is refused: such a timer would always be due and make every pump wait 0 ms.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const std::chrono::milliseconds interval { milliseconds };
    timers.push_back ({ handler, interval, Clock::now() + interval, nextSerial++ });
    return kResultTrue;
}

tresult RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    const auto before = timers.size();
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const TimerEntry& e) { return e.handler == handler; }),
                  timers.end());
    return timers.size() != before ? kResultTrue : kResultFalse;
}

bool RunLoop::fdStillRegistered (uint64_t serial) const
{
    return std::any_of (fds.begin(), fds.end(), [serial] (const FdEntry& e) { return e.serial == serial; });
}

bool RunLoop::timerStillRegistered (uint64_t serial) const
{
    return std::any_of (timers.begin(), timers.end(), [serial] (const TimerEntry& e) { return e.serial == serial; });
}

void RunLoop::pump (std::chrono::milliseconds maxWait)
{
    auto wait = maxWait;
    const auto now = Clock::now();

    // The wait shrinks to the earliest timer and never goes below 0. With maxWait at 10 ms and a
    // timer due in 4 ms, poll waits 4 ms; an overdue timer makes it return at once.
    for (const auto& t : timers)
        wait = std::min (wait, std::max (std::chrono::milliseconds (0),
                                         std::chrono::duration_cast<std::chrono::milliseconds> (t.due - now)));

    // Callbacks can change the registrations, so dispatch from a snapshot and skip entries that
    // went away in the meantime.
    const auto fdSnapshot = fds;
    std::vector<pollfd> polled;
    polled.reserve (fdSnapshot.size() + 1);

    for (const auto& e : fdSnapshot)
        polled.push_back ({ e.fd, POLLIN, 0 });

    // The extra descriptor, the X connection of an open editor, only wakes the poll. It sits after
    // the snapshot's entries, and no handler is called for it.
    if (extraWakeFd >= 0)
        polled.push_back ({ extraWakeFd, POLLIN, 0 });

    int ready = 0;

    // A signal that interrupts poll restarts it with the full wait again.
    do
        ready = ::poll (polled.data(), (nfds_t) polled.size(), (int) wait.count());
    while (ready < 0 && errno == EINTR);

    if (ready > 0)
    {
        // Hang-up and error count as ready too, so a handler learns of a closed descriptor.
        for (size_t i = 0; i < fdSnapshot.size(); ++i)
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && fdStillRegistered (fdSnapshot[i].serial))
                fdSnapshot[i].handler->onFDIsSet (fdSnapshot[i].fd);
    }

    // Copied only after the descriptor callbacks, so any timers they registered or removed are
    // taken into account.
    const auto timerSnapshot = timers;
    const auto afterPoll = Clock::now();

    for (const auto& t : timerSnapshot)
    {
        if (t.due > afterPoll || ! timerStillRegistered (t.serial))
            continue;

        // The next due time counts from now rather than from the missed one, so a timer 50 ms late
        // fires once and then waits a full interval.
        for (auto& live : timers)
            if (live.serial == t.serial)
                live.due = afterPoll + live.interval;

        t.handler->onTimer();
    }
}

void RunLoop::runFor (std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;

    // Pumps in slices of at most 10 ms, the last one cut to what remains: 25 ms runs as 10, 10 and
    // about 5.
    for (auto now = Clock::now(); now < end; now = Clock::now())
        pump (std::min (std::chrono::duration_cast<std::chrono::milliseconds> (end - now), std::chrono::milliseconds (10)));
}

//==================================================================================================
HostApplication::HostApplication()
    : interfaceSupport (owned (new Vst::PlugInterfaceSupport))
{
}

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    // The name is converted into the UTF-16 String128; a failed conversion returns kInternalError.
    return Steinberg::Vst::StringConvert::convert ("orv-host", name) ? kResultTrue : kInternalError;
}

tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID iid, void** obj)
{
    // Only IMessage and IAttributeList can be created, and only when the requested interface
    // matches the class.
    if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual (iid, Vst::IMessage::iid))
    {
        *obj = static_cast<Vst::IMessage*> (new Vst::HostMessage);
        return kResultTrue;
    }

    if (FUnknownPrivate::iidEqual (cid, Vst::IAttributeList::iid) && FUnknownPrivate::iidEqual (iid, Vst::IAttributeList::iid))
    {
        if (auto list = Vst::HostAttributeList::make())
        {
            *obj = list.take();
            return kResultTrue;
        }

        return kOutOfMemory;
    }

    *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API HostApplication::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
    {
        addRef();
        *obj = static_cast<Vst::IHostApplication*> (this);
        return kResultOk;
    }

    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        addRef();
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }

    // Any other interface is left to the SDK's PlugInterfaceSupport.
    if (interfaceSupport != nullptr && interfaceSupport->queryInterface (iid, obj) == kResultTrue)
        return kResultOk;

    *obj = nullptr;
    return kNoInterface;
}

//==================================================================================================
tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // An out-of-range index returns kResultFalse and leaves the outputs unchanged.
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Points stay ordered by offset; a second point at the same offset replaces the first.
    auto it = std::lower_bound (points.begin(), points.end(), sampleOffset,
                                [] (const auto& p, int32 offset) { return p.first < offset; });

    // With points at offsets 0 and 64, adding 32 inserts at index 1; adding 64 again then replaces
    // that point's value and returns index 2.
    if (it != points.end() && it->first == sampleOffset)
        it->second = value;
    else
        it = points.insert (it, { sampleOffset, value });

    index = (int32) (it - points.begin());
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IParamValueQueue::iid))
    {
        *obj = static_cast<Vst::IParamValueQueue*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < (int32) queues.size() ? queues[(size_t) index].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // There is one queue per parameter ID: asking again for an ID returns its existing queue and
    // index, so later points join the same queue.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (int32) i;
            return queues[i].get();
        }
    }

    queues.push_back (std::make_unique<ParamValueQueue> (id));
    index = (int32) queues.size() - 1;
    return queues.back().get();
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges::iid))
    {
        *obj = static_cast<Vst::IParameterChanges*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

//==================================================================================================
tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    // Edits are kept per parameter ID, so a second edit of the same ID overwrites the first value.
    pending[id] = value;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    // Flags from successive calls accumulate: 1 followed by 4 leaves 5.
    restartFlags |= flags;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid))
    {
        addRef();
        *obj = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

//==================================================================================================
ModuleContext::~ModuleContext()
{
    // The module's exit may still call back into the host, so the host goes last.
    module.reset();
    host = nullptr;
}

} // namespace orv::vst3
