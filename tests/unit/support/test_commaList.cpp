// The items of a comma-separated value: every one in order, the empty ones kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/support/commaList.h"

TEST(CommaList, ItemsInOrderEmptyOnesKept) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"127.0.0.1:5025,unix:/run/z.sock,vxi11:127.0.0.1", {"127.0.0.1:5025", "unix:/run/z.sock", "vxi11:127.0.0.1"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {" a , b ", {" a ", " b "}},
  };
  for (const Case& c : cases) EXPECT_EQ(commaItems(c.text), c.items) << "[" << c.text << "]";
}
