// The benchmark's watcher of frames drawn on the X server.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <xcb/xcb.h>

namespace bench {

// Watches the X server for frames: a frame is new content drawn into a mapped top-level
// window, reported by the DAMAGE extension. Every top-level window gets a damage object when
// it is created, so the first frame after it is mapped is never missed.
class FrameWatcher {
public:
    FrameWatcher(); // connects to $DISPLAY; throws std::runtime_error
    ~FrameWatcher();
    FrameWatcher(const FrameWatcher &) = delete;
    FrameWatcher &operator=(const FrameWatcher &) = delete;

    [[nodiscard]] int fd() const;

    // Handles the events that have arrived; returns the windows that got a frame, in order.
    std::vector<xcb_window_t> takeFrames();

    // True when the window shows content beyond a small centred progress indicator: enough
    // pixels different from its background in the area above the bottom line, outside a
    // box around the centre of that area.
    [[nodiscard]] bool showsMessage(xcb_window_t window) const;

private:
    struct Tracked {
        std::uint32_t damage = 0;
        bool mapped = false;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
    };

    void handle(const xcb_generic_event_t &event, std::vector<xcb_window_t> *frames);

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t damageEventBase_ = 0;
    std::map<xcb_window_t, Tracked> windows_;
};

} // namespace bench
