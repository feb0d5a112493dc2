// ZOTREL_LAN's forms: "on", or a multicast group and port with a domain and an interface;
// everything else refused with the reason, the setting left as it was.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

#include "platform/hosts/remote/lanListener.h"

namespace {
// Turns the stored address back into dotted text, so a mismatch prints readably; INET_ADDRSTRLEN
// already leaves room for the terminating null.
std::string groupOf(const LanSetting& s) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &s.group, text, sizeof text);
  return text;
}
}  // namespace

TEST(LanSetting, TheFormsTakenAndWhatTheyMean) {
  struct Case {
    const char* text;
    const char* group;
    int         port, domain;
    const char* interface;
  };
  // "on" has to give the same values as its spelled-out form in the second row. The fourth row
  // puts the interface before the domain and takes 255, the highest domain accepted, since 256 is
  // refused below.
  const Case cases[] = {
      {"on", "224.0.23.159", 5044, 0, ""},
      {"224.0.23.159:5044", "224.0.23.159", 5044, 0, ""},
      {"239.1.2.3:6000,domain=7", "239.1.2.3", 6000, 7, ""},
      {"224.0.23.159:5044,if=eth0,domain=255", "224.0.23.159", 5044, 255, "eth0"},
      {"224.0.0.1:1,domain=0", "224.0.0.1", 1, 0, ""},
  };
  for (const Case& c : cases) {
    // A fresh setting for each row, so that domain 7 from one row cannot pass for the result of
    // the next.
    LanSetting s;
    std::string why;
    ASSERT_EQ(parseLanSetting(c.text, s, why), 0) << c.text << ": " << why;
    EXPECT_EQ(groupOf(s), c.group) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
    EXPECT_EQ(s.domain, c.domain) << c.text;
    EXPECT_EQ(s.interface, c.interface) << c.text;
  }
}

TEST(LanSetting, RefusalsSayWhyAndLeaveTheSetting) {
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {"", "the form is"},
      {"off", "the form is"},
      {"224.0.23.159", "the form is"},
      {"10.0.0.1:5044", "multicast"},
      {"240.0.0.1:5044", "multicast"},
      {"224.0.23.159:0", "port"},
      {"224.0.23.159:65536", "port"},
      {"224.0.23.159:50x", "port"},
      {"224.0.23.159:", "port"},
      {"224.0.23.159:5044,domain=256", "domain"},
      {"224.0.23.159:5044,domain=", "domain"},
      {"224.0.23.159:5044,domain=-1", "domain"},
      {"224.0.23.159:5044,if=", "interface"},
      {"224.0.23.159:5044,if=abcdefghijklmnop", "interface"},
      {"224.0.23.159:5044,ttl=3", "after GROUP:PORT"},
      {"224.0.23.159:5044,", "after GROUP:PORT"},
  };
  for (const Case& c : cases) {
    LanSetting s;
    s.port = 1234;
    std::string why;
    EXPECT_EQ(parseLanSetting(c.text, s, why), 1) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    EXPECT_EQ(s.port, 1234) << c.text << ": a refused value changes nothing";
  }
}
