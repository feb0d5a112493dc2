// What an HTTP request to the web panel asks for, judged from its method, path and query alone
// (no socket, no server): the listener serves only these fixed paths and never a file by name.
#pragma once
#include <string>
#include <string_view>

enum class WebRoute { panel, identification, welcome, table, tableUpload, recording, socket, badPath, badMethod, notFound };

bool        percentDecode(std::string_view in, std::string& out);   // %XX and +; false: a malformed escape or a NUL
WebRoute    webRoute(std::string_view method, std::string_view path);   // path as sent, before '?'
std::string queryValue(std::string_view query, std::string_view key);   // decoded; empty when absent or malformed
bool        tokenGrants(std::string_view query, const std::string& token);   // token set and ?token= equal to it (constant time)
