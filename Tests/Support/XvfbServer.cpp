/*
 * Runs a private Xvfb process, starts clients on it and decodes its framebuffer file into an RGBA
 * image. Start launches the program and takes the display number from its first output line;
 * StartClient and ReadScreen depend on the state this leaves behind. Stop clears that state and
 * also serves as the cleanup for a start that failed halfway. ReadScreen checks the dump's header
 * and sizes before it touches a pixel.
 */
#include "Support/XvfbServer.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "Platform/Win32/OffscreenVideo.h"

namespace TestSupport
{
namespace
{
// Returns the first executable Xvfb in the order of PATH, or an empty string when there is none.
std::string FindXvfb()
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        // An empty entry in PATH means the current folder: "/usr/bin::/bin" tries "./Xvfb" second.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The header of an X window dump: 25 big-endian words, then the window name, the colour map (12 bytes an entry)
// and the pixels.
enum XwdField
{
    // The values are word indexes in file order, so an entry may not be moved or left out.
    // XWD_BITS_PER_PIXEL is 11 and is read from byte 44.
    XWD_HEADER_SIZE,
    XWD_FILE_VERSION,
    XWD_PIXMAP_FORMAT,
    XWD_PIXMAP_DEPTH,
    XWD_PIXMAP_WIDTH,
    XWD_PIXMAP_HEIGHT,
    XWD_X_OFFSET,
    XWD_BYTE_ORDER,
    XWD_BITMAP_UNIT,
    XWD_BITMAP_BIT_ORDER,
    XWD_BITMAP_PAD,
    XWD_BITS_PER_PIXEL,
    XWD_BYTES_PER_LINE,
    XWD_VISUAL_CLASS,
    XWD_RED_MASK,
    XWD_GREEN_MASK,
    XWD_BLUE_MASK,
    XWD_BITS_PER_RGB,
    XWD_COLORMAP_ENTRIES,
    XWD_NCOLORS,
    // Set by hand because the header's last five words, 20 to 24, are not named here but still
    // count towards its minimum size.
    XWD_FIELDS = 25
};
constexpr std::uint32_t XWD_VERSION = 7;
// Only a hang reaches it, however many suites a loaded machine runs at once.
constexpr std::chrono::milliseconds START_DEADLINE = HANG_LIMIT;
constexpr std::uint32_t Z_PIXMAP = 2;
constexpr std::uint32_t TRUE_COLOR = 4;
// A client that sets a gamma ramp (the game does) installs a DirectColor map, and the dump says DirectColor from then
// on. Its pixels are still what the clients drew, read by the same masks; the ramp is a display transform and the
// dump's colour map does not hold it reliably (all zeros in some runs), so it is left out.
constexpr std::uint32_t DIRECT_COLOR = 5;
constexpr std::size_t XWD_COLOR_BYTES = 12;

// Counts the zero bits below the mask's lowest set bit: 0x00FF0000 gives 16. A zero mask gives 0;
// without that test the loop would never end.
int Shift(std::uint32_t mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
}

std::optional<std::string> XvfbServer::Unavailable()
{
    if (FindXvfb().empty())
        return std::string("Xvfb is not installed (Debian package xvfb, which scripts/install-deps.sh installs)");
    return std::nullopt;
}

bool XvfbServer::Start(const Options& options, std::string& outError)
{
    outError.clear();
    // Refused before any member changes, so the running server keeps its folder and display.
    if (m_process)
    {
        outError = "a server of this object already runs on " + m_display;
        return false;
    }
    const std::string xvfb = FindXvfb();
    if (xvfb.empty())
    {
        outError = *Unavailable();
        return false;
    }
    // Created before the launch, because -fbdir needs a folder that exists.
    m_folder.emplace();
    // Descriptor 1 is the child's standard output, so the display number arrives as the line that
    // ReadFirstLine waits for.
    std::vector<std::string> arguments = {"-displayfd", "1", "-screen", "0",
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth),
        "-nolisten", "tcp"};
    if (!options.resetWhenLastClientLeaves)
        arguments.push_back("-noreset");
    if (options.keepFramebuffer)
    {
        arguments.push_back("-fbdir");
        arguments.push_back(m_folder->Path());
    }
    m_framebuffer = options.keepFramebuffer;
    m_process.emplace();
    // An absolute path stays as it is under ServerProcess's joining with the test executable's folder.
    std::string line;
    if (!m_process->Start(xvfb.c_str(), arguments) || !m_process->ReadFirstLine(line, START_DEADLINE))
    {
        outError = "Xvfb named no display within " + std::to_string(START_DEADLINE.count()) + " ms";
        Stop();
        return false;
    }
    char* end = nullptr;
    const long display = std::strtol(line.c_str(), &end, 10);
    // The whole line must be a number: "12" passes, "12x" stops before its end, and an empty line
    // has no digits at all.
    if (end == line.c_str() || *end != '\0' || display < 0)
    {
        outError = "Xvfb wrote \"" + line + "\" where a display number was expected";
        Stop();
        return false;
    }
    m_display = ":" + std::to_string(display);
    return true;
}

bool XvfbServer::Stop()
{
    bool ended = true;
    if (m_process && m_process->Pid() > 0)
    {
        int status = 0;
        ended = m_process->Terminate(status);
    }
    // The process goes before the folder, so the server no longer has its framebuffer file in use
    // when the folder is deleted.
    m_process.reset();  // one that did not end on SIGTERM is killed and reaped here
    m_folder.reset();
    m_display.clear();
    m_framebuffer = false;
    return ended;
}

bool XvfbServer::StartClient(ServerProcess& client, const char* relativePath,
                             const std::vector<std::string>& arguments, bool captureErrors) const
{
    // The display is named only once Start has succeeded, so this also turns away clients after a
    // failed start or a Stop.
    if (m_display.empty())
        return false;
    // Set in this process only while the child is spawned, which copies the environment.
    ScopedEnvironment display("DISPLAY", m_display.c_str());
    ScopedEnvironment driver("SDL_VIDEODRIVER", "x11");
    ScopedEnvironment headless("VARNHOLD_HEADLESS", nullptr);
    ScopedEnvironment backend("VARNHOLD_D3D9", nullptr);
    return client.Start(relativePath, arguments, captureErrors);
}

bool XvfbServer::ReadScreen(Image& outImage, std::string& outError) const
{
    // Cleared first, so the caller holds an empty image, not an older screen, after any failure.
    outImage = Image{};
    if (!m_framebuffer || !m_folder)
    {
        outError = "the server keeps no framebuffer file (Options::keepFramebuffer)";
        return false;
    }
    const std::string path = m_folder->Path() + "/Xvfb_screen0";
    std::ifstream file(path, std::ios::binary);
    // Read in one go, so the checks and the decoding below work on the same bytes even while the
    // server keeps drawing.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() < XWD_FIELDS * 4)
    {
        outError = path + ": " + std::to_string(bytes.size()) + " bytes, too short for a window dump";
        return false;
    }
    std::array<std::uint32_t, XWD_FIELDS> field{};
    // Built from single bytes, so the result does not depend on the host's byte order: 0, 0, 0, 7
    // gives 7.
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = std::uint32_t(bytes[i * 4]) << 24 | std::uint32_t(bytes[i * 4 + 1]) << 16 |
                   std::uint32_t(bytes[i * 4 + 2]) << 8 | bytes[i * 4 + 3];
    const std::uint32_t bitsPerPixel = field[XWD_BITS_PER_PIXEL];
    // The size limits also keep the arithmetic in range: 16384 pixels of 4 bytes make 65536 bytes
    // a line, far from overflowing 32 bits.
    if (field[XWD_FILE_VERSION] != XWD_VERSION || field[XWD_PIXMAP_FORMAT] != Z_PIXMAP ||
        (field[XWD_VISUAL_CLASS] != TRUE_COLOR && field[XWD_VISUAL_CLASS] != DIRECT_COLOR) ||
        (bitsPerPixel != 32 && bitsPerPixel != 24) || field[XWD_PIXMAP_WIDTH] == 0 || field[XWD_PIXMAP_WIDTH] > 16384 ||
        field[XWD_PIXMAP_HEIGHT] == 0 || field[XWD_PIXMAP_HEIGHT] > 16384 || field[XWD_HEADER_SIZE] > bytes.size() ||
        field[XWD_NCOLORS] > 65536 || field[XWD_BYTES_PER_LINE] < field[XWD_PIXMAP_WIDTH] * (bitsPerPixel / 8))
    {
        outError = path + ": not a TrueColor or DirectColor Z-pixmap dump of 24 or 32 bits a pixel";
        return false;
    }
    // The pixels follow the header and the colour map: a header size of 116 with 256 colours puts
    // them at 116 + 256 * 12 = 3188.
    const std::size_t start = std::size_t(field[XWD_HEADER_SIZE]) + std::size_t(field[XWD_NCOLORS]) * XWD_COLOR_BYTES;
    const std::size_t width = field[XWD_PIXMAP_WIDTH];
    const std::size_t height = field[XWD_PIXMAP_HEIGHT];
    // Measured with the dump's own line length, which may include padding beyond the visible
    // pixels.
    if (bytes.size() < start + height * field[XWD_BYTES_PER_LINE])
    {
        outError = path + ": the pixels are cut short";
        return false;
    }
    const std::uint32_t masks[3] = {field[XWD_RED_MASK], field[XWD_GREEN_MASK], field[XWD_BLUE_MASK]};
    const bool lsbFirst = field[XWD_BYTE_ORDER] == 0;
    const std::size_t pixelBytes = bitsPerPixel / 8;
    outImage.width = int(width);
    outImage.height = int(height);
    outImage.rgba.resize(width * height * 4);
    for (std::size_t y = 0; y < height; ++y)
    {
        const std::uint8_t* row = bytes.data() + start + y * field[XWD_BYTES_PER_LINE];
        for (std::size_t x = 0; x < width; ++x)
        {
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < pixelBytes; ++b)
            {
                const std::uint8_t byte = row[x * pixelBytes + b];
                // The bytes 00 80 FF become 0xFF8000 when the lowest byte comes first, and
                // 0x0080FF otherwise.
                value = lsbFirst ? value | std::uint32_t(byte) << (8 * b) : value << 8 | byte;
            }
            std::uint8_t* out = outImage.At(int(x), int(y));
            // The masks decide the channel, whatever its place in the pixel: 0xFF8000 with a green
            // mask of 0x00FF00 leaves 0x8000, shifted by 8 to 128.
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t((value & masks[c]) >> Shift(masks[c]));
            // The masks cover only red, green and blue, so each pixel is made opaque and a fourth
            // byte in the dump is ignored.
            out[3] = 255;
        }
    }
    return true;
}
}
