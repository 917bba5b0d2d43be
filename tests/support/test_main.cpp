// Test programs start here: each gets its own temporary home before any test runs.
#include <gtest/gtest.h>

namespace karivo::test {
void init_temp_root();
void remove_temp_root();
}  // namespace karivo::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    karivo::test::init_temp_root();
    int rc = RUN_ALL_TESTS();
    karivo::test::remove_temp_root();
    return rc;
}
