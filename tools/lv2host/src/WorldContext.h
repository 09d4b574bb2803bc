#pragma once

// What the host's parts share: the lilv world and the URID map that every instance and UI is given.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::lv2
{

// URIDs start at 1 and are never reused. Plug-ins may map from any thread, hence the lock; the
// plug-in under test maps while it is created and on its message thread, never while it renders.
class UridMap
{
public:
    UridMap()
    {
        mapFeature = { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
        unmapFeature = { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->unmap (urid); } };
    }

    LV2_URID map (const char* uri)
    {
        const std::lock_guard lock (mutex);
        const auto [it, added] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
        if (added)
            uris.push_back (it->first.c_str());
        return it->second;
    }

    const char* unmap (LV2_URID urid)
    {
        const std::lock_guard lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : nullptr;
    }

    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids; // node-based: the keys' strings never move
    std::vector<const char*> uris;
};

struct WorldContext
{
    WorldContext();
    ~WorldContext();

    WorldContext (const WorldContext&) = delete;
    WorldContext& operator= (const WorldContext&) = delete;

    const LilvPlugin* findPlugin (const std::string& uri) const;
    LilvNode* uri (const char* text) const { return lilv_new_uri (world, text); }

    LilvWorld* world = nullptr;
    UridMap urids;
};

// Owns a node that lilv hands over.
struct NodeDeleter
{
    void operator() (LilvNode* n) const { lilv_node_free (n); }
};
using NodePtr = std::unique_ptr<LilvNode, NodeDeleter>;

} // namespace orv::lv2
