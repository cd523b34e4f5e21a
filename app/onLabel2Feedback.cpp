/*
 * Empty handler; the window design binds it to 标签2's feedback event.
 */
#include "app/onLabel2Feedback.h"

void onLabel2Feedback(std::int32_t, std::int32_t) {}
