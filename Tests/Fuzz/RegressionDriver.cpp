// A stand-in for libFuzzer's driver that only replays inputs: links with one target's LLVMFuzzerTestOneInput in the
// sanitizer test tree (GCC, AddressSanitizer and UndefinedBehaviorSanitizer over the libraries that tree already
// built), so the regression pass needs no tree of its own.
// Usage: regress_<target> [-timeout=<s>] <file or folder>...; a folder's regular files run in name order. Exit 0
// when every input returned; a sanitizer report ends the process with its own status; an input that runs past the
// time limit is named and ends it with status 70; an input that cannot be read ends it with status 2.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{
// The input being run, for the time limit's message; a fixed buffer, so the signal handler reads no heap.
char g_currentInput[4096];

void OnTimeLimit(int)
{
    const char prefix[] = "regression driver: timeout on input ";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
    written = write(STDERR_FILENO, g_currentInput, std::strlen(g_currentInput));
    written = write(STDERR_FILENO, "\n", 1);
    _exit(70);
}

// Runs the target once over a copy of bytes under the time limit (seconds, 0 for none). The copy has exactly the
// input's size and is never null, as libFuzzer's is: a read past its end is a heap overflow the sanitizer reports.
void RunOne(const std::vector<char>& bytes, unsigned timeLimit)
{
    const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    alarm(timeLimit);
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    alarm(0);
}

// Appends the inputs that path names (a file, or a folder's regular files in name order); false when it names
// neither.
bool CollectInputs(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
    {
        inputs.push_back(path);
        return true;
    }
    if (!std::filesystem::is_directory(path, error))
    {
        std::fprintf(stderr, "regression driver: %s is neither a file nor a folder\n", path.c_str());
        return false;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
    {
        if (entry.is_regular_file(error))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
    return true;
}
}

int main(int argc, char** argv)
{
    unsigned timeLimit = 0;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("-timeout=", 0) == 0)
        {
            timeLimit = static_cast<unsigned>(std::strtoul(argument.c_str() + 9, nullptr, 10));
            continue;
        }
        if (!CollectInputs(argument, inputs))
            return 2;
    }
    std::signal(SIGALRM, OnTimeLimit);
    // As libFuzzer does, the empty input runs first.
    std::snprintf(g_currentInput, sizeof(g_currentInput), "(the empty input)");
    RunOne({}, timeLimit);
    for (const auto& input : inputs)
    {
        std::ifstream stream(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        if (!stream.eof() && stream.fail())
        {
            std::fprintf(stderr, "regression driver: cannot read %s\n", input.c_str());
            return 2;
        }
        std::snprintf(g_currentInput, sizeof(g_currentInput), "%s", input.c_str());
        std::fprintf(stderr, "regression driver: running %s (%zu bytes)\n", input.c_str(), bytes.size());
        RunOne(bytes, timeLimit);
    }
    std::fprintf(stderr, "regression driver: %zu inputs done\n", inputs.size());
    return 0;
}
