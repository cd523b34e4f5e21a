#pragma once

#include "display/picture/drawablePicture.h"
#include "display/picture/picture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

// The store of decoded pictures, named by ids. One thread uses it. Failures show only in the
// results: id 0, size 0 x 0; nothing is printed, thrown or shown.

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Loads the file of that name (bytes passed to the file system unchanged; relative to the current
// directory). 0 when the name is empty, the file is not a regular file or cannot be read, it is
// shorter than 8 bytes, no signature matches (then nothing beyond its first 8 bytes is read) or its
// decoder fails.
std::int32_t loadPicture(const std::string& fileName);

// Unloads oldId, then asks fileName for the name and loads that file, as loadPicture does. The old
// picture's pixel block is reused by this load when the new picture fits in it, and given back when
// the load ends; either way the old picture is gone before the name is asked for.
std::int32_t replacePicture(std::int32_t oldId, const std::function<std::string()>& fileName);

// Puts an already decoded picture into the store under a fresh id (benchmarks and tests build
// pictures in memory this way).
std::int32_t addPicture(Picture picture);

// Removes the picture; an id that names no live picture changes nothing.
void unloadPicture(std::int32_t id);

bool isPictureLoaded(std::int32_t id);

// 0 x 0 for an id that names no live picture.
PictureSize getPictureSize(std::int32_t id);

// The live picture's pixels in drawable form; nothing for an id that names no live picture.
std::optional<DrawablePicture> renderPicture(std::int32_t id);
