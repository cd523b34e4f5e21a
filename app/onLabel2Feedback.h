#pragma once

#include <cstdint>

// 标签2's feedback event, raised only when a feedback request is sent to the label. Nothing in the
// program sends one; it does nothing.
void onLabel2Feedback(std::int32_t first, std::int32_t second);
