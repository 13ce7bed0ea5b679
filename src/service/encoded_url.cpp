// Percent-encoded addresses to QUrl, escape for escape.
#include "encoded_url.h"

#include <QByteArray>

namespace moltiva {

QUrl encodedUrl(const std::string &address)
{
    return QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
}

} // namespace moltiva
