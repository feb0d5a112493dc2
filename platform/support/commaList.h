// A list in one environment value (ZOTREL_SCPI's endpoints, ZOTREL_ALLOW's prefixes): its items
// between the commas, in order, the empty ones kept for the caller to refuse.
#pragma once
#include <string>
#include <vector>

std::vector<std::string> commaItems(const std::string& text);   // "a,,b" has three items, "" one
