#include "platform/linux/file_manager.h"

#include <gtest/gtest.h>

namespace vemora {
namespace {

TEST(FileUriTest, EncodesEveryByteButTheUnreservedOnesAndSlashes) {
  EXPECT_EQ(file_uri("/home/u/图 片/a b.png"), "file:///home/u/%E5%9B%BE%20%E7%89%87/a%20b.png");
  EXPECT_EQ(file_uri("/t/A-z_0.9~#?%"), "file:///t/A-z_0.9~%23%3F%25");
}

}  // namespace
}  // namespace vemora
