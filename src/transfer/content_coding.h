// A reply's body without its content coding.
#pragma once

#include <cstddef>

#include "transfer/http_reply.h"

namespace moltiva {

// The body of `reply` (from `host`) with its content coding undone: gzip decoded whole and
// checked, identity as it is; a redirect's body is left alone. Only gzip is asked for, so any
// other coding, a broken gzip stream or one over `limit` bytes decoded is GeneralFailure, which
// the transfer's thread makes the transfer's failure (performGuarded in transfers.cpp).
void undoContentCoding(HttpReply &reply, const std::string &host, std::size_t limit);

} // namespace moltiva
