// The channel on which one renderer page sends its process messages to the
// browser process: one end of a connected Unix socket pair, watched by the
// display thread's main loop, so a message reaches the browser's client
// without passing the engine's own IPC thread.
//
// The browser makes the pair and hands the other end to the page through
// the engine's message to that page; no name exists that another process
// could connect to, and whatever arrives on the channel belongs to the page
// (and so the browser) it was given to.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>

#include "include/cef_process_message.h"
#include "src/message_frames.h"

namespace cefimpl {

// Display thread only.
class BrowserChannel {
public:
    // Hears each message with the number of the document that sent it.
    using Deliver = std::function<void(const FramedMessage&)>;

    BrowserChannel() = default;
    ~BrowserChannel() { Close(); }
    BrowserChannel(const BrowserChannel&) = delete;
    BrowserChannel& operator=(const BrowserChannel&) = delete;

    // Replaces any earlier channel. Returns the renderer's end, which the
    // caller hands over and then closes, or -1 when no pair could be made.
    // `deliver` hears every whole message, in order, until Close.
    int Open(Deliver deliver);
    // Stops watching and closes this end; messages not yet delivered are
    // dropped.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer data);

    int fd_ = -1;
    GSource* source_ = nullptr;
    MessageFrameReader reader_;
    // Whole messages not yet delivered, oldest first. A delivery that runs a
    // nested main loop may read and deliver further messages; they go
    // through this queue, so the order stays.
    std::deque<FramedMessage> pending_;
    Deliver deliver_;
    // Cleared by Close: a delivery that closed the channel ends the read.
    std::shared_ptr<bool> open_;
};

}  // namespace cefimpl
