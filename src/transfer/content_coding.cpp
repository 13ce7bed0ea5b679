// The reply's content coding, undone on the transfer's own thread: the thread that awaits the
// reply (the UI thread) never inflates a body.
#include "content_coding.h"

#include <string_view>

#include "core/errors.h"
#include "core/gzip_body.h"
#include "transfer/redirect_policy.h"

namespace moltiva {

void undoContentCoding(HttpReply &reply, const std::string &host, std::size_t limit)
{
    if (isRedirectStatus(reply.status)) {
        return;
    }
    const QByteArray coding =
        reply.header("Content-Encoding").value_or(QByteArray()).trimmed().toLower();
    if (coding.isEmpty() || coding == "identity" || reply.body.isEmpty()) {
        return;
    }
    if (coding != "gzip" && coding != "x-gzip") {
        throw GeneralFailure("The reply from " + host +
                             " has a content coding that was not asked for: " +
                             coding.toStdString());
    }
    reply.body = QByteArray::fromStdString(gunzipBody(
        std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size())),
        limit));
}

} // namespace moltiva
