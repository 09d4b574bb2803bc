#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cstring>
#include <optional>

// Looking up what an LV2 host gives the plug-in and its UI: features by URI, options by key.
namespace Lv2Features
{
inline const LV2_Feature* find (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return *f;
    return nullptr;
}

inline void* findData (const LV2_Feature* const* features, const char* uri)
{
    const auto* feature = find (features, uri);
    return feature != nullptr ? feature->data : nullptr;
}

// The value of the first option with this key, when it has this type and the size of a T. The list
// ends with an option whose key is 0.
template <typename T>
std::optional<T> option (const LV2_Options_Option* options, LV2_URID key, LV2_URID type)
{
    for (auto* o = options; o != nullptr && o->key != 0; ++o)
        if (o->key == key && o->type == type && o->size == sizeof (T) && o->value != nullptr)
        {
            T value;
            std::memcpy (&value, o->value, sizeof (value));
            return value;
        }
    return {};
}
} // namespace Lv2Features
