#include "display/store/pictureStore.h"

#include "display/decoders/decoders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Live pictures by id, in the order they were loaded (ids only grow).
std::map<std::int32_t, Picture>& livePictures()
{
    static std::map<std::int32_t, Picture> pictures;
    return pictures;
}

std::int32_t lastId = 0;

// Closes the descriptor on every path out of readPictureFile.
struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Reads up to bytes.size() bytes from the descriptor's position on; how many it read. A read error
// or the end of the file ends it early.
std::size_t readUpTo(int fd, std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += std::size_t(got);
    }
    return filled;
}

constexpr std::size_t headBytes = 8;

// Reads a picture file: its first 8 bytes, and the rest only when they name a kind, so that a large
// file of no known kind (a video, say) costs one small read. A FIFO, device or socket is refused
// before anything is read: it could block the only thread or never end.
bool readPictureFile(const std::string& fileName, HeapArray<std::uint8_t>& bytes)
{
    FileDescriptor file{open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return false;
    }
    std::uint8_t head[headBytes];
    if (readUpTo(file.fd, head) < headBytes || !detectPictureKind(head)) {
        return false;
    }
    // The file may have changed size since fstat; what is read now is what counts.
    const auto size = std::max(std::size_t(info.st_size), headBytes);
    if (!bytes.allocate(size)) {
        return false;
    }
    std::copy(head, head + headBytes, bytes.data());
    const std::size_t filled = headBytes + readUpTo(file.fd, bytes.span().subspan(headBytes));
    if (filled < bytes.size()) {
        HeapArray<std::uint8_t> shorter;
        if (!shorter.allocate(filled)) {
            return false;
        }
        std::copy(bytes.data(), bytes.data() + filled, shorter.data());
        bytes = std::move(shorter);
    }
    return true;
}

} // namespace

std::int32_t loadPicture(const std::string& fileName)
{
    if (fileName.empty()) {
        return 0;
    }
    HeapArray<std::uint8_t> bytes;
    if (!readPictureFile(fileName, bytes)) {
        return 0;
    }
    auto picture = decodePicture(bytes.span());
    if (!picture) {
        return 0;
    }
    return addPicture(std::move(*picture));
}

std::int32_t replacePicture(std::int32_t oldId, const std::function<std::string()>& fileName)
{
    // The old picture's pixel block is offered to this load alone: a new picture that fits in it is
    // decoded into pages the old one had touched, instead of fresh pages the kernel must first
    // clear, and the two never need memory at the same time. What is not taken goes when the load
    // ends.
    std::optional<SpareBlock> spare;
    if (auto found = livePictures().find(oldId); oldId != 0 && found != livePictures().end()) {
        spare.emplace(found->second.pixels);
    }
    unloadPicture(oldId);
    return loadPicture(fileName());
}

std::int32_t addPicture(Picture picture)
{
    // Ids count up from 1 and are never reused; the counter would need 2^31 loads to run out.
    if (lastId == INT32_MAX) {
        return 0;
    }
    ++lastId;
    livePictures().emplace(lastId, std::move(picture));
    return lastId;
}

void unloadPicture(std::int32_t id)
{
    livePictures().erase(id);
}

bool isPictureLoaded(std::int32_t id)
{
    return id != 0 && livePictures().count(id) != 0;
}

PictureSize getPictureSize(std::int32_t id)
{
    auto found = livePictures().find(id);
    if (id == 0 || found == livePictures().end()) {
        return {};
    }
    return {found->second.width, found->second.height};
}

std::optional<DrawablePicture> renderPicture(std::int32_t id)
{
    auto found = livePictures().find(id);
    if (id == 0 || found == livePictures().end()) {
        return std::nullopt;
    }
    const Picture& picture = found->second;
    DrawablePicture source;
    source.pixels = picture.pixels.data();
    source.width = picture.width;
    source.height = picture.height;
    source.cache = &picture.drawingCache;
    switch (picture.kind) {
    case PictureKind::Png:
        source.mode = DrawMode::blendOverWhite;
        break;
    case PictureKind::Icon:
    case PictureKind::Cursor:
        source.mode = DrawMode::masked;
        source.mask = picture.mask.data();
        break;
    default:
        source.mode = DrawMode::opaque;
        break;
    }
    return source;
}
