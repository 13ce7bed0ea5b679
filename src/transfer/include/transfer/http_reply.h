// A whole HTTP reply as the exchange hands it on.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>

namespace moltiva {

// A whole HTTP reply: any status code, the headers as received (fields that share a name
// joined into one with ", ") and the body after any content decoding.
struct HttpReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The header of this name, found without regard to case.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

} // namespace moltiva
