#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace scaling {

// Faults a new block's pages in on a second thread, from its end down, while the building thread fills
// it from its start and faults in its own pages as it goes; they stop where they meet. Most of the
// time it takes to fill fresh memory is the system handing out its pages (on the virtual machines
// measured, two thirds of building the summed table), and the two halves of that run side by side.
// The pages are asked for with MADV_POPULATE_WRITE, which never changes what a page holds (one already
// written stays as it is), so the two threads need no more agreement than where the builder has got
// to. Where the system has no such advice, or no second thread can be had, the builder faults in every
// page itself. Blocks under two chunks are left to the builder.
class PageFaulter {
  public:
    // block: page-aligned, as mmap gives it.
    PageFaulter(void* block, std::size_t bytes);
    ~PageFaulter(); // waits for the second thread, at most one chunk's faults
    PageFaulter(const PageFaulter&) = delete;
    PageFaulter& operator=(const PageFaulter&) = delete;

    // The builder has written the block's first `bytes`.
    void reached(std::size_t bytes) { reached_.store(bytes, std::memory_order_relaxed); }

  private:
    static constexpr std::size_t chunkBytes = std::size_t(1) << 21;

    void run(std::size_t end);

    std::uint8_t* block_;
    std::atomic<std::size_t> reached_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace scaling
