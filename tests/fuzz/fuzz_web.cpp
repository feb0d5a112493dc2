// The web panel's handlers on arbitrary bytes: a request's method, path and query, a page's
// WebSocket message, and a picture message as a page would decode it. No out-of-bounds access;
// a route for a download is only ever the exact path, never one that climbs; a message accepted
// from a look-only page never changes anything; an accepted message is one SCPI line; a picture
// encoded and decoded again is the picture.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzzFile.h"
#include "platform/hosts/web/webFrame.h"
#include "platform/hosts/web/webIdentity.h"
#include "platform/hosts/web/webMessage.h"
#include "platform/hosts/web/webRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t split = all.find('\n');
  std::string_view first = all.substr(0, split), rest = split == std::string_view::npos ? "" : all.substr(split + 1);
  size_t blank = first.find(' ');
  std::string_view method = first.substr(0, blank), target = blank == std::string_view::npos ? "" : first.substr(blank + 1);
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question), query = question == std::string_view::npos ? "" : target.substr(question + 1);

  WebRoute route = webRoute(method, path);
  std::string decoded;
  bool decodes = percentDecode(path, decoded);
  if (route == WebRoute::table || route == WebRoute::tableUpload) FUZZ_CHECK(decodes && decoded == "/table.dat");
  if (route == WebRoute::recording) FUZZ_CHECK(decodes && decoded == "/recording.vcd");
  if (decodes) FUZZ_CHECK(decoded.find('\0') == std::string::npos);
  if (decodes && (decoded.find("/../") != std::string::npos || decoded.find('\\') != std::string::npos))
    FUZZ_CHECK(route == WebRoute::badPath);
  std::string token(rest.substr(0, std::min<size_t>(rest.size(), 32)));
  if (tokenGrants(query, token)) FUZZ_CHECK(!token.empty() && queryValue(query, "token") == token);
  FUZZ_CHECK(!tokenGrants(query, ""));

  for (bool controls : {false, true}) {
    PageMessage m = parsePageMessage(all, controls);
    if (!m.ok) {
      FUZZ_CHECK(!m.why.empty());
      continue;
    }
    FUZZ_CHECK(m.scpi.find('\n') == std::string::npos && m.scpi.find('\r') == std::string::npos);
    if (!controls) FUZZ_CHECK(m.scpi == "CH1:DATA?;:CH2:DATA?;:MULT?");
  }

  std::string escaped = xmlEscaped(std::string(all));
  FUZZ_CHECK(escaped.find('<') == std::string::npos && escaped.find('"') == std::string::npos);

  // the bytes as a picture of a few tiles, against a picture sent before; and as a message
  constexpr int width = 40, height = 20;
  std::vector<uint32_t> picture(width * height), before(width * height);
  for (size_t i = 0; i < picture.size(); ++i) {
    picture[i] = size ? uint32_t(data[i % size]) * 0x010101u % 0x1000000u : 0;
    before[i] = size ? uint32_t(data[(i * 7) % size] & 3) : 0;
  }
  std::vector<uint32_t> sent = before, page = before;
  std::string message;
  if (encodeFrame(picture.data(), width, height, sent, 0, message)) {
    FUZZ_CHECK(decodeFrame(message, width, height, page));
    FUZZ_CHECK(page == picture);
  }
  FUZZ_CHECK(sent == picture);
  std::vector<uint32_t> hostile;
  decodeFrame(std::string(all), width, height, hostile);
  return 0;
}
