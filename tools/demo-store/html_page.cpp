// HTML escaping and the frame of the demo store's pages.
#include "html_page.h"

namespace moltiva::demo {

// Works in one pass over the input, so the & of a reference it has just written is not escaped
// again: a<b&c becomes a&lt;b&amp;c. Bytes of multi-byte UTF-8 characters match none of the cases
// and pass through unchanged.
std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// The title goes into both the title element and the h1, so it is escaped once up front.
std::string htmlPage(std::string_view title, std::string_view bodyHtml)
{
    const std::string escapedTitle = htmlEscape(title);
    std::string page = "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<title>" + escapedTitle + " - Moltiva</title>\n";
    page += "<style>body{font-family:sans-serif;background:#000;color:#fff;max-width:40em;"
            "margin:3em auto;padding:0 1em;line-height:1.5}h1{color:#81D842}"
            "code{background:#222;padding:0 .3em}small{color:#aaa}</style>\n";
    page += "</head>\n<body>\n<h1>" + escapedTitle + "</h1>\n";
    // Inserted as it stands: escaping here would turn the caller's own tags into visible text.
    page += bodyHtml;
    page += "\n<p><small>Negozio dimostrativo locale di Vorudazo Moltiva.</small></p>\n";
    page += "</body>\n</html>\n";
    return page;
}

} // namespace moltiva::demo
