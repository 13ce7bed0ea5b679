// Finding a reply's header by name.
#include "transfer/http_reply.h"

namespace moltiva {

std::optional<QByteArray> HttpReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace moltiva
