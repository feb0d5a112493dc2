// The web panel's pure parts: which route a request takes (and that no path climbs to a file),
// the token, what a page's messages become (and that a look-only page only asks), the picture
// messages (what a page decodes is the picture, and only what changed is sent), the
// identification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/web/webFrame.h"
#include "platform/hosts/web/webIdentity.h"
#include "platform/hosts/web/webMessage.h"
#include "platform/hosts/web/webRequest.h"

namespace {

// The refusals divide three ways. badPath is for a path malformed in itself: empty, without its
// leading slash, with a dot segment, a backslash, a NUL or a broken escape after decoding.
// notFound is for a well-formed path that is no route, and badMethod for a known path asked with a
// method it does not take.
TEST(WebRequest, RoutesAsOneTable) {
  const struct {
    const char* method;
    const char* path;
    WebRoute    route;
  } cases[] = {
      {"GET", "/", WebRoute::panel},
      {"GET", "/lxi/identification", WebRoute::identification},
      {"GET", "/welcome", WebRoute::welcome},
      {"GET", "/table.dat", WebRoute::table},
      {"HEAD", "/table.dat", WebRoute::table},
      {"POST", "/table.dat", WebRoute::tableUpload},
      {"GET", "/recording.vcd", WebRoute::recording},
      {"GET", "/ws", WebRoute::socket},
      {"GET", "/%74able.dat", WebRoute::table},              // an escape of a plain letter is that letter
      {"GET", "/../table.dat", WebRoute::badPath},
      {"GET", "/x/../table.dat", WebRoute::badPath},
      {"GET", "/%2e%2e/table.dat", WebRoute::badPath},
      {"GET", "/%2E%2E%2Ftable.dat", WebRoute::badPath},
      {"GET", "/%252e%252e/table.dat", WebRoute::notFound},  // "/%2e%2e/table.dat": no route, and nothing served by name
      {"GET", "/.", WebRoute::badPath},
      {"GET", "/..%5ctable.dat", WebRoute::badPath},
      {"GET", "/table.dat%00.png", WebRoute::badPath},
      {"GET", "/table.dat%", WebRoute::badPath},
      {"GET", "/table.dat%4", WebRoute::badPath},
      {"GET", "/table.dat%zz", WebRoute::badPath},
      {"GET", "table.dat", WebRoute::badPath},
      {"GET", "", WebRoute::badPath},
      {"GET", "/table.dat/", WebRoute::notFound},
      {"GET", "//table.dat", WebRoute::notFound},
      {"GET", "/etc/passwd", WebRoute::notFound},
      {"GET", "/ZOTREL.DAT", WebRoute::notFound},
      {"PUT", "/table.dat", WebRoute::badMethod},
      {"POST", "/", WebRoute::badMethod},
      {"DELETE", "/recording.vcd", WebRoute::badMethod},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide those after it; the streamed method
  // and path name the row.
  for (const auto& c : cases) EXPECT_EQ(webRoute(c.method, c.path), c.route) << c.method << " " << c.path;
}

TEST(WebRequest, TokenGrantsOnlyWhenSetAndEqual) {
  const std::string token = "s3cret-token";
  EXPECT_TRUE(tokenGrants("token=s3cret-token", token));
  // The token need not be the first pair, and its value is unescaped before the comparison: %2D is
  // the hyphen.
  EXPECT_TRUE(tokenGrants("a=1&token=s3cret%2Dtoken", token));
  // One character short here, one too many in the next line: a matching beginning is not enough.
  EXPECT_FALSE(tokenGrants("token=s3cret-toke", token));
  EXPECT_FALSE(tokenGrants("token=s3cret-tokenX", token));
  EXPECT_FALSE(tokenGrants("token=", token));
  EXPECT_FALSE(tokenGrants("", token));
  EXPECT_FALSE(tokenGrants("tok=s3cret-token", token));
  // A broken escape refuses the token instead of being compared as it stands.
  EXPECT_FALSE(tokenGrants("token=%zz", token));
  EXPECT_FALSE(tokenGrants("token=", ""));      // no token set: nobody gains control by one
  EXPECT_FALSE(tokenGrants("", ""));
}

// G passes with or without control, since it only queries; K, E and M need control. A refused
// message leaves scpi empty and tag 0, so no part of it goes on as a command.
TEST(WebMessage, WhatAPageSaysAsOneTable) {
  const struct {
    const char* text;
    bool        controls;
    bool        ok;
    const char* scpi;
    // Tells which reply the command brings: 'G' for the data queries, 'E' for the error query that
    // ends both E and M commands, 0 for a key, whose command asks nothing.
    char        tag;
  } cases[] = {
      {"G", false, true, "CH1:DATA?;:CH2:DATA?;:MULT?", 'G'},
      {"G", true, true, "CH1:DATA?;:CH2:DATA?;:MULT?", 'G'},
      {"K F1", true, true, "KEY F1", 0},
      {"K S-C-F10", true, true, "KEY S-C-F10", 0},
      {"K Copy", true, true, "KEY Copy", 0},
      {"K Return", true, true, "KEY Return", 0},
      {"K F1", false, false, "", 0},                                   // look only
      {"K Q", true, false, "", 0},                                     // no such key
      {"K F1;*RST", true, false, "", 0},                               // one key, nothing smuggled
      {"K F1\nOUTP OFF", true, false, "", 0},
      {"E 1 5 300", true, true, "CH1:ENTR 5,300;:SYST:ERR?", 'E'},
      {"E 2 0 -4", true, true, "CH2:ENTR 0,-4;:SYST:ERR?", 'E'},
      {"E 1 5 300", false, false, "", 0},
      {"E 3 5 300", true, false, "", 0},
      {"E 1 140 3", true, false, "", 0},
      {"E 1 5", true, false, "", 0},
      {"E 1 5 3;*RST", true, false, "", 0},
      {"E 1 5 1234567", true, false, "", 0},
      {"M 12", true, true, "MULT 12;:SYST:ERR?", 'E'},
      {"M 12", false, false, "", 0},
      {"M x", true, false, "", 0},
      {"Q *RST", true, false, "", 0},
      {"", true, false, "", 0},
  };
  for (const auto& c : cases) {
    PageMessage m = parsePageMessage(c.text, c.controls);
    EXPECT_EQ(m.ok, c.ok) << c.text;
    EXPECT_EQ(m.scpi, c.scpi) << c.text;
    EXPECT_EQ(m.tag, c.tag) << c.text;
    // A refusal must carry its reason.
    if (!m.ok) {
      EXPECT_FALSE(m.why.empty()) << c.text;
    }
  }
  EXPECT_FALSE(parsePageMessage("K " + std::string(300, 'F'), true).ok);
  // The exact wording is pinned here, so a change of the text in parsePageMessage must be made
  // here too.
  EXPECT_EQ(parsePageMessage("K F1", false).why, "this page may only look");
}

// Runs of seven equal pixels in eight greys, few enough to stay far below 256 colours. With seed
// 1, pixel 0 is 0x1F1F1F and pixel 49 is black, as (7 + 1) % 8 is 0. The largest value is 7 *
// 0x1F1F1F = 0xD9D9D9, so no channel carries into the next.
std::vector<uint32_t> picture(int w, int h, uint32_t seed) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (size_t i = 0; i < p.size(); ++i) p[i] = ((i / 7 + seed) % 8) * 0x1F1F1Fu & 0xFFFFFF;
  return p;
}

TEST(WebFrame, WhatThePageDecodesIsThePicture) {
  const int w = 70, h = 50;   // tiles cut at the edges
  std::vector<uint32_t> now = picture(w, h, 1), sent, page;
  std::string message;
  // An empty sent means the page has nothing yet, so this first message must carry the whole
  // picture.
  ASSERT_TRUE(encodeFrame(now.data(), w, h, sent, frameScreenChanged, message));
  EXPECT_EQ(message[0], 'F');
  EXPECT_EQ(message[1], char(frameScreenChanged));
  ASSERT_TRUE(decodeFrame(message, w, h, page));
  EXPECT_EQ(page, now);
  // encodeFrame itself brings sent up to date; the next call compares against it, so the caller
  // must keep it between frames.
  EXPECT_EQ(sent, now);
  EXPECT_FALSE(encodeFrame(now.data(), w, h, sent, 0, message));   // nothing changed: nothing sent
  EXPECT_TRUE(message.empty());

  now[size_t(33) * w + 65] = 0x123456;   // one pixel in the last tile column
  ASSERT_TRUE(encodeFrame(now.data(), w, h, sent, 0, message));
  // The filler is no grey and not the new pixel's colour, so every pixel that differs from it
  // afterwards was written by decodeFrame.
  std::vector<uint32_t> onlyChanged(size_t(w) * h, 0xABCDEF);
  ASSERT_TRUE(decodeFrame(message, w, h, onlyChanged));
  int written = 0;
  for (uint32_t c : onlyChanged) written += c != 0xABCDEF;
  // Column 65 lies in the tile that starts at 64, leaving 70 - 64 = 6 columns. The full webTile
  // height counts only while the tile row holding row 33 ends within the 50 rows; keep that in
  // mind when changing the sizes or webTile.
  EXPECT_EQ(written, (w - 64) * webTile);   // one tile, as wide as the picture has left
  // The same message on the page that holds the first picture completes it: a partial frame relies
  // on the earlier ones having been applied.
  ASSERT_TRUE(decodeFrame(message, w, h, page));
  EXPECT_EQ(page, now);
}

TEST(WebFrame, MoreThan256ColoursGoAsRgb) {
  const int w = 32, h = 32;
  std::vector<uint32_t> now(size_t(w) * h), sent, page;
  // All 1024 pixels differ: the largest product, 1023 * 9973 = 10202379, is below 0x1000000, so
  // the mask cuts nothing off.
  for (size_t i = 0; i < now.size(); ++i) now[i] = uint32_t(i * 9973) & 0xFFFFFF;
  std::string message;
  ASSERT_TRUE(encodeFrame(now.data(), w, h, sent, 0, message));
  ASSERT_TRUE(decodeFrame(message, w, h, page));
  EXPECT_EQ(page, now);
}

TEST(WebFrame, AHostileMessageIsRefusedWhole) {
  std::vector<uint32_t> page;
  // The explicit lengths keep the NUL bytes; without them the third string would end after its F
  // and repeat the second.
  for (std::string bad : {std::string(), std::string("F"), std::string("F\0garbage", 9), std::string("X\0", 2)})
    EXPECT_FALSE(decodeFrame(bad, 16, 16, page));
}

TEST(WebIdentity, DocumentHoldsTheFactsAndEachResource) {
  // Filled by position, so the order must follow the struct: the third value comes out as the
  // serial number, the fourth as the firmware revision.
  WebIdentity id{"ZOTREL", "ZOTREL", "0", "1.0", {"TCPIP::10.0.0.5::INSTR", "TCPIP::10.0.0.5::5025::SOCKET"}, "http://10.0.0.5:80/"};
  std::string x = identificationXml(id);
  for (const char* part : {"<Manufacturer>ZOTREL</Manufacturer>", "<Model>ZOTREL</Model>", "<SerialNumber>0</SerialNumber>",
                           "<FirmwareRevision>1.0</FirmwareRevision>",
                           "<InstrumentAddressString>TCPIP::10.0.0.5::INSTR</InstrumentAddressString>",
                           "<InstrumentAddressString>TCPIP::10.0.0.5::5025::SOCKET</InstrumentAddressString>"})
    EXPECT_NE(x.find(part), std::string::npos) << part;
  std::string page = welcomePage(id);
  EXPECT_NE(page.find("TCPIP::10.0.0.5::5025::SOCKET"), std::string::npos);
  id.model = "<script>&";
  EXPECT_EQ(identificationXml(id).find("<script>"), std::string::npos);
  // The ampersand has to be escaped before the angle brackets or in the same pass; done
  // afterwards, it would escape their entities again and this text would not be found.
  EXPECT_NE(identificationXml(id).find("&lt;script&gt;&amp;"), std::string::npos);
}

}  // namespace
