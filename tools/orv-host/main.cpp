// orv-host: loads a VST3 bundle as a DAW does and lists, renders, saves and loads its state, and
// shows its editor, from the command line.

#include "Commands.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

#ifndef ORV_HOST_DEFAULT_BUNDLE
 #define ORV_HOST_DEFAULT_BUNDLE ""
#endif

namespace
{
std::string defaultBundle()
{
    const std::string built = ORV_HOST_DEFAULT_BUNDLE;

    if (! built.empty() && std::filesystem::exists (built))
        return built;

    const char* home = std::getenv ("HOME");
    return std::string (home != nullptr ? home : "") + "/.vst3/ORV DELAY.vst3";
}

std::string joined (const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : separator) + words[i];
    return text;
}

// Option values are checked in the options' callbacks rather than by CLI11's validators so that a
// refusal reads "--block needs a whole number from 1 to 65536, not '0'": a validator's message
// always comes after the option's name and a colon, while this error reaches the user as it is.
CLI::ValidationError refusal (const std::string& option, const std::string& needs, const std::string& text)
{
    return CLI::ValidationError (option + " needs " + needs + ", not '" + text + "'");
}

// --program and --set, for the commands that set the plug-in up before their work.
void addSettings (CLI::App& command, orv::cli::Settings& settings)
{
    command.add_option_function<std::string> ("--program", [&settings] (const std::string& program) { settings.program = program; },
                                              "a factory program, by name or index; applied before the --set values")
        ->type_name ("NAME|INDEX");

    command.add_option_function<std::string> ("--set", [&settings] (const std::string& assignment) {
            const auto eq = assignment.find ('=');

            if (eq == std::string::npos || eq == 0)
                throw refusal ("--set", "ID=VALUE", assignment);

            settings.values.emplace_back (assignment.substr (0, eq), assignment.substr (eq + 1));
        },
        "a parameter by ID (time, feedback, damp, width, pingpong, mix, bypass) or title, with a value "
        "in its own units: --set time=500 --set pingpong=1; repeated, applied in the order given")
        ->type_name ("ID=VALUE")
        ->trigger_on_parse(); // called once per --set, as they come
}

// What a bad command line is told, after "orv-host: " and above the help of the command it called.
// CLI11's words, except where they would not say what was wrong: a missing file is named by what
// it is ("missing the state file", where CLI11 says "FILE is required"), a word that is no command
// is quoted (CLI11 only says "A subcommand is required"), and unexpected words are listed in the
// order given (CLI11 2.1.2 lists them back to front).
std::string describeFailure (const CLI::App& app, const CLI::Error& error, const std::map<const CLI::App*, std::string>& filesOf)
{
    // The command whose part of the line is wrong: the last one the line selected.
    const CLI::App* command = &app;
    while (! command->get_subcommands().empty())
        command = command->get_subcommands().front();

    const bool missing = dynamic_cast<const CLI::RequiredError*> (&error) != nullptr;
    const auto unparsed = app.remaining (true);
    std::string message = error.what();

    if (missing && command->get_require_subcommand_min() > 0)
    {
        std::vector<std::string> choices;
        for (const auto* sub : command->get_subcommands ([] (const CLI::App* s) { return ! s->get_group().empty(); }))
            choices.push_back (sub->get_name());

        const auto what = command == &app ? std::string ("command") : command->get_name() + " action";
        message = (unparsed.empty() ? "missing a " + what : "unknown " + what + " '" + unparsed.front() + "'")
                + " (" + joined (choices, ", ") + ")";
    }
    else if (missing && filesOf.count (command) != 0)
    {
        message = "missing " + filesOf.at (command);
    }
    else if (dynamic_cast<const CLI::ExtrasError*> (&error) != nullptr)
    {
        message = (unparsed.size() == 1 ? "unexpected argument '" : "unexpected arguments '") + joined (unparsed, " ") + "'";
    }

    return "orv-host: " + message + "\n\n" + app.help();
}
} // namespace

int main (int argc, char** argv)
{
    CLI::App app { "Loads a VST3 bundle as a DAW does and lists, renders, saves and loads its state, and shows its editor.",
                   "orv-host" };
    app.require_subcommand (1);
    app.fallthrough(); // a command hands --plugin up, so that it may stand anywhere on the line
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast); // "--block 64 --block 128" is 128

    std::string bundle = defaultBundle();
    app.add_option ("--plugin", bundle, "the VST3 bundle (default: the one built with this program, else ~/.vst3/ORV DELAY.vst3)")
        ->type_name ("PATH");

    // "orv-host help" has always worked beside -h and --help.
    app.add_subcommand ("help")->group ("")->callback ([&app] {
        std::cout << app.get_formatter()->make_help (&app, app.get_name(), CLI::AppFormatMode::Normal);
    });

    // Each command's file arguments, in words for when they are missing.
    std::map<const CLI::App*, std::string> filesOf;

    //==============================================================================================
    auto& info = *app.add_subcommand ("info", "factory, classes, buses, parameters and programs");
    bool json = false;
    info.add_flag ("--json", json, "as JSON");
    info.callback ([&] { orv::cli::printInfo (bundle, json); });

    //==============================================================================================
    auto& render = *app.add_subcommand ("render", "process a mono or stereo WAV into a stereo 32-bit float WAV "
                                                  "(a mono file feeds both inputs, as a DAW's mono track does)");
    std::string input, output;
    render.add_option ("IN.wav", input, "the WAV file to process")->required();
    render.add_option ("OUT.wav", output, "the result, written only once it is complete")->required();
    filesOf[&render] = "the input and output WAV files";

    orv::cli::RenderOptions renderOptions;
    addSettings (render, renderOptions.settings);
    render.add_flag ("--tail", renderOptions.tail, "go on after the input for the tail the plug-in reports (an endless one: a minute)");
    render.add_option_function<std::string> ("--block", [&renderOptions] (const std::string& text) {
            char* end = nullptr;
            const auto n = std::strtol (text.c_str(), &end, 10); // decimal: CLI11 would read "010" as octal

            if (*end != 0 || n < 1 || n > 65536)
                throw refusal ("--block", "a whole number from 1 to 65536", text);

            renderOptions.blockSize = (int) n;
        },
        "samples per processing call, 1 to 65536 (default 512)")
        ->type_name ("N");

    render.callback ([&] {
        renderOptions.progress = ::isatty (STDERR_FILENO) != 0;
        orv::cli::renderFile (bundle, input, output, renderOptions);
    });

    //==============================================================================================
    auto& state = *app.add_subcommand ("state", "save or load the component state a host stores in its project");
    state.require_subcommand (1);
    std::string stateFile;

    auto& save = *state.add_subcommand ("save", "write the component state bytes a host would store");
    save.add_option ("FILE", stateFile, "the state file to write")->required();
    filesOf[&save] = "the state file";
    orv::cli::Settings saveSettings;
    addSettings (save, saveSettings);
    save.callback ([&] { orv::cli::saveState (bundle, stateFile, saveSettings); });

    auto& load = *state.add_subcommand ("load", "load saved state and print every parameter's value");
    load.add_option ("FILE", stateFile, "the state file to read")->required();
    filesOf[&load] = "the state file";
    load.callback ([&] { orv::cli::loadState (bundle, stateFile); });

    //==============================================================================================
    auto& snapshot = *app.add_subcommand ("snapshot", "open the editor in an X11 window and save a picture");
    std::string png;
    snapshot.add_option ("OUT.png", png, "the picture to write")->required();
    filesOf[&snapshot] = "the PNG file";

    double scale = 1.0;
    snapshot.add_option_function<std::string> ("--scale", [&scale] (const std::string& text) {
            char* end = nullptr;
            const auto f = std::strtod (text.c_str(), &end);

            if (text.empty() || *end != 0 || ! (f >= 0.5 && f <= 4.0))
                throw refusal ("--scale", "a number from 0.5 to 4", text);

            scale = f;
        },
        "the host's display scale, 0.5 to 4 (1.5 for 150 %, 2 for 200 %), given to the editor before it opens")
        ->type_name ("F");

    snapshot.callback ([&] { orv::cli::snapshot (bundle, png, scale); });

    //==============================================================================================
    auto& demo = *app.add_subcommand ("demo", "render a built-in test signal with \"Dub Echo\" and snapshot the editor");
    std::string folder;
    demo.add_option ("DIR", folder, "the folder for the files, created if need be")->required();
    filesOf[&demo] = "the output folder";
    demo.callback ([&] { orv::cli::demo (bundle, folder); });

    //==============================================================================================
    // Set last, as subcommands would inherit the footer.
    app.footer ("orv-host COMMAND --help describes a command; --plugin may also follow the command.");
    app.failure_message ([&filesOf] (const CLI::App* a, const CLI::Error& e) { return describeFailure (*a, e, filesOf); });

    try
    {
        app.parse (argc, argv); // runs the chosen command
    }
    catch (const CLI::ParseError& e)
    {
        // Help goes to stdout and succeeds; a bad command line goes to stderr and is exit 2.
        return app.exit (e) == 0 ? 0 : 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "orv-host: error: " << e.what() << "\n";
        return 1;
    }

    return 0;
}
