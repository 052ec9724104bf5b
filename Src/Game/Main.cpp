// The game executable: everything happens in the shell's process entry.
#include "Shell/ProcessEntry.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    return WinMain(std::vector<std::string>(argv, argv + argc));
}
