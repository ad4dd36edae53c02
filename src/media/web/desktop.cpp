// In a web page the game's window is the page's canvas: no window system to
// choose, no X errors, and the pictures are at the top of the page's file system.
#include "media/desktop.h"

namespace media {

DriverPlan plan_video_driver(const char*, const char*) { return {}; }

// SDL draws the window surface into the canvas with a 2D context; its OpenGL
// path would go through WebGL, which costs more per frame where the browser
// has no GPU.
const char* framebuffer_acceleration_for(const char*) { return "0"; }

void survive_x_errors() {}

void enter_game_folder() {}

}  // namespace media
