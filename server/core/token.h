// Random tokens and their stored form.
// random_hex: `bytes` bytes from the operating system's secure generator as 2 × bytes
// lowercase hex digits (launch, session, CSRF, remember-me and shutdown tokens take 32
// bytes, trace ids 8); a failing generator throws std::system_error.
// constant_time_equals: byte equality whose time depends only on the length.
// hash_session_token: unkeyed BLAKE2b-256 of the token as 64 lowercase hex digits; what
// the database keeps in place of session and remember-me tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantri {

std::string random_hex(std::size_t bytes);

bool constant_time_equals(std::string_view a, std::string_view b);

std::string hash_session_token(std::string_view token);

}  // namespace vantri
