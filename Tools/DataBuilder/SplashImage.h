#pragma once  // Tools/DataBuilder/SplashImage.h
#include <string>

namespace DataBuilder
{
// Draws the start-up splash (a shield on magenta, the colour the splash window makes transparent) and saves it
// as a 24-bit BMP. False with a message on standard error when it cannot be written.
bool WriteSplashScreen(const std::string& path);
}
