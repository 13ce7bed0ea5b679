// Watching the X server's DAMAGE events for the frames drawn into top-level windows.
#include "frame_watcher.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <xcb/damage.h>

namespace bench {
namespace {

// XCB hands out replies and events as malloc'ed memory that the caller must release with free,
// hence this deleter rather than delete.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> owned(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// The bottom line of the home screen (identifier footer) and the progress indicator in the
// middle of the rest are not the message.
constexpr int footerHeight = 48;
// Offsets are compared strictly against this, so the skipped square runs from -79 to 79 around the
// centre, 159 pixels a side.
constexpr int indicatorHalfBox = 80;
constexpr int messagePixelsNeeded = 2000;

} // namespace

// A constructor that throws never reaches the destructor, so each failing path below disconnects
// before it throws.
FrameWatcher::FrameWatcher()
{
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even on failure; the error shows only here, and the
    // object still has to be released.
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to the X server");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;

    // The returned data belongs to the connection's cache and must not be freed, so it is not
    // wrapped in owned().
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (damage == nullptr || damage->present == 0) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    // The server assigns extension event numbers at run time, so handle() recognises a damage
    // event by its offset from this base.
    damageEventBase_ = damage->first_event;
    // The extension answers only clients that announced their version.
    auto version = owned(xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));

    // On the root this mask reports creation, resizing, mapping, unmapping and destruction of its
    // direct children, which is what fills and updates windows_.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
}

FrameWatcher::~FrameWatcher()
{
    xcb_disconnect(connection_);
}

int FrameWatcher::fd() const
{
    return xcb_get_file_descriptor(connection_);
}

// Drains the queue without blocking. A window appears once for each damage event, so it can be in
// the result several times.
std::vector<xcb_window_t> FrameWatcher::takeFrames()
{
    std::vector<xcb_window_t> frames;
    while (auto event = owned(xcb_poll_for_event(connection_))) {
        handle(*event, &frames);
    }
    if (xcb_connection_has_error(connection_) != 0) {
        throw std::runtime_error("lost the connection to the X server");
    }
    // handle() only queues its damage requests. They must leave before the caller sleeps on fd(),
    // or the server would not be told to report the next drawing.
    xcb_flush(connection_);
    return frames;
}

void FrameWatcher::handle(const xcb_generic_event_t &event, std::vector<xcb_window_t> *frames)
{
    // The top bit only marks events sent by another client with SendEvent; the type is in the
    // lower seven.
    const auto type = static_cast<std::uint8_t>(event.response_type & 0x7F);
    if (type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
        const auto &notify = reinterpret_cast<const xcb_damage_notify_event_t &>(event);
        // Re-arms the report: the next drawing sends a new event.
        xcb_damage_subtract(connection_, notify.damage, XCB_NONE, XCB_NONE);
        const auto found = windows_.find(notify.drawable);
        // Damage to a window that is not mapped has been re-armed above but does not count as a
        // frame.
        if (found != windows_.end() && found->second.mapped) {
            frames->push_back(notify.drawable);
        }
        return;
    }
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto &created = reinterpret_cast<const xcb_create_notify_event_t &>(event);
        if (created.parent != root_) {
            return;
        }
        Tracked tracked{xcb_generate_id(connection_), false, created.width, created.height};
        // At this level an event comes only when the damage region turns from empty to non-empty,
        // so drawings made before the subtract above merge into one frame.
        xcb_damage_create(connection_, tracked.damage, created.window,
                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        windows_[created.window] = tracked;
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto &configured = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
        if (const auto found = windows_.find(configured.window); found != windows_.end()) {
            // showsMessage() requests an image of exactly this size, and the server refuses a
            // rectangle reaching outside the window.
            found->second.width = configured.width;
            found->second.height = configured.height;
        }
        return;
    }
    case XCB_MAP_NOTIFY: {
        const auto &mapped = reinterpret_cast<const xcb_map_notify_event_t &>(event);
        if (const auto found = windows_.find(mapped.window); found != windows_.end()) {
            found->second.mapped = true;
        }
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto &unmapped = reinterpret_cast<const xcb_unmap_notify_event_t &>(event);
        if (const auto found = windows_.find(unmapped.window); found != windows_.end()) {
            found->second.mapped = false;
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        // The server frees the window's damage object with it.
        windows_.erase(reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window);
        return;
    }
    default:
        return;
    }
}

// Waits for a round trip to the server and judges the window's content at that moment, not as it
// was when the frame was reported.
bool FrameWatcher::showsMessage(xcb_window_t window) const
{
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return false;
    }
    const int width = found->second.width;
    const int height = found->second.height;
    auto image =
        owned(xcb_get_image_reply(connection_,
                                  xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                                0, found->second.width, found->second.height, ~0U),
                                  nullptr));
    // A failed request gives a null reply. The pixels are read as four bytes each, so an 800x600
    // window needs 1,920,000 bytes; a shorter image counts as no message.
    if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) {
        return false;
    }
    const std::uint8_t *data = xcb_get_image_data(image.get());
    const auto pixel = [data, width](int x, int y) {
        std::uint32_t value = 0;
        std::memcpy(&value, data + (static_cast<std::ptrdiff_t>(y) * width + x) * 4, 4);
        // Drops the top byte, which holds no colour in the usual 24-bit layout and could make
        // equal colours compare as different.
        return value & 0xFFFFFFU;
    };
    const std::uint32_t background = pixel(1, 1);
    // For 800x600 the area is 552 high with its centre at (400, 276), so x 321 to 479 and y 197 to
    // 355 are skipped. A window no taller than the footer has no rows to scan and yields false.
    const int areaHeight = height - footerHeight;
    const int centreX = width / 2;
    const int centreY = areaHeight / 2;
    int different = 0;
    for (int y = 0; y < areaHeight; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool nearCentre = std::abs(x - centreX) < indicatorHalfBox &&
                                    std::abs(y - centreY) < indicatorHalfBox;
            if (!nearCentre && pixel(x, y) != background) {
                ++different;
            }
        }
    }
    return different >= messagePixelsNeeded;
}

} // namespace bench
