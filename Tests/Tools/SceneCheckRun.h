#pragma once  // Tests/Tools/SceneCheckRun.h
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Win32/OffscreenVideo.h"
#include "SceneCheck/SceneCheck.h"
#include "Support/Image.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"
#include "Support/XvfbServer.h"

namespace SceneCheckTest
{
// Runs the scene check under an X server of its own with the arguments before its BMP path and the options after
// it, and reads the frame it writes. Fatal failures when the server, the tool or its frame fail.
inline void RunSceneCheck(std::vector<std::string> args, TestSupport::Image& frame, std::vector<std::string> options = {})
{
    TestSupport::XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start({.width = int(SceneCheck::WIDTH), .height = int(SceneCheck::HEIGHT), .depth = 24}, error))
        << error;
    TestSupport::TempFolder folder;
    const std::string bmp = folder / "scene.bmp";
    args.push_back(bmp);
    args.insert(args.end(), options.begin(), options.end());
    TestSupport::ServerProcess client;
    {
        // Mesa's allocations cannot be told apart once SDL has unloaded it at the tool's end; the leaks of the
        // drawing itself are checked in-process.
        TestSupport::ScopedEnvironment leaks("ASAN_OPTIONS", "detect_leaks=0");
        ASSERT_TRUE(server.StartClient(client, VARNHOLD_SCENE_CHECK_PATH, args));
    }
    std::string line;
    ASSERT_TRUE(client.ReadFirstLine(line, std::chrono::seconds(120))) << client.Output();
    ASSERT_EQ(line, "drawn") << client.Output();
    int status = -1;
    ASSERT_TRUE(client.WaitForExit(status)) << client.Output();
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(TestSupport::LoadImage(bmp, frame, error)) << error;
    ASSERT_EQ(frame.width, int(SceneCheck::WIDTH));
    ASSERT_EQ(frame.height, int(SceneCheck::HEIGHT));
    EXPECT_TRUE(server.Stop());
}
}
