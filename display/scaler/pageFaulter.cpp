/*
 * Starts and stops the thread that faults in a block's pages from its end downwards. The
 * constructor rounds the size up to whole 4096-byte pages and starts the thread, and the
 * destructor asks it to stop and then joins it.
 */
#include "display/scaler/pageFaulter.h"

#include <sys/mman.h>
#include <system_error>

namespace scaling {

PageFaulter::PageFaulter(void* block, std::size_t bytes) : block_(static_cast<std::uint8_t*>(block))
{
    const std::size_t pageBytes = 4096;
    // Rounded up to whole pages, so 5000 bytes becomes 8192.
    const std::size_t wholePages = (bytes + pageBytes - 1) / pageBytes * pageBytes;
    if (wholePages < 2 * chunkBytes) {
        return;
    }
    try {
        // If no thread can be started, thread_ stays unjoinable and the builder faults in every
        // page itself.
        thread_ = std::thread([this, wholePages] { run(wholePages); });
    } catch (const std::system_error&) {
    }
}

PageFaulter::~PageFaulter()
{
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PageFaulter::run(std::size_t end)
{
    while (end > 0 && !stop_.load(std::memory_order_relaxed)) {
        const std::size_t start = end > chunkBytes ? end - chunkBytes : 0;
        // A chunk's length ahead of the builder, so that the two seldom fault the same pages.
        if (start <= reached_.load(std::memory_order_relaxed) + chunkBytes) {
            return;
        }
        if (madvise(block_ + start, end - start, MADV_POPULATE_WRITE) != 0) {
            return;
        }
        end = start;
    }
}

} // namespace scaling
