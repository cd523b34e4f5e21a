#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

// An owning array of trivially copyable values whose allocation can fail without throwing.
// Large arrays come straight from the kernel, so a picture buffer costs no copy into a fresh heap
// arena and can use huge pages.
template <typename T> class HeapArray {
  public:
    HeapArray() = default;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    HeapArray(HeapArray&& other) noexcept : data_(other.data_), count_(other.count_)
    {
        other.data_ = nullptr;
        other.count_ = 0;
    }
    HeapArray& operator=(HeapArray&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = other.data_;
            count_ = other.count_;
            other.data_ = nullptr;
            other.count_ = 0;
        }
        return *this;
    }
    ~HeapArray() { release(); }

    // Replaces the contents with count uninitialised values; false (and empty) when the memory
    // cannot be had or count * sizeof(T) overflows. With mayTakeSpare, a block on offer (see
    // SpareBlock) that fits may be used: a picture's pixels take it, the file's bytes do not.
    bool allocate(std::size_t count, bool mayTakeSpare = false);

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::span<T> span() { return {data_, count_}; }
    std::span<const T> span() const { return {data_, count_}; }

    // Gives up the block without freeing it: its address and size in bytes, and the array is empty.
    std::pair<void*, std::size_t> detach()
    {
        const std::pair<void*, std::size_t> block{data_, count_ * sizeof(T)};
        data_ = nullptr;
        count_ = 0;
        return block;
    }

  private:
    void release();

    T* data_ = nullptr;
    std::size_t count_ = 0;
};

// Raw block allocation behind HeapArray; bytes == 0 gives nullptr. A block on offer that is smaller
// than the request is freed first, so that it never adds to the peak.
void* allocateBytes(std::size_t bytes, bool mayTakeSpare = false);
void freeBytes(void* block, std::size_t bytes);

// Takes an array's block and, while it lives, offers it to the next large allocation that may take
// it and fits in it (one that needs more than half of it; the rest of the block is given back): a
// picture that replaces another is then decoded into pages the old one had touched, instead of
// fresh pages that the kernel must first clear. A block nobody took is freed when the SpareBlock ends. One
// offer at a time: a block taken while another is on offer is freed at once, as is a small one.
class SpareBlock {
  public:
    template <typename T> explicit SpareBlock(HeapArray<T>& array) : SpareBlock(array.detach()) {}
    ~SpareBlock();
    SpareBlock(const SpareBlock&) = delete;
    SpareBlock& operator=(const SpareBlock&) = delete;

  private:
    explicit SpareBlock(std::pair<void*, std::size_t> block);
    bool offering_ = false;
};

template <typename T> bool HeapArray<T>::allocate(std::size_t count, bool mayTakeSpare)
{
    release();
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes)) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    void* block = allocateBytes(bytes, mayTakeSpare);
    if (block == nullptr) {
        return false;
    }
    data_ = static_cast<T*>(block);
    count_ = count;
    return true;
}

template <typename T> void HeapArray<T>::release()
{
    if (data_ != nullptr) {
        freeBytes(data_, count_ * sizeof(T));
    }
    data_ = nullptr;
    count_ = 0;
}
