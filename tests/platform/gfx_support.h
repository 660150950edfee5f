// Helpers for the drawing tests: a world made current, and pixel probes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/gfx/draw.h"

namespace qib::gfx::test {

constexpr uint32_t kW = 0xFFFFFF, kB = 0x000000;

class WorldTest : public ::testing::Test {
protected:
    GWorldPtr world = nullptr;
    void make(int w, int h, int16_t depth = 32)
    {
        if (world)
            DisposeGWorld(world);
        Rect r{0, 0, int16_t(h), int16_t(w)};
        ASSERT_EQ(NewGWorld(&world, depth, &r), noErr);
        SetPort(world);
    }
    void SetUp() override { make(64, 48); }
    void TearDown() override
    {
        SetPort(nullptr);
        DisposeGWorld(world);
    }
    uint32_t px(int x, int y) const { return GetPixelRGB(world, x, y); }
    // Pixels that differ from colour c inside the world, as "x,y" strings (first few).
    int count(uint32_t c) const
    {
        int n = 0;
        for (int y = 0; y < world->pm.height; ++y)
            for (int x = 0; x < world->pm.width; ++x)
                n += px(x, y) == c;
        return n;
    }
    std::vector<uint8_t> snapshot() const { return world->pm.pixels; }
};

} // namespace qib::gfx::test
