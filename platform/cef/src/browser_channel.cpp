#include "src/browser_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace cefimpl {

int BrowserChannel::Open(Deliver deliver) {
    Close();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // This end never blocks the display thread; the renderer's end blocks
    // its writer until the message is out.
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    fd_ = pair[0];
    deliver_ = std::move(deliver);
    reader_ = MessageFrameReader();
    pending_.clear();
    open_ = std::make_shared<bool>(true);
    source_ = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(source_, G_SOURCE_FUNC(OnReadable), this, nullptr);
    // A source that may recurse is not taken out of the poll while it is
    // dispatched; taking it out and putting it back would wake the loop
    // twice for every message.
    g_source_set_can_recurse(source_, TRUE);
    // Ahead of the window system's events: a page waits for every message's
    // answer, and a ready source of a higher priority spares the loop the
    // check of those of lower priority.
    g_source_set_priority(source_, G_PRIORITY_HIGH);
    g_source_attach(source_, nullptr);
    return pair[1];
}

void BrowserChannel::Close() {
    if (open_) *open_ = false;
    open_.reset();
    if (source_) {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    source_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
    deliver_ = nullptr;
}

gboolean BrowserChannel::OnReadable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<BrowserChannel*>(data);
    bool ended = false;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            self->reader_.Append(buffer, static_cast<size_t>(n));
            // A short read took everything there was; the poll tells of more.
            if (static_cast<size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    bool broken = false;
    while (true) {
        FramedMessage framed = self->reader_.Next(&broken);
        if (!framed.message) break;
        self->pending_.push_back(std::move(framed));
    }
    // A delivery may close the channel, or end the browser and this object
    // with it: after each one only these copies are looked at until the
    // channel is known to be open.
    const Deliver deliver = self->deliver_;
    const std::shared_ptr<bool> open = self->open_;
    while (*open && !self->pending_.empty()) {
        const FramedMessage framed = std::move(self->pending_.front());
        self->pending_.pop_front();
        deliver(framed);
    }
    if (!*open) return G_SOURCE_REMOVE;
    if (ended || broken) {
        self->Close();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace cefimpl
