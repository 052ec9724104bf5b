#include "Shell/InputScript.h"

#include "Platform/Win32/Files.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Widgets/LabelObj.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
// The object exists, is not being destroyed, and it and all its parents are visible.
bool IsShown(const QelGui::BaseObj* object)
{
    for (const QelGui::BaseObj* at = object; at != nullptr; at = at->GetParent())
    {
        if (at->IsBeingDestroyed() || !at->m_visible)
            return false;
    }
    return object != nullptr;
}

// The quoted text after "text" in the rest of the line; false when the rest is not of that form.
bool ReadQuotedText(std::istringstream& words, std::string& outText)
{
    std::string keyword;
    if (!(words >> keyword) || keyword != "text")
        return false;
    std::string rest;
    std::getline(words, rest);
    const std::size_t open = rest.find('"');
    const std::size_t close = rest.rfind('"');
    if (open == std::string::npos || close == open)
        return false;
    outText = rest.substr(open + 1, close - open - 1);
    return true;
}
}

bool CInputScript::Load(const std::string& path)
{
    m_lines.clear();
    std::FILE* file = ::Win32::FileOpen(path, "rb");
    if (file == nullptr)
    {
        Log("input script: %s cannot be read\n", 0, path.c_str());
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() <= MAX_FILE_SIZE)
        text.append(buffer, read);
    std::fclose(file);
    if (text.size() > MAX_FILE_SIZE)
    {
        Log("input script: %s is larger than 1 MiB\n", 0, path.c_str());
        return false;
    }
    SetText(text);
    return true;
}

void CInputScript::SetText(const std::string& text)
{
    m_lines.clear();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(line);
    }
    m_next = 0;
    m_started = false;
    m_ended = false;
    m_limitMs = DEFAULT_LIMIT_MS;
}

void CInputScript::Log(const char* format, int line, const char* reason)
{
    if (!m_host.log)
        return;
    char text[1024];
    if (reason != nullptr && line == 0)
        std::snprintf(text, sizeof(text), format, reason);
    else if (reason != nullptr)
        std::snprintf(text, sizeof(text), format, line, reason);
    else
        std::snprintf(text, sizeof(text), format, line);
    m_host.log(text);
}

void CInputScript::End(int code)
{
    m_ended = true;
    if (m_host.end)
        m_host.end(code);
}

CInputScript::Result CInputScript::Run(const std::string& line, std::string& outReason)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit")
    {
        End(0);
        return Result::Done;
    }
    if (command == "limit")
    {
        double seconds = -1.0;
        if (!(words >> seconds) || seconds < 0.0)
        {
            outReason = "limit needs a number of seconds";
            return Result::Failed;
        }
        m_limitMs = static_cast<std::uint64_t>(seconds * 1000.0);
        return Result::Done;
    }
    if (command != "wait")
    {
        outReason = "unknown command \"" + command + "\"";
        return Result::Failed;
    }
    std::string what;
    words >> what;
    if (what == "state")
    {
        std::string name;
        if (!(words >> name))
        {
            outReason = "wait state needs a class name";
            return Result::Failed;
        }
        const char* game = m_host.gameState ? m_host.gameState() : nullptr;
        const char* gui = m_host.guiState ? m_host.guiState() : nullptr;
        const bool held = (game != nullptr && name == game) || (gui != nullptr && name == gui);
        outReason = "the state is not " + name;
        return held ? Result::Done : Result::Waiting;
    }
    if (what == "gui")
    {
        std::string path;
        if (!(words >> path))
        {
            outReason = "wait gui needs a path";
            return Result::Failed;
        }
        std::string text;
        const bool withText = ReadQuotedText(words, text);
        QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
        QelGui::BaseObj* object = gui != nullptr ? gui->FindObject(path.c_str()) : nullptr;
        bool held = IsShown(object);
        if (held && withText)
        {
            const auto* label = dynamic_cast<const QelGui::LabelObj*>(object);
            held = label != nullptr && label->GetText() != nullptr && text == label->GetText();
        }
        outReason = path + (withText ? " does not show \"" + text + "\"" : " is not shown");
        return held ? Result::Done : Result::Waiting;
    }
    if (what == "steps")
    {
        long long count = -1;
        if (!(words >> count) || count < 0)
        {
            outReason = "wait steps needs a count";
            return Result::Failed;
        }
        outReason = "fewer steps ran";
        return m_stepsWaited >= static_cast<std::uint64_t>(count) ? Result::Done : Result::Waiting;
    }
    outReason = "unknown wait \"" + what + "\"";
    return Result::Failed;
}

void CInputScript::Frame(std::uint32_t fixedSteps)
{
    // Blank lines and comments pass at once; then one line at most.
    while (!IsFinished())
    {
        const std::string& line = m_lines[m_next];
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#')
            break;
        ++m_next;
    }
    if (IsFinished())
        return;
    const int number = static_cast<int>(m_next) + 1;
    const std::uint64_t now = m_host.clock ? m_host.clock() : 0;
    if (!m_started)
    {
        m_started = true;
        m_startMs = now;
        m_stepsWaited = 0;
    }
    else
        m_stepsWaited += fixedSteps;
    std::string reason;
    const Result result = Run(m_lines[m_next], reason);
    if (result == Result::Waiting && now - m_startMs <= m_limitMs)
        return;
    if (result == Result::Done)
    {
        Log("input script: line %d done\n", number);
        ++m_next;
        m_started = false;
        return;
    }
    Log("input script: line %d timed out: %s\n", number, reason.c_str());
    End(FAILURE_EXIT_CODE);
}
