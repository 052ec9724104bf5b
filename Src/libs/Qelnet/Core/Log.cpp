/*
 * Formats log messages and hands each one to the registered outputs that accept its level and
 * category; the file output appends a timestamped line to a dated file. The static Debug, Info and
 * Error helpers go through one shared instance. A single mutex guards the output list during
 * registration, release and writing.
 */
#include "QelNet/Log.h"

#include "QelNet/Clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace QelNet
{
const char* LogLevelName(std::int32_t level)
{
    switch (level)
    {
    case LOG_DEBUG:
        return "Debug";
    case LOG_INFO:
        return "Info";
    case LOG_ERROR:
        return "Error";
    case LOG_WARNING:
        return "Warning";
    case LOG_CRITICAL:
        return "Critical";
    default:
        return "Unknown";
    }
}

std::string FileLogOutput::GetFilePath() const
{
    return folder + prefix + GetDateString() + suffix;
}

void FileLogOutput::Write(const std::string& line)
{
    // The path is built anew for each line, so a changed date string moves the log to another
    // file.
    std::FILE* file = std::fopen(GetFilePath().c_str(), "a");
    if (file == nullptr)
    {
        // Goes to stdout, as a report through the log would come back to this same output.
        std::fputs("Logfile open error\n", stdout);
        return;
    }
    const std::string stamped = GetDateTimeString() + " - " + line + "\n";
    std::fwrite(stamped.data(), 1, stamped.size(), file);
    std::fclose(file);
}

Log& Log::GetInstance()
{
    // Never destroyed: the transport thread may still write while the process ends.
    static Log* instance = new Log();
    return *instance;
}

void Log::Release()
{
    Log& hub = GetInstance();
    Common::MT::CScopeLock<Common::CMutex> lock(hub.m_lock);
    // Only the pointers are dropped; the outputs still belong to whoever registered them.
    hub.m_outputs.clear();
}

void Log::AddOutput(LogOutput* output)
{
    if (output == nullptr)
        return;
    Common::MT::CScopeLock<Common::CMutex> lock(m_lock);
    // An output listed twice would write every line twice.
    if (std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end())
        m_outputs.push_back(output);
}

void Log::RemoveOutput(LogOutput* output)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_lock);
    m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), output), m_outputs.end());
}

void Log::Distribute(const char* category, std::int32_t level, const char* format, va_list arguments)
{
    char message[MAX_MESSAGE_LENGTH + 1];
    // Longer text is cut at MAX_MESSAGE_LENGTH characters; the extra byte holds the terminator.
    std::vsnprintf(message, sizeof(message), format, arguments);
    const std::string categoryText = category != nullptr ? category : "";

    // Held while the outputs write, so once RemoveOutput returns no other thread is still writing
    // to that output. An output must not add or remove outputs from its Write, as the loop walks
    // the live list.
    Common::MT::CScopeLock<Common::CMutex> lock(m_lock);
    for (LogOutput* output : m_outputs)
    {
        if (level < output->minLevel)
            continue;
        // An empty category list accepts every category.
        if (!output->categories.empty() &&
            std::find(output->categories.begin(), output->categories.end(), categoryText) == output->categories.end())
            continue;
        output->Write(std::string("[") + LogLevelName(level) + " - " + categoryText + " ] " + message);
    }
}

void Log::Write(const char* category, std::int32_t level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Distribute(category, level, format, arguments);
    va_end(arguments);
}

void Log::Debug(const char* category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    GetInstance().Distribute(category, LOG_DEBUG, format, arguments);
    va_end(arguments);
}

void Log::Info(const char* category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    GetInstance().Distribute(category, LOG_INFO, format, arguments);
    va_end(arguments);
}

void Log::Error(const char* category, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    GetInstance().Distribute(category, LOG_ERROR, format, arguments);
    va_end(arguments);
}
}
