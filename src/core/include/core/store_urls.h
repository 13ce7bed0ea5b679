// The addresses of the store's status service and pages, and the identifier's encoding.
#pragma once

#include <string>
#include <string_view>

namespace moltiva {

// The device identifier travels as one query value: every byte of its UTF-8 form except
// A-Z a-z 0-9 - . _ ~ becomes %XX, so no identifier can add or cut query parameters.
std::string percentEncodeQueryValue(std::string_view utf8);

// The store's service endpoints and pages; `base` is the scheme and host, without a slash.
std::string statusGetUrl(std::string_view base, std::string_view identifier);
std::string statusResetUrl(std::string_view base, std::string_view identifier);
std::string registrationPageUrl(std::string_view base, std::string_view identifier);
std::string ticketPageUrl(std::string_view base, std::string_view identifier);
std::string privacyPolicyPageUrl(std::string_view base);

} // namespace moltiva
