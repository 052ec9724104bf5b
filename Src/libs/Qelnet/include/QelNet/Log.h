#pragma once  // Src/libs/Qelnet/include/QelNet/Log.h
#include "Common/Mutex.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace QelNet
{
// Line levels; a threshold compares the numbers, so Warning (3) ranks above Error (2).
enum LogLevel : std::int32_t
{
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_ERROR = 2,
    LOG_WARNING = 3,
    LOG_CRITICAL = 4,
};

// "Debug", "Info", "Error", "Warning", "Critical"; "Unknown" for any other level.
const char* LogLevelName(std::int32_t level);

// Receives the finished lines the hub lets through. Belongs to whoever made it; remove it from the hub before
// deleting it. Write is called under the hub's lock, from the main or the transport thread.
class LogOutput
{
public:
    virtual ~LogOutput() = default;
    virtual void Write(const std::string& line) = 0;

    std::vector<std::string> categories;  // empty: every category
    std::int32_t minLevel = LOG_ERROR;
};

// Appends "YYYY-MM-DD HH:MM:SS - " and the line to folder + prefix + YYYYMMDD + suffix (UTC), opening and
// closing the file for every line. When the file cannot be opened, "Logfile open error" goes to standard output
// and the line is lost.
class FileLogOutput : public LogOutput
{
public:
    void Write(const std::string& line) override;
    // The file a line written now goes to.
    std::string GetFilePath() const;

    std::string prefix = "logfile";
    std::string suffix = ".log";
    std::string folder;  // put in front of the file name as it stands (empty: the current folder)
};

// The library's process-wide log hub: formats each line once and hands it to every output whose threshold and
// category filter accept it. The library registers no output. Any thread.
class Log
{
public:
    // Messages are cut to this many characters.
    static constexpr std::size_t MAX_MESSAGE_LENGTH = 4095;

    static Log& GetInstance();
    // Empties the hub. The object itself stays until process exit, so a thread still writing a line cannot lose
    // its lock under it; a later GetInstance sees the empty hub.
    static void Release();

    // Not owned. Adding one twice is ignored.
    void AddOutput(LogOutput* output);
    void RemoveOutput(LogOutput* output);

    // Formats with printf rules and distributes "[" level " - " category " ] " message. Peer texts go in the
    // arguments, never in the format.
    void Write(const char* category, std::int32_t level, const char* format, ...) __attribute__((format(printf, 4, 5)));
    static void Debug(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Info(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Error(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    Log() = default;
    void Distribute(const char* category, std::int32_t level, const char* format, va_list arguments);

    std::vector<LogOutput*> m_outputs;
    Common::CMutex m_lock;
};
}
