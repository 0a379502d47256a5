#include "src/browser_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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
    open_ = std::make_shared<bool>(true);
    source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                            OnReadable, this);
    return pair[1];
}

void BrowserChannel::Close() {
    if (open_) *open_ = false;
    open_.reset();
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    std::vector<CefRefPtr<CefProcessMessage>> messages;
    bool broken = false;
    while (CefRefPtr<CefProcessMessage> message = self->reader_.Next(&broken))
        messages.push_back(message);
    // A delivery may close the channel, or end the browser and this object
    // with it: only the copies below are used once deliveries begin.
    const Deliver deliver = self->deliver_;
    const std::shared_ptr<bool> open = self->open_;
    const bool closing = ended || broken;
    if (closing) self->source_ = 0;  // removed by the return below
    for (auto& message : messages) {
        if (!*open) return G_SOURCE_REMOVE;
        deliver(message);
    }
    if (!*open) return G_SOURCE_REMOVE;
    if (closing) self->Close();
    return closing ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace cefimpl
