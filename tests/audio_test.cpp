#include <gtest/gtest.h>
TEST(Placeholder, Audio) { SUCCEED(); }
