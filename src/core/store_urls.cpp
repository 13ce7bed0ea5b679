// The store's addresses, each from the base and the percent-encoded identifier.
#include "core/store_urls.h"

namespace moltiva {
namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string withIdentifier(std::string_view base, std::string_view pathAndKey,
                           std::string_view identifier)
{
    std::string url;
    url.reserve(base.size() + pathAndKey.size() + identifier.size() * 3);
    url.append(base).append(pathAndKey).append(percentEncodeQueryValue(identifier));
    return url;
}

} // namespace

std::string percentEncodeQueryValue(std::string_view utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4U]);
            out.push_back(hex[c & 0x0FU]);
        }
    }
    return out;
}

std::string statusGetUrl(std::string_view base, std::string_view identifier)
{
    return withIdentifier(base, "/wp-json/devices/v1/get?mac=", identifier);
}

std::string statusResetUrl(std::string_view base, std::string_view identifier)
{
    return withIdentifier(base, "/wp-json/devices/v1/reset?mac=", identifier);
}

std::string registrationPageUrl(std::string_view base, std::string_view identifier)
{
    return withIdentifier(base, "/attiva-garanzia/?mac=", identifier);
}

std::string ticketPageUrl(std::string_view base, std::string_view identifier)
{
    return withIdentifier(base, "/ticket/?mac=", identifier);
}

std::string privacyPolicyPageUrl(std::string_view base)
{
    return std::string(base) + "/privacy-e-cookie-policy/";
}

} // namespace moltiva
