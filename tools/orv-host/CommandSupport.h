#pragma once

// What the commands share: files that appear only when complete, numbers in the form the tool
// prints them, and opening the plug-in.

#include "vst3host/Vst3Host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::cli
{
//==================================================================================================
// A temporary file beside the target that replaces the target only on commit(), so that a failed
// run never leaves a half-written file under the target's name.
class PendingFile
{
public:
    explicit PendingFile (const std::string& targetIn) : target (targetIn)
    {
        auto folder = std::filesystem::path (target).parent_path();
        if (folder.empty())
            folder = ".";

        if (! std::filesystem::is_directory (folder))
            throw vst3::HostError ("cannot write '" + target + "': the folder '" + folder.string() + "' does not exist");

        auto pattern = (folder / ("." + std::filesystem::path (target).filename().string() + ".tmp-XXXXXX")).string();
        const auto fd = ::mkstemp (pattern.data());

        if (fd < 0)
            throw vst3::HostError ("cannot write in '" + folder.string() + "': " + std::strerror (errno));

        ::close (fd);
        temp = pattern;
    }

    ~PendingFile()
    {
        if (! committed)
            ::unlink (temp.c_str());
    }

    const std::string& path() const noexcept { return temp; }

    void commit()
    {
        // mkstemp makes the file private to its owner; give it the permissions a new file gets.
        const auto mask = ::umask (0);
        ::umask (mask);
        std::filesystem::permissions (temp, static_cast<std::filesystem::perms> (0666 & ~mask));

        if (std::rename (temp.c_str(), target.c_str()) != 0)
            throw vst3::HostError ("cannot create '" + target + "': " + std::strerror (errno));

        committed = true;
    }

private:
    std::string target, temp;
    bool committed = false;
};

std::string formatNumber (double v);

// The bundle's plug-in, created with the module's pending events handled.
std::unique_ptr<vst3::Plugin> openPlugin (const vst3::Module& module);

} // namespace orv::cli
