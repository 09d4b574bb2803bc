// orv-host: loads a VST3 bundle as a DAW does and lists, renders, saves and loads its state, and
// shows its editor, from the command line.

#include "Commands.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>
#include <unistd.h>

#ifndef ORV_HOST_DEFAULT_BUNDLE
 #define ORV_HOST_DEFAULT_BUNDLE ""
#endif

namespace
{
using orv::cli::UsageError;

constexpr const char* usageText =
    "usage: orv-host [--plugin PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  info [--json]                          factory, classes, buses, parameters and programs\n"
    "  render IN.wav OUT.wav [--program NAME|INDEX] [--set ID=VALUE ...] [--tail] [--block N]\n"
    "                                         process a mono or stereo WAV into a stereo 32-bit\n"
    "                                         float WAV; a mono file feeds both inputs, as a\n"
    "                                         DAW's mono track feeds a stereo insert\n"
    "  state save FILE [--program NAME|INDEX] [--set ID=VALUE ...]\n"
    "                                         write the component state bytes a host would store\n"
    "  state load FILE                        load saved state and print every parameter's value\n"
    "  snapshot OUT.png [--scale F]           open the editor in an X11 window and save a picture;\n"
    "                                         --scale: the host's display scale, 0.5 to 4 (1.5 for\n"
    "                                         150 %, 2 for 200 %), given to the editor before it opens\n"
    "  demo DIR                               render a built-in test signal with \"Dub Echo\"\n"
    "\n"
    "--plugin PATH   the VST3 bundle (default: the one built with this program, else\n"
    "                ~/.vst3/ORV DELAY.vst3)\n"
    "--set ID=VALUE  a parameter by ID (time, feedback, damp, width, pingpong, mix, bypass) or\n"
    "                title, with a value in its own units: --set time=500 --set pingpong=1\n";

std::string defaultBundle()
{
    const std::string built = ORV_HOST_DEFAULT_BUNDLE;

    if (! built.empty() && std::filesystem::exists (built))
        return built;

    const char* home = std::getenv ("HOME");
    return std::string (home != nullptr ? home : "") + "/.vst3/ORV DELAY.vst3";
}

// The words of a command line, consumed from the front.
class Arguments
{
public:
    explicit Arguments (std::vector<std::string> w) : words (std::move (w)) {}

    bool empty() const noexcept { return next >= words.size(); }

    std::string take (const char* what)
    {
        if (empty())
            throw UsageError (std::string ("missing ") + what);

        return words[next++];
    }

    const std::string& peek() const { return words[next]; }

private:
    std::vector<std::string> words;
    size_t next = 0;
};

// The options after a command; each command allows only those that make sense for it.
struct Options
{
    orv::cli::Settings settings;
    std::vector<std::string> positional;
    bool json = false, tail = false;
    int block = 512;
    double scale = 1.0;
};

Options parseOptions (Arguments& args, bool allowSettings, bool allowRender, bool allowJson, bool allowScale = false)
{
    Options o;

    while (! args.empty())
    {
        const auto word = args.take ("argument");

        if (allowSettings && word == "--program")
            o.settings.program = args.take ("a program name or index after --program");
        else if (allowSettings && word == "--set")
        {
            const auto assignment = args.take ("ID=VALUE after --set");
            const auto eq = assignment.find ('=');

            if (eq == std::string::npos || eq == 0)
                throw UsageError ("--set needs ID=VALUE, not '" + assignment + "'");

            o.settings.values.emplace_back (assignment.substr (0, eq), assignment.substr (eq + 1));
        }
        else if (allowRender && word == "--tail")
            o.tail = true;
        else if (allowRender && word == "--block")
        {
            const auto text = args.take ("a block size after --block");
            char* end = nullptr;
            const auto n = std::strtol (text.c_str(), &end, 10);

            if (*end != 0 || n < 1 || n > 65536)
                throw UsageError ("--block needs a whole number from 1 to 65536, not '" + text + "'");

            o.block = (int) n;
        }
        else if (allowScale && word == "--scale")
        {
            const auto text = args.take ("a scale after --scale");
            char* end = nullptr;
            const auto f = std::strtod (text.c_str(), &end);

            if (text.empty() || *end != 0 || ! (f >= 0.5 && f <= 4.0))
                throw UsageError ("--scale needs a number from 0.5 to 4, not '" + text + "'");

            o.scale = f;
        }
        else if (allowJson && word == "--json")
            o.json = true;
        else if (word.size() > 1 && word[0] == '-' && word != "-")
            throw UsageError ("unknown option '" + word + "'");
        else
            o.positional.push_back (word);
    }

    return o;
}

void expectPositional (const Options& o, size_t count, const char* what)
{
    if (o.positional.size() < count)
        throw UsageError (std::string ("missing ") + what);

    if (o.positional.size() > count)
        throw UsageError ("unexpected argument '" + o.positional[count] + "'");
}

int run (std::vector<std::string> words)
{
    // --plugin may stand anywhere on the line.
    std::string bundle;
    std::vector<std::string> rest;

    for (size_t i = 0; i < words.size(); ++i)
    {
        if (words[i] == "--plugin")
        {
            if (i + 1 >= words.size())
                throw UsageError ("missing a bundle path after --plugin");

            bundle = words[++i];
        }
        else if (words[i].rfind ("--plugin=", 0) == 0)
            bundle = words[i].substr (9);
        else
            rest.push_back (words[i]);
    }

    if (bundle.empty())
        bundle = defaultBundle();

    Arguments args (std::move (rest));

    if (args.empty())
        throw UsageError ("missing a command");

    const auto command = args.take ("a command");

    if (command == "-h" || command == "--help" || command == "help")
    {
        std::cout << usageText;
        return 0;
    }

    if (command == "info")
    {
        const auto o = parseOptions (args, false, false, true);
        expectPositional (o, 0, "");
        orv::cli::printInfo (bundle, o.json);
    }
    else if (command == "render")
    {
        const auto o = parseOptions (args, true, true, false);
        expectPositional (o, 2, "the input and output WAV files");

        orv::cli::RenderOptions options;
        options.settings = o.settings;
        options.tail = o.tail;
        options.blockSize = o.block;
        options.progress = ::isatty (STDERR_FILENO) != 0;
        orv::cli::renderFile (bundle, o.positional[0], o.positional[1], options);
    }
    else if (command == "state")
    {
        const auto action = args.take ("'save' or 'load' after 'state'");

        if (action == "save")
        {
            const auto o = parseOptions (args, true, false, false);
            expectPositional (o, 1, "the state file");
            orv::cli::saveState (bundle, o.positional[0], o.settings);
        }
        else if (action == "load")
        {
            const auto o = parseOptions (args, false, false, false);
            expectPositional (o, 1, "the state file");
            orv::cli::loadState (bundle, o.positional[0]);
        }
        else
        {
            throw UsageError ("unknown state action '" + action + "' (save or load)");
        }
    }
    else if (command == "snapshot")
    {
        const auto o = parseOptions (args, false, false, false, true);
        expectPositional (o, 1, "the PNG file");
        orv::cli::snapshot (bundle, o.positional[0], o.scale);
    }
    else if (command == "demo")
    {
        const auto o = parseOptions (args, false, false, false);
        expectPositional (o, 1, "the output folder");
        orv::cli::demo (bundle, o.positional[0]);
    }
    else
    {
        throw UsageError ("unknown command '" + command + "'");
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        return run (std::vector<std::string> (argv + 1, argv + argc));
    }
    catch (const UsageError& e)
    {
        std::cerr << "orv-host: " << e.what() << "\n\n" << usageText;
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "orv-host: error: " << e.what() << "\n";
        return 1;
    }
}
