#pragma once
// libcurl is opened on first use rather than linked: with the TLS, Kerberos,
// LDAP, SSH and IDN libraries behind it, it is two dozen libraries the
// loader would map and relocate at every start of the server, for the tools
// that read articles from the web. CurlLibrary.cpp defines the functions the
// program calls, each forwarding to the library opened there.
#include <string_view>

namespace corvane {

// Opens libcurl (once). Throws McpToolError "<what> needs <library>, which
// could not be loaded" when it cannot be. A forwarded function whose library
// is missing answers as libcurl answers a failed call.
void requireCurl(std::string_view what);

} // namespace corvane
