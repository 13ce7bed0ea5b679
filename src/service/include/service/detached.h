// Starting tasks that nobody awaits, and the one place their failures are caught.
#pragma once

#include <QCoro/QCoroTask>

namespace moltiva {

// Starts a task that nobody awaits. A failure in it is written to the console as an
// unhandled asynchronous error instead of being lost or ending the program; this is the only
// place such failures are caught.
void runDetached(QCoro::Task<void> task);

// The same for a task whose result nobody looks at, such as a preference save.
void runDetached(QCoro::Task<bool> task);

} // namespace moltiva
