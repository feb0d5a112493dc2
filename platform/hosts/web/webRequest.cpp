// Paths are compared after decoding, whole: "/table.dat" is the download and nothing else is,
// so that "/x/../table.dat", "/%2e%2e/table.dat" or "/table.dat%00" reach no file and no route.
#include "platform/hosts/web/webRequest.h"

#include <cstdint>

namespace {
// Sorts a request from its raw path and query text, with no I/O and no shared state. webRoute
// decodes the path once, refuses climbing segments in the decoded form, and then looks for a whole
// match among the fixed paths. The query is split at '&' and '=' before decoding, so an encoded
// '&' stays inside its value, and tokenGrants builds on that lookup.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// a segment "." or "..", or a backslash: a path that names a place by climbing is refused outright
bool climbs(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}
}  // namespace

bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must be there: for "%4", 0 + 2 >= 2 refuses it, while "%41" has size 3 and
      // gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= in.size()) return false;
      int high = hexDigit(in[i + 1]), low = hexDigit(in[i + 2]);
      if (high < 0 || low < 0) return false;
      c = char(high * 16 + low);
      i += 2;
    } else if (c == '+') {
      c = ' ';
    }
    if (c == '\0') return false;
    out += c;
  }
  return true;
}

WebRoute webRoute(std::string_view method, std::string_view path) {
  std::string decoded;
  if (path.empty() || path[0] != '/' || !percentDecode(path, decoded) || climbs(decoded)) return WebRoute::badPath;
  bool get = method == "GET" || method == "HEAD";
  struct Fixed {
    const char* path;
    WebRoute    route;
  };
  static const Fixed fixed[] = {
      {"/", WebRoute::panel},           {"/lxi/identification", WebRoute::identification},
      {"/welcome", WebRoute::welcome},  {"/table.dat", WebRoute::table},
      {"/recording.vcd", WebRoute::recording}, {"/ws", WebRoute::socket},
  };
  for (const Fixed& f : fixed) {
    if (decoded != f.path) continue;
    // Upload and download share one path and differ by method; POST to another fixed path is
    // badMethod, and HEAD is routed as GET.
    if (f.route == WebRoute::table && method == "POST") return WebRoute::tableUpload;
    return get ? f.route : WebRoute::badMethod;
  }
  return WebRoute::notFound;
}

std::string queryValue(std::string_view query, std::string_view key) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    size_t equals = pair.find('=');
    std::string name, value;
    // A malformed pair is passed over and the search goes on: key "a" in "a=%4&a=2" gives "2".
    if (equals != std::string_view::npos && percentDecode(pair.substr(0, equals), name) && name == key &&
        percentDecode(pair.substr(equals + 1), value))
      return value;
    start = end + 1;
  }
  return {};
}

bool tokenGrants(std::string_view query, const std::string& token) {
  if (token.empty()) return false;
  std::string given = queryValue(query, "token");
  // A wrong length is noted here but does not end the work: "ab" against "abc" still runs three
  // rounds, with 0 for the missing character.
  unsigned differ = given.size() != token.size();
  for (size_t i = 0; i < token.size(); ++i) differ |= unsigned(uint8_t(i < given.size() ? given[i] : 0) ^ uint8_t(token[i]));
  return differ == 0;
}
