// Writes the LV2 bundle's description -- manifest.ttl, dsp.ttl, ui.ttl and presets.ttl -- beside
// the plug-in's binary, from the processor's own parameters and factory presets and the port table,
// so that what hosts read can never disagree with what the plug-in does. The build runs it after
// linking the bundle:
//
//   orv-lv2-description <bundle folder> <binary file name>

#include "Lv2Ports.h"
#include "PluginProcessor.h"
#include "Presets.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace
{
// Every other URI derives from this one: the UI is this URI with ":UI" appended, and the preset at
// index 0 gets ":preset1", numbering from one.
const std::string pluginUri = ORV_LV2_URI;
const std::string uiUri = pluginUri + ":UI";
// The state property that says the parameters are on ports (the plug-in reads it on restore).
const std::string parametersOnPortsUri = pluginUri + ":ParametersOnPorts";

std::string presetUri (size_t index) { return pluginUri + ":preset" + std::to_string (index + 1); }

// A Turtle decimal that reads back as the same float.
std::string number (float value)
{
    // Nine significant digits are enough for any float to read back unchanged. Text without a
    // point or exponent gets ".0" so Turtle reads a decimal, not an integer: 250 becomes 250.0,
    // while 0.5 and 1e-05 stay as they are.
    std::ostringstream s;
    s.precision (9);
    s << value;
    auto text = s.str();
    if (text.find_first_of (".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string literal (const juce::String& text)
{
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash just put before each quote. So a"b is written as "a\"b".
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").toStdString() + "\"";
}

// Escapes the binary's name so it can stand inside angle brackets as a relative reference,
// resolved against the bundle folder.
std::string fileUri (const std::string& name) { return juce::URL::addEscapeChars (name, false).toStdString(); }

// Every file written starts with this whole set, whether it uses each prefix or not.
const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Names the plug-in and its UI, both in the same binary, and points hosts to the files with their
// details. Preset entries use presetUri on the same list, in the same order, as presets.ttl, so
// their URIs match.
std::string manifest (const std::string& binary)
{
    std::ostringstream s;
    s << prefixes;
    s << "<" << pluginUri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << fileUri (binary) << "> ;\n    rdfs:seeAlso <dsp.ttl> .\n\n";
    s << "<" << uiUri << ">\n    a ui:X11UI ;\n    lv2:binary <" << fileUri (binary) << "> ;\n    rdfs:seeAlso <ui.ttl> .\n";
    for (size_t i = 0; i < Presets::getFactoryPresets().size(); ++i)
        s << "\n<" << presetUri (i) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << pluginUri
          << "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return s.str();
}

// Writes one audio port's properties; the caller writes the brackets around it. Channel 0 is the
// left one, with symbol audio_in_1 or audio_out_1, channel 1 the right.
void audioPort (std::ostream& s, uint32_t index, bool input, int channel)
{
    const auto side = channel == 0 ? "left" : "right";
    s << "        a lv2:" << (input ? "Input" : "Output") << "Port , lv2:AudioPort ;\n"
      << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol \"audio_" << (input ? "in_" : "out_") << channel + 1 << "\" ;\n"
      << "        lv2:name \"Audio " << (input ? "In " : "Out ") << channel + 1 << "\" ;\n"
      << "        pg:group <" << pluginUri << (input ? ":input" : ":output") << "> ;\n"
      << "        lv2:designation pg:" << side << " ;\n";
}

// Time is in milliseconds, the two switches have no unit, and every other parameter is a
// percentage.
std::string unitOf (const char* id)
{
    namespace ids = Params::ids;
    if (juce::String (id) == ids::time)
        return "units:ms";
    if (juce::String (id) == ids::pingPong || juce::String (id) == ids::bypass)
        return {};
    return "units:pc";
}

// The ports form one object list under lv2:port: each port after the first is opened by "] , ["
// and the last is closed by "] .". Indices come from Lv2Ports, the same table the plug-in
// includes.
std::string dsp (DelayProcessor& processor)
{
    std::ostringstream s;
    s << prefixes;

    // A group name starting with 'i' gives the input group, any other the output group.
    for (const auto* group : { "input", "output" })
        s << "<" << pluginUri << ":" << group << ">\n    a pg:StereoGroup , pg:" << (group[0] == 'i' ? "InputGroup" : "OutputGroup")
          << " ;\n    lv2:symbol \"" << group << "\" ;\n    rdfs:label \"" << (group[0] == 'i' ? "Input" : "Output") << "\" .\n\n";

    // Declares the property that presets and saved states carry so the plug-in reads their values
    // from the ports.
    s << "<" << parametersOnPortsUri << ">\n"
      << "    a rdf:Property ;\n"
      << "    rdfs:label \"parameters on ports\" ;\n"
      << "    rdfs:comment \"True in a state or preset whose parameter values the host restores through the control ports.\" ;\n"
      << "    rdfs:range xsd:boolean .\n\n";

    // The minor and micro versions come from the framework's packed version code: 1.2.3 packs as
    // 0x010203, giving minor 2 and micro 3; the major number is not written.
    s << "<" << pluginUri << ">\n"
      << "    a lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n"
      << "    doap:name " << literal (JucePlugin_Name) << " ;\n"
      << "    doap:license <https://spdx.org/licenses/AGPL-3.0-or-later> ;\n"
      << "    doap:maintainer [\n        a foaf:Person ;\n        foaf:name " << literal (JucePlugin_Manufacturer) << " ;\n    ] ;\n"
      << "    doap:release [\n        a doap:Version ;\n        doap:revision " << literal (JucePlugin_VersionString) << " ;\n    ] ;\n"
      << "    lv2:minorVersion " << ((JucePlugin_VersionCode >> 8) & 0xff) << " ;\n"
      << "    lv2:microVersion " << (JucePlugin_VersionCode & 0xff) << " ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
      << "    lv2:extensionData state:interface ;\n"
      << "    opts:supportedOption bufs:maxBlockLength ;\n"
      << "    ui:ui <" << uiUri << "> ;\n"
      << "    pg:mainInput <" << pluginUri << ":input> ;\n"
      << "    pg:mainOutput <" << pluginUri << ":output> ;\n"
      << "    lv2:port [\n";

    using namespace Lv2Ports;
    audioPort (s, audioIn1, true, 0);
    s << "    ] , [\n";
    audioPort (s, audioIn2, true, 1);
    s << "    ] , [\n";
    audioPort (s, audioOut1, false, 0);
    s << "    ] , [\n";
    audioPort (s, audioOut2, false, 1);
    // The atom, latency, free-wheeling and enabled ports are all optional to connect, so a host
    // may leave any of them unconnected.
    s << "    ] , [\n"
      << "        a lv2:InputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        lv2:index " << atomIn << " ;\n        lv2:symbol \"in\" ;\n        lv2:name \"In\" ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:portProperty lv2:connectionOptional ;\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        lv2:index " << atomOut << " ;\n        lv2:symbol \"out\" ;\n        lv2:name \"Out\" ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:portProperty lv2:connectionOptional ;\n"
      << "    ] , [\n"
      << "        a lv2:OutputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << latency << " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
      << "        lv2:designation lv2:latency ;\n"
      << "        lv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "        units:unit units:frame ;\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << freeWheeling << " ;\n        lv2:symbol \"freeWheeling\" ;\n        lv2:name \"Free Wheeling\" ;\n"
      << "        lv2:designation lv2:freeWheeling ;\n"
      << "        lv2:default 0.0 ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n"
      << "        lv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "    ] , [\n"
      << "        a lv2:InputPort , lv2:ControlPort ;\n"
      << "        lv2:index " << enabled << " ;\n        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
      << "        lv2:designation lv2:enabled ;\n"
      << "        lv2:default 1.0 ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n"
      << "        lv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";

    // One control port per parameter, in Lv2Ports order, with the parameter id as symbol. Default,
    // minimum and maximum are in the parameter's own units, the units the plug-in reads from its
    // ports: the default is the normalised default mapped through the parameter's range.
    for (uint32_t i = 0; i < numParameters; ++i)
    {
        const auto* id = parameterIds[i];
        const auto& parameter = *processor.apvts.getParameter (id);
        const auto& range = parameter.getNormalisableRange();
        // Boolean parameters become integer toggles with Off and On points at 0 and 1; all others
        // get a unit.
        const auto isSwitch = parameter.isBoolean();

        s << "    ] , [\n"
          << "        a lv2:InputPort , lv2:ControlPort ;\n"
          << "        lv2:index " << parameterPort (i) << " ;\n"
          << "        lv2:symbol \"" << id << "\" ;\n"
          << "        lv2:name " << literal (parameter.getName (64)) << " ;\n"
          << "        lv2:default " << number (parameter.convertFrom0to1 (parameter.getDefaultValue())) << " ;\n"
          << "        lv2:minimum " << number (range.start) << " ;\n"
          << "        lv2:maximum " << number (range.end) << " ;\n";

        if (isSwitch)
            s << "        lv2:portProperty lv2:toggled , lv2:integer ;\n"
              << "        lv2:scalePoint [ rdfs:label \"Off\" ; rdf:value 0.0 ] , [ rdfs:label \"On\" ; rdf:value 1.0 ] ;\n";
        else
            s << "        units:unit " << unitOf (id) << " ;\n";
    }

    // Closes the last port and the plug-in's statement.
    s << "    ] .\n";
    return s.str();
}

std::string uiDescription()
{
    // Its subject is the UI URI that the manifest types as an X11 UI and points here for.
    std::ostringstream s;
    s << prefixes;
    // The editor runs in the plug-in's own process (instance-access), is of fixed size, and needs
    // the host to call it regularly on its UI thread (idleInterface).
    s << "<" << uiUri << ">\n"
      << "    lv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
      << "    lv2:optionalFeature ui:resize , ui:noUserResize , opts:options , urid:map ;\n"
      << "    lv2:extensionData ui:idleInterface , opts:interface ;\n"
      << "    opts:supportedOption ui:scaleFactor .\n";
    return s.str();
}

// The factory programs as presets of port values, which any LV2 host can apply. They never hold
// bypass, as the programs never change it. Their one state property tells the plug-in to take
// every port's value, also one that equals what the port held before.
std::string presets()
{
    // Each preset lists its values as pairs of port symbol and value; the symbols are parameter
    // ids, matching the ports written in dsp.ttl, and the first pair has no separator before it.
    std::ostringstream s;
    s << prefixes;
    const auto& factory = Presets::getFactoryPresets();
    for (size_t i = 0; i < factory.size(); ++i)
    {
        s << "<" << presetUri (i) << ">\n"
          << "    a pset:Preset ;\n"
          << "    lv2:appliesTo <" << pluginUri << "> ;\n"
          << "    rdfs:label " << literal (factory[i].name) << " ;\n"
          << "    lv2:port ";
        for (size_t v = 0; v < factory[i].values.size(); ++v)
            s << (v == 0 ? "" : " , ") << "[\n        lv2:symbol \"" << factory[i].values[v].first << "\" ;\n        pset:value "
              << number (factory[i].values[v].second) << "\n    ]";
        s << " ;\n    state:state [ <" << parametersOnPortsUri << "> true ] .\n\n";
    }
    return s.str();
}

// Writes the text with no byte-order mark and plain newlines, replacing any file already there; a
// failure prints the path and returns false.
bool writeFile (const juce::File& file, const std::string& text)
{
    if (file.replaceWithText (text, false, false, "\n"))
        return true;

    std::cerr << "orv-lv2-description: cannot write " << file.getFullPathName() << "\n";
    return false;
}
} // namespace

// Exits with 2 on a wrong argument count, 1 if a file could not be written, 0 when all four were.
// The framework is initialised first and outlives the processor, which is built only to read its
// parameters.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: orv-lv2-description <bundle folder> <binary file name>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    DelayProcessor processor;
    // A relative bundle folder is taken from the working directory; an absolute one stands as
    // given.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    // Writing stops at the first failure, leaving the later files unwritten.
    const bool written = writeFile (bundle.getChildFile ("manifest.ttl"), manifest (argv[2]))
                         && writeFile (bundle.getChildFile ("dsp.ttl"), dsp (processor))
                         && writeFile (bundle.getChildFile ("ui.ttl"), uiDescription())
                         && writeFile (bundle.getChildFile ("presets.ttl"), presets());
    return written ? 0 : 1;
}
