#pragma once
// The size of the screen (the window's drawable area, or the offscreen target) in
// pixels. The renderer keeps it current; code without a renderer may set it.
namespace vel {

class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    static bool fullScreen();
    static void SetSize(int w, int h);
    static void SetDpi(float dpi);
    static void SetFullScreenFlag(bool on);
};

} // namespace vel
