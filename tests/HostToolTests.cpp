// The orv-host program run as a user runs it: rendering, state files, the editor snapshot and
// the demo, and the messages and exit codes of the ways a call can go wrong.

#include "support/HostTestSupport.h"
#include "support/StateSupport.h"
#include "vst3host/AudioFile.h"
#include "vst3host/EditorWindow.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace ids = Params::ids;

// Declared here so that posix_spawnp can hand the child this test's own environment, with PATH and
// DISPLAY among it.
extern char** environ;

using namespace orv;
namespace fs = std::filesystem;

namespace
{
// The outcome of one run of the tool; runTool always fills exitCode from waitpid, so -1 only marks
// a Run that was never finished.
struct Run
{
    int exitCode = -1;
    // stdout and stderr are kept apart so tests can require one of them to be empty.
    std::string out, err;
};

// Runs orv-host with these arguments, its output and errors captured apart. On a cross build the
// command starts with the emulator, which is looked up on PATH.
Run runTool (const std::vector<std::string>& args)
{
    // ORV_HOST_COMMAND may expand to several words, the emulator first on a cross build, so the
    // tool's own arguments are appended after all of them.
    std::vector<std::string> words { ORV_HOST_COMMAND };
    words.insert (words.end(), args.begin(), args.end());
    // These pointers point into the strings of words, so words must stay alive and unchanged until
    // the spawn has returned.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    // Like any argv handed to the exec family, the list ends with a null pointer.
    argv.push_back (nullptr);

    int outPipe[2], errPipe[2];
    if (::pipe (outPipe) != 0 || ::pipe (errPipe) != 0)
        throw std::runtime_error ("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // In the child, standard output and standard error become the write ends of the two pipes.
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);
    // The child closes its copies of the read ends; only the parent reads from them.
    posix_spawn_file_actions_addclose (&actions, outPipe[0]);
    posix_spawn_file_actions_addclose (&actions, errPipe[0]);

    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0], which is how the emulator is found, and it returns
    // an error number instead of setting errno.
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // Next the parent closes its write ends; otherwise a pipe would stay open after the child
    // exits, read would never return 0 and the loop below would never end.
    posix_spawn_file_actions_destroy (&actions);
    ::close (outPipe[1]);
    ::close (errPipe[1]);

    // The write ends are already closed here, so a failed spawn throws without leaving a writer
    // open.
    if (spawned != 0)
        throw std::runtime_error ("cannot start " + words[0]);

    Run run;
    // Both pipes are polled together so that a child filling one pipe is never blocked while the
    // parent waits on the other.
    pollfd fds[] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[] = { &run.out, &run.err };

    // Runs until both streams have reached end of file; open counts the streams still being read.
    for (int open = 2; open > 0;)
    {
        ::poll (fds, 2, -1);

        for (int i = 0; i < 2; ++i)
        {
            // Entries already closed have fd -1 and are skipped; revents 0 means this stream has
            // nothing yet.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;

            char buffer[4096];
            const auto n = ::read (fds[i].fd, buffer, sizeof (buffer));

            // A read of 0 (end of file, as after POLLHUP) or -1 (an error) closes the stream; both
            // count as done.
            if (n > 0)
                sinks[i]->append (buffer, (size_t) n);
            else
            {
                ::close (fds[i].fd);
                // poll ignores entries whose fd is negative, so the closed stream no longer wakes
                // the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }

    // waitpid without options returns only once the child has ended, after both pipes are drained.
    int status = 0;
    ::waitpid (pid, &status, 0);
    // Follows the shell's convention: the program's own code, or 128 plus the signal number if it
    // was killed, for example 139 for signal 11.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return run;
}

// The whole run as text for failure messages; out and err are appended unchanged, each ending with
// whatever newline the tool wrote.
std::string describe (const Run& r)
{
    return "exit " + std::to_string (r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Each test gets its own new temporary folder, removed again after the test, so files from one
// test can never reach another.
class HostTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the name of the
        // folder it created; a failed ASSERT in SetUp stops the test.
        auto pattern = (fs::temp_directory_path() / "orv-host-test-XXXXXX").string();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        dir = pattern;
    }

    // remove_all deletes the folder with everything the tool wrote into it, whether the test
    // passed or not.
    void TearDown() override { fs::remove_all (dir); }

    std::string path (const std::string& name) const { return (dir / name).string(); }

    // The names are sorted so that tests can compare against a sorted list; the comparisons show
    // that the tool left no temporary or partial files behind.
    std::vector<std::string> folderContents() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator (dir))
            names.push_back (e.path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

//==================================================================================================
struct RenderCase
{
    // Used both as the test's name and as its printed value.
    const char* name;
    int channels;
    double sampleRate;
    // Command-line options handed to the tool after "render IN OUT".
    std::vector<std::string> options;
    // The same job for the in-process render: a program index or none, then parameter values,
    // which must match what options ask for.
    test::InProcessSettings settings;
    // The block size, and below it the frames of tail, that the tool is expected to use; the
    // in-process render uses the same ones so the samples can be compared.
    int blockSize;
    size_t tailFrames;
};

// gtest calls PrintTo to show a parameter; without it a failing case would be printed as raw
// bytes.
void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }

class HostToolRender : public HostTool,
                       public ::testing::WithParamInterface<RenderCase>
{
};

// A 30000-frame signal goes through the tool from WAV to WAV and must equal the same job run on
// the processor in this test's process.
TEST_P (HostToolRender, OutputEqualsTheProcessorRunInProcess)
{
    const auto& c = GetParam();
    const auto input = test::makeTestSignal (c.channels, c.sampleRate, 30000);
    vst3::writeWav (path ("in.wav"), input);

    std::vector<std::string> args { "render", path ("in.wav"), path ("out.wav") };
    args.insert (args.end(), c.options.begin(), c.options.end());
    const auto run = runTool (args);

    ASSERT_EQ (run.exitCode, 0) << describe (run);
    // stderr is a pipe here, not a terminal, so the tool must not draw a progress bar.
    EXPECT_EQ (run.err, "") << "no progress bar when stderr is not a terminal";
    EXPECT_NE (run.out.find ("wrote " + path ("out.wav")), std::string::npos) << run.out;

    const auto output = vst3::readWav (path ("out.wav"));
    EXPECT_EQ (output.sampleRate, c.sampleRate);
    EXPECT_TRUE (test::sameAudio (output, test::renderInProcess (input, c.settings, c.blockSize, c.tailFrames)));
    // Only the input and the output remain, so no temporary file was left in the output's folder.
    EXPECT_EQ (folderContents(), (std::vector<std::string> { "in.wav", "out.wav" }));
}

// The expected settings show how the tool reads options: "Dub Echo" is program 3 and --tail adds 4
// s at 48 kHz; "1" is a program index; titles match regardless of case and "on" sets a switch to
// 1; the default block is 512; and for a repeated option the last value wins, giving program 3 and
// block 100. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P (
    Cases, HostToolRender,
    ::testing::Values (
        RenderCase { "ValuesByIdStereo", 2, 48000,
                     { "--set", "time=500", "--set", "feedback=70", "--set", "pingpong=1", "--set", "mix=40", "--block", "256" },
                     { {}, { { ids::time, 500 }, { ids::feedback, 70 }, { ids::pingPong, 1 }, { ids::mix, 40 } } }, 256, 0 },
        RenderCase { "ProgramByNameWithTail", 2, 48000, { "--program", "Dub Echo", "--tail" }, { 3, {} }, 512, 4 * 48000 },
        RenderCase { "ProgramByIndexThenTitlesAt44k1", 2, 44100,
                     { "--program", "1", "--set", "Ping-Pong=on", "--set", "DAMP=12.5", "--set", "Width=0", "--block", "100" },
                     { 1, { { ids::pingPong, 1 }, { ids::damp, 12.5f }, { ids::width, 0 } } }, 100, 0 },
        RenderCase { "Mono", 1, 48000, { "--set", "time=100", "--set", "mix=100" },
                     { {}, { { ids::time, 100 }, { ids::mix, 100 } } }, 512, 0 },
        RenderCase { "RepeatedOptionTakesItsLastValue", 2, 48000, { "--program", "Slap", "--block", "64", "--program", "Dub Echo", "--block", "100" },
                     { 3, {} }, 100, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// A render is a function of its job: the same job a few seconds later writes the same bytes, so
// that renders can be compared and released by checksum.
TEST_F (HostTool, TheSameRenderLaterWritesTheSameFile)
{
    vst3::writeWav (path ("in.wav"), test::makeTestSignal (2, 44100, 4000));
    // Reads a whole render back as bytes; a missing file reads as an empty string.
    const auto renderTo = [this] (const std::string& name)
    {
        const auto run = runTool ({ "render", path ("in.wav"), path (name), "--program", "Dub Echo" });
        EXPECT_EQ (run.exitCode, 0) << describe (run);
        std::ifstream file (path (name), std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (file), {});
    };

    const auto first = renderTo ("first.wav");
    std::this_thread::sleep_for (std::chrono::milliseconds (1100)); // past the next whole second
    const auto second = renderTo ("second.wav");
    // 4000 frames times 2 channels times 4 bytes is 32000 bytes, so two missing or empty files
    // cannot pass as equal.
    EXPECT_GT (first.size(), 4000u * 2 * sizeof (float));
    // EXPECT_TRUE instead of EXPECT_EQ keeps gtest from printing two whole binary files when they
    // differ.
    EXPECT_TRUE (first == second) << "the two files differ";
}

//==================================================================================================
TEST_F (HostTool, RenderFailuresExplainThemselvesAndLeaveNoOutput)
{
    vst3::writeWav (path ("in.wav"), test::makeTestSignal (2, 48000, 1000));
    vst3::writeWav (path ("six.wav"), test::makeTestSignal (6, 48000, 1000));
    // A file with a .wav name that holds text, for the "unreadable WAV" case.
    std::ofstream (path ("bad.wav")) << "this is not audio";

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };

    const auto in = path ("in.wav"), out = path ("out.wav");
    // Exit code 1 is for a job that cannot be done (unreadable input, a bad value, a missing
    // bundle); 2 is for a malformed command line. Each message is checked as a substring of
    // stderr, and --plugin is honoured even after the command.
    const Case cases[] = {
        { "unreadable WAV", { "render", path ("bad.wav"), out }, 1, "cannot read '" + path ("bad.wav") + "' as audio" },
        { "missing input", { "render", path ("none.wav"), out }, 1, "cannot read '" + path ("none.wav") + "': No such file" },
        { "six channels", { "render", path ("six.wav"), out }, 1, "has 6 channels; only mono and stereo" },
        { "unknown parameter", { "render", in, out, "--set", "colour=3" }, 1, "unknown parameter 'colour' (parameters: Time, Feedback" },
        { "value above range", { "render", in, out, "--set", "time=5000" }, 1, "value 5000 for parameter Time is out of range (10 to 2000)" },
        { "value below range", { "render", in, out, "--set", "feedback=-1" }, 1, "value -1 for parameter Feedback is out of range (0 to 98)" },
        { "not a number", { "render", in, out, "--set", "mix=loud" }, 1, "'loud' is not a value for parameter Mix" },
        { "switch between steps", { "render", in, out, "--set", "pingpong=0.5" }, 1, "parameter Ping-Pong takes whole numbers" },
        { "unknown program", { "render", in, out, "--program", "Bogus" }, 1, "unknown program 'Bogus' (programs: Slap, Quarter" },
        { "missing bundle", { "--plugin", path ("none.vst3"), "render", in, out }, 1, "no VST3 bundle at '" + path ("none.vst3") + "'" },
        { "folder that is no bundle", { "--plugin", dir.string(), "render", in, out }, 1, "cannot load VST3 bundle" },
        { "missing output folder", { "render", in, path ("none/out.wav") }, 1, "the folder '" + path ("none") + "' does not exist" },
        { "assignment without value", { "render", in, out, "--set", "time" }, 2, "--set needs ID=VALUE" },
        { "bad block size", { "render", in, out, "--block", "0" }, 2, "--block needs a whole number from 1 to 65536" },
        { "missing output argument", { "render", in }, 2, "missing the input and output WAV files" },
        { "bundle after the command", { "render", in, out, "--plugin", path ("none.vst3") }, 1, "no VST3 bundle at '" + path ("none.vst3") + "'" },
        { "option of another command", { "render", in, out, "--scale", "2" }, 2, "unexpected arguments '--scale 2'" },
        { "option without its value", { "render", in, out, "--block" }, 2, "orv-host: --block" },
    };

    for (const auto& c : cases)
    {
        // Labels every failure with the case it belongs to.
        SCOPED_TRACE (c.name);
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << describe (run);
        // Every error must carry the tool's name as a prefix.
        EXPECT_NE (run.err.find ("orv-host: "), std::string::npos) << describe (run);
        EXPECT_NE (run.err.find (c.message), std::string::npos) << describe (run);
        EXPECT_EQ (run.out, "");
        // The folder must be exactly as set up: a failed render creates no output, not even part
        // of one.
        EXPECT_EQ (folderContents(), (std::vector<std::string> { "bad.wav", "in.wav", "six.wav" }));
    }
}

TEST_F (HostTool, FailedRenderLeavesAnExistingOutputAlone)
{
    vst3::writeWav (path ("in.wav"), test::makeTestSignal (2, 48000, 1000));
    std::ofstream (path ("out.wav")) << "previous result";

    // A width of 201 is refused, so the render fails after the output path is known but before
    // anything is written.
    const auto run = runTool ({ "render", path ("in.wav"), path ("out.wav"), "--set", "width=201" });
    EXPECT_EQ (run.exitCode, 1) << describe (run);

    std::ifstream kept (path ("out.wav"));
    // The earlier file must survive byte for byte, so a failed render neither truncates nor
    // replaces it.
    EXPECT_EQ (std::string (std::istreambuf_iterator<char> (kept), {}), "previous result");
    EXPECT_EQ (folderContents(), (std::vector<std::string> { "in.wav", "out.wav" }));
}

//==================================================================================================
TEST_F (HostTool, InfoAsJsonDescribesThePlugin)
{
    const auto run = runTool ({ "info", "--json" });
    ASSERT_EQ (run.exitCode, 0) << describe (run);

    // Parsing with exceptions turned off returns a discarded value on bad JSON, so the failure can
    // show the tool's output instead of throwing.
    const auto info = nlohmann::json::parse (run.out, nullptr, false);
    ASSERT_FALSE (info.is_discarded()) << run.out;

    EXPECT_EQ (info["factory"]["vendor"], "ORV Audio");
    // There must be three classes, all named "ORV DELAY"; only the first one's class ID is pinned.
    ASSERT_EQ (info["classes"].size(), 3u);
    for (const auto& c : info["classes"])
        EXPECT_EQ (c["name"], "ORV DELAY");
    EXPECT_EQ (info["classes"][0]["classId"], "ABCDEF019182FAEB4F7276764F646C31");

    EXPECT_EQ (info["buses"]["eventInputs"].size(), 0u);
    EXPECT_EQ (info["buses"]["audioOutputs"][0]["name"], "Output");

    std::vector<std::string> titles;
    for (const auto& p : info["parameters"])
        titles.push_back (p["title"]);
    // Only the first seven parameters are compared; more may follow. A shorter list stays as it
    // is, so the comparison fails and shows it.
    titles.resize (std::min<size_t> (titles.size(), 7));
    EXPECT_EQ (titles, (std::vector<std::string> { "Time", "Feedback", "Damp", "Width", "Ping-Pong", "Mix", "Bypass" }));
    EXPECT_EQ (info["parameters"][0]["defaultText"], "350 ms");
    EXPECT_EQ (info["parameters"][0]["maximum"], 2000);

    EXPECT_EQ (info["programLists"][0]["name"], "Factory Presets");
    EXPECT_EQ (info["programLists"][0]["programs"][3], "Dub Echo");
    EXPECT_TRUE (info["compatibility"].is_array());
}

TEST_F (HostTool, PlainInfoNamesThePluginAndItsParameters)
{
    const auto run = runTool ({ "info" });
    ASSERT_EQ (run.exitCode, 0) << describe (run);

    // Each of these must appear somewhere in the plain listing, in this exact spelling.
    for (const auto* text : { "\"ORV DELAY\", Audio Module Class, ABCDEF019182FAEB4F7276764F646C31",
                              "Time (id ", "range 10 to 2000 (\"10 ms\" to \"2000 ms\"), default \"350 ms\"",
                              "\"Factory Presets\"", "Compatibility JSON: []" })
        EXPECT_NE (run.out.find (text), std::string::npos) << text << "\n" << run.out;
}

//==================================================================================================
TEST_F (HostTool, SavedStateLoadsBackWithItsValues)
{
    const auto file = path ("quarter.state");
    // Program Quarter is applied first, then the two values, so the saved state should hold
    // Quarter's values with mix and bypass overridden.
    const auto save = runTool ({ "state", "save", file, "--program", "Quarter", "--set", "mix=12.5", "--set", "bypass=1" });
    ASSERT_EQ (save.exitCode, 0) << describe (save);
    // The size is pinned, so any change to the state format shows up here.
    EXPECT_NE (save.out.find ("saved 343 bytes of state to " + file), std::string::npos) << save.out;

    // The file holds exactly what the processor restores.
    std::ifstream in (file, std::ios::binary);
    const std::vector<char> bytes (std::istreambuf_iterator<char> (in), {});
    // A processor in this test's process restores the file, which shows that the file is what the
    // plug-in itself reads, not merely what the tool prints.
    DelayProcessor reader;
    reader.setStateInformation (bytes.data(), (int) bytes.size());
    const std::pair<const char*, float> expected[] = { { ids::time, 500 }, { ids::feedback, 40 }, { ids::damp, 45 }, { ids::width, 110 },
                                                       { ids::pingPong, 0 }, { ids::mix, 12.5f }, { ids::bypass, 1 } };
    for (const auto& [id, value] : expected)
        EXPECT_EQ (reader.apvts.getRawParameterValue (id)->load(), value) << id;

    const auto load = runTool ({ "state", "load", file });
    ASSERT_EQ (load.exitCode, 0) << describe (load);

    // Mix is saved as 12.5 yet shown as "12%", as the display text gives whole percent.
    const std::pair<const char*, const char*> shown[] = { { "Time", "500 ms" }, { "Feedback", "40%" }, { "Damp", "45%" },
                                                          { "Width", "110%" }, { "Ping-Pong", "Off" }, { "Mix", "12%" },
                                                          { "Bypass", "On" } };
    // The pattern requires the title to start its own indented line and the text to end it, so
    // "12%" cannot match as part of a longer value.
    for (const auto& [title, text] : shown)
        EXPECT_TRUE (std::regex_search (load.out, std::regex ("\n +" + std::string (title) + " +" + text + "\n")))
            << title << " " << text << "\n" << load.out;
}

// A damaged project file, as a user loads it with the tool: a trailer size that does not fit is
// ignored with the whole state, a damaged private tree leaves the plug-in's own values to load.
TEST_F (HostTool, DamagedStateLoadsWithoutHarm)
{
    const auto file = path ("damaged.state");
    // Time 820 differs from its default, so each case below shows whether the plug-in's own values
    // were loaded.
    ASSERT_EQ (runTool ({ "state", "save", file, "--set", "time=820" }).exitCode, 0);
    std::ifstream in (file, std::ios::binary);
    const test::Bytes saved (std::istreambuf_iterator<char> (in), {});
    const auto privateTree = test::wrapperPrivateTree (false);
    const auto pluginBytes = test::withoutWrapperTrailer (saved, privateTree.size());
    // Wrapping the stripped bytes again must reproduce the saved file exactly, so the helpers
    // model the file and each damaged case changes only what it names.
    ASSERT_EQ (test::withWrapperTrailer (pluginBytes, privateTree), saved);

    struct Case
    {
        const char* name;
        test::Bytes bytes;
        const char* timeShown;
    };
    const auto countOf2To31 = test::wrapperPrivateTreeWith ({ 0x04, 0xff, 0xff, 0xff, 0x7f });

    // With a trailer size of 2^31 the whole state is ignored and Time shows its default of 350 ms;
    // with a damaged private tree the plug-in's own 820 ms still loads.
    for (const auto& c : { Case { "trailer size 2^31", test::withWrapperTrailer (pluginBytes, privateTree, 1ull << 31), "350 ms" },
                           Case { "private count 2^31 - 1", test::withWrapperTrailer (pluginBytes, countOf2To31), "820 ms" } })
    {
        SCOPED_TRACE (c.name);
        // trunc makes each case replace the whole file, so no bytes of the last case remain.
        std::ofstream (file, std::ios::binary | std::ios::trunc).write (reinterpret_cast<const char*> (c.bytes.data()), (std::streamsize) c.bytes.size());
        const auto load = runTool ({ "state", "load", file });
        ASSERT_EQ (load.exitCode, 0) << describe (load);
        EXPECT_TRUE (std::regex_search (load.out, std::regex ("\n +Time +" + std::string (c.timeShown) + "\n"))) << load.out;
    }
}

TEST_F (HostTool, StateFailuresExplainThemselves)
{
    const auto missing = runTool ({ "state", "load", path ("none.state") });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_NE (missing.err.find ("cannot read '" + path ("none.state") + "'"), std::string::npos) << describe (missing);

    const auto outOfRange = runTool ({ "state", "save", path ("x.state"), "--set", "damp=101" });
    EXPECT_EQ (outOfRange.exitCode, 1);
    EXPECT_NE (outOfRange.err.find ("out of range (0 to 100)"), std::string::npos) << describe (outOfRange);
    // A refused value leaves no state file behind.
    EXPECT_FALSE (fs::exists (path ("x.state")));

    const auto badAction = runTool ({ "state", "copy", path ("x.state") });
    // An unknown action is a usage error and gets code 2, not the 1 of a failed job.
    EXPECT_EQ (badAction.exitCode, 2);
    EXPECT_NE (badAction.err.find ("unknown state action 'copy'"), std::string::npos) << describe (badAction);
}

//==================================================================================================
TEST_F (HostTool, HelpGoesToStdoutAndAMistakeToStderrWithTheCalledCommandsUsage)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        std::string message, usage;
    };

    // Every case checks for one of these usage lines; an unknown or missing command also lists the
    // commands.
    const std::string tool = "Usage: orv-host [OPTIONS] SUBCOMMAND", commands = " (info, render, state, snapshot, demo)";
    const Case cases[] = {
        { { "--help" }, 0, "", tool },
        { { "help" }, 0, "", tool },
        { { "render", "--help" }, 0, "", "Usage: orv-host render [OPTIONS] IN.wav OUT.wav" },
        { { "state", "save", "-h" }, 0, "", "Usage: orv-host state save [OPTIONS] FILE" },
        { {}, 2, "missing a command" + commands, tool },
        { { "bogus", "x" }, 2, "unknown command 'bogus'" + commands, tool },
        { { "--bogus" }, 2, "unknown command '--bogus'" + commands, tool },
        { { "state" }, 2, "missing a state action (save, load)", "Usage: orv-host state [OPTIONS] SUBCOMMAND" },
        { { "state", "load" }, 2, "missing the state file", "Usage: orv-host state load [OPTIONS] FILE" },
        { { "info", "extra" }, 2, "unexpected argument 'extra'", "Usage: orv-host info [OPTIONS]" },
        { { "demo", path ("demo"), "--json" }, 2, "unexpected argument '--json'", "Usage: orv-host demo [OPTIONS] DIR" },
    };

    for (const auto& c : cases)
    {
        std::string line = "orv-host";
        for (const auto& a : c.args)
            line += " " + a;
        SCOPED_TRACE (line);
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << describe (run);
        // Help asked for goes to stdout with code 0, a mistake goes to stderr; in both cases the
        // other stream must stay empty.
        const auto& shown = c.exitCode == 0 ? run.out : run.err;
        EXPECT_EQ (c.exitCode == 0 ? run.err : run.out, "") << describe (run);
        EXPECT_NE (shown.find (c.usage + "\n"), std::string::npos) << describe (run);

        if (c.exitCode != 0)
            EXPECT_EQ (shown.rfind ("orv-host: " + c.message + "\n", 0), 0u) << describe (run);
    }

    // No case writes anything, and that includes the demo folder of the rejected demo call.
    EXPECT_TRUE (folderContents().empty());
}

//==================================================================================================
bool haveDisplay()
{
    // A DISPLAY that is set but empty counts as no display.
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

TEST_F (HostTool, SnapshotShowsTheEditorAtItsFixedSize)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set)";

    // Kept in the build folder for people to look at.
    const std::string png = ORV_TEST_ARTEFACTS "/orv-host-snapshot.png";
    // Removing the image first keeps a stale one from an earlier run from passing.
    fs::remove (png);

    const auto run = runTool ({ "snapshot", png });
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    EXPECT_NE (run.out.find ("view size: 760x400\n"), std::string::npos) << run.out;

    const auto image = vst3::readPng (png);
    EXPECT_EQ (image.width, 760);
    EXPECT_EQ (image.height, 400);
}

TEST_F (HostTool, SnapshotAtADisplayScaleShowsTheScaledEditor)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set)";

    const auto png = path ("editor@2x.png");
    const auto run = runTool ({ "snapshot", png, "--scale", "2" });
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    // Scale 2 doubles both sides of the fixed 760x400 editor: 1520x800.
    EXPECT_NE (run.out.find ("view size: 1520x800\n"), std::string::npos) << run.out;

    const auto image = vst3::readPng (png);
    EXPECT_EQ (image.width, 1520);
    EXPECT_EQ (image.height, 800);

    // 0 and 5 lie outside 0.5 to 4; "two" is not a number and "" is no value at all.
    for (const auto* bad : { "0", "5", "two", "" })
    {
        SCOPED_TRACE (bad);
        const auto refused = runTool ({ "snapshot", path ("bad.png"), "--scale", bad });
        EXPECT_EQ (refused.exitCode, 2) << describe (refused);
        EXPECT_NE (refused.err.find ("--scale needs a number from 0.5 to 4"), std::string::npos) << describe (refused);
        // A refused scale writes no image.
        EXPECT_FALSE (fs::exists (path ("bad.png")));
    }
}

TEST_F (HostTool, DemoWritesTheSignalAndItsDubEchoRender)
{
    const auto folder = path ("demo");
    const auto run = runTool ({ "demo", folder });
    ASSERT_EQ (run.exitCode, 0) << describe (run);

    const auto input = vst3::readWav (folder + "/demo-input.wav");
    const auto output = vst3::readWav (folder + "/demo-dub-echo.wav");
    EXPECT_EQ (input.sampleRate, 48000);
    EXPECT_EQ (input.channels.size(), 2u);
    // At least 2 s at 48 kHz, that is 96000 frames.
    EXPECT_GE (input.frames(), (size_t) 48000 * 2);
    // The demo's render must equal program 3 (Dub Echo) run in process with block 512 and a 4 s
    // tail.
    EXPECT_TRUE (test::sameAudio (output, test::renderInProcess (input, { 3, {} }, 512, 4 * 48000)));

    for (const auto* name : { "demo-input.wav", "demo-dub-echo.wav" })
        EXPECT_NE (run.out.find (folder + "/" + name), std::string::npos) << run.out;

    // The editor image is written only when there is a display to draw it on.
    EXPECT_EQ (fs::exists (folder + "/editor.png"), haveDisplay());
}
} // namespace
