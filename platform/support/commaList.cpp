/*
 * Splits text at each comma and keeps empty items: "" gives one empty item, "a," gives two.
 */
#include "platform/support/commaList.h"

std::vector<std::string> commaItems(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}
