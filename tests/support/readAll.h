// A file's whole contents, byte for byte; empty when it cannot be read.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
