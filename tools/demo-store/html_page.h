// The demo store's small HTML pages, and the escaping of text put into them.
#pragma once

#include <string>
#include <string_view>

namespace moltiva::demo {

// `text` with & < > " ' replaced by character references, fit for element content and quoted
// attribute values.
[[nodiscard]] std::string htmlEscape(std::string_view text);

// A whole small UTF-8 page. `title` is plain text (escaped here); `bodyHtml` is markup whose
// echoed parts the caller has escaped.
[[nodiscard]] std::string htmlPage(std::string_view title, std::string_view bodyHtml);

} // namespace moltiva::demo
