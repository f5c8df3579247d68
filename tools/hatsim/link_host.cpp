// hatsim's end of the live link: the shared area made, views copied out under the board's
// sequence count, keys and the end request put in.
#include "tools/hatsim/link_host.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

namespace hatsim_tool {

// Makes the area in a memfd and a non-blocking eventfd, both without close-on-exec, so that the
// program inherits them under the same numbers. `p` stays MAP_FAILED where a step fails, so one
// test covers them all, and the destructor of `h` then closes what was opened.
std::optional<LinkHost> LinkHost::make(std::string *error) {
    LinkHost h;
    h.area_fd_ = memfd_create("hatsim-link", 0);
    h.event_fd_ = eventfd(0, EFD_NONBLOCK);
    void *p = MAP_FAILED;
    if (h.area_fd_ >= 0 && h.event_fd_ >= 0 &&
        ftruncate(h.area_fd_, sizeof(hatsim::LinkArea)) == 0) {
        // Mapped only after ftruncate: a new memfd is empty, and touching a page past its end
        // raises SIGBUS.
        p = mmap(nullptr, sizeof(hatsim::LinkArea), PROT_READ | PROT_WRITE, MAP_SHARED, h.area_fd_,
                 0);
    }
    if (p == MAP_FAILED) {
        *error = std::string("cannot link with the board: ") + std::strerror(errno);
        return std::nullopt;
    }
    h.area_ = new (p) hatsim::LinkArea{};
    // Set after the area is constructed, which would otherwise overwrite it.
    h.area_->magic = hatsim::link_magic;
    return std::optional<LinkHost>(std::move(h));
}

LinkHost::LinkHost(LinkHost &&other) noexcept
    : area_(other.area_),
      area_fd_(other.area_fd_),
      event_fd_(other.event_fd_),
      copied_(other.copied_),
      copied_sequence_(other.copied_sequence_),
      light_(other.light_) {
    // The source gives up the mapping and descriptors: its destructor would otherwise unmap and
    // close them under the new owner.
    other.area_ = nullptr;
    other.area_fd_ = other.event_fd_ = -1;
}

LinkHost::~LinkHost() {
    if (area_) {
        munmap(area_, sizeof(hatsim::LinkArea));
    }
    for (const int fd : {area_fd_, event_fd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// With descriptors 3 and 4 this gives "HATSIM_LINK=3,4". The numbers hold in the program only as
// long as it inherits both descriptors.
std::string LinkHost::setting() const {
    return "HATSIM_LINK=" + std::to_string(area_fd_) + "," + std::to_string(event_fd_);
}

// Called before the program's exec, this would close the very descriptors that setting() names.
void LinkHost::keep_from_children() const {
    fcntl(area_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(event_fd_, F_SETFD, FD_CLOEXEC);
}

// A read takes the whole count and resets it to zero, so several frames signalled since the last
// read end in one wake-up. With nothing signalled the read fails at once, which is harmless here.
void LinkHost::read_event() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(event_fd_, &count, sizeof count);
}

// The sequence count is odd while the board writes and even once a view is complete. With 4 copied
// last, a count of 6 starts a copy; if it reads 8 afterwards, the copy may mix two views and is
// made again.
bool LinkHost::copy_view(std::vector<std::uint16_t> &view) {
    view.resize(hatsim::view_pixels);
    for (;;) {
        const std::uint64_t before = area_->sequence.load(std::memory_order_acquire);
        if (before % 2 != 0) {
            std::this_thread::yield();  // the board is writing the view: a copy would be torn
            continue;
        }
        if (before == copied_sequence_) {
            return false;
        }
        const std::uint64_t f = area_->frame.load(std::memory_order_relaxed);
        const std::uint32_t light = area_->light.load(std::memory_order_relaxed);
        std::memcpy(view.data(), area_->view.data(), view.size() * sizeof(std::uint16_t));
        // Keeps the reads of the view before the second read of the count; without it a torn copy
        // could pass the check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (area_->sequence.load(std::memory_order_relaxed) == before) {
            // The frame, count and light are kept together only for a copy that held, so they
            // describe the same view.
            copied_ = f;
            copied_sequence_ = before;
            light_ = light;
            return true;
        }
    }
}

}  // namespace hatsim_tool
