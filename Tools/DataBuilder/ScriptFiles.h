#pragma once  // Tools/DataBuilder/ScriptFiles.h
#include <filesystem>
#include <string>

namespace DataBuilder
{
// Compiles a script text with the game's interpreter (nothing is run). False with the interpreter's message,
// "<name>:<line>: <what>", in outError.
bool CompileScript(const std::string& text, const std::string& name, std::string& outError);

// Copies the demo scripts: every file below "<source>/Script" into "<data>/Script" and every
// "<source>/Levels/*.lua" (the scenario scripts) into "<data>/3D/Levels", compiling each ".lua" first; a string
// literal that a ".lua" passes directly to "DisplayMessage", "EndScenario" or "GetTranslation" must be a key of
// "<source>/Texts/*.xml" with a text in "en" and "fr", reported as "<game path>:<line>: ..." otherwise. Then every
// scenario node (a "LevelNode" of "Type" 13) of the built layouts "<data>/3D/Levels/*.layout.xml" must name a
// "ScenarioFile" that exists beside them. Run after BuildLevels. False, with one message on the standard error
// naming the file (and the line of a syntax error), otherwise.
bool BuildScripts(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder);
}
