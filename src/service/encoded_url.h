// The one way the program turns its percent-encoded addresses into QUrl.
#pragma once

#include <string>

#include <QUrl>

namespace moltiva {

// An address the core built, already percent-encoded (core/store_urls.h): strict parsing
// keeps every escape as it is, byte for byte.
QUrl encodedUrl(const std::string &address);

} // namespace moltiva
